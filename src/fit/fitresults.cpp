#include "fit/fitresults.h"

#include <QObject>

#include "fit/bandlmcalculation.h"
#include "fit/regresscalculation.h"

namespace {
QString number(double value) { return QString::number(value, 'g', 6); }
} // namespace

QVector<cFitResultRow> fitResultRows(const cAbstractRegressCalculation &fit, const QString &method)
{
    const QVector<double> p = fit.parameters();
    QVector<cFitResultRow> rows = {
        {QObject::tr("Method"), method},
        {QObject::tr("Points"), QString::number(fit.points().size())},
        {QObject::tr("A (dB)"), number(p.value(0)), p.value(0)},
        {QObject::tr("Fc"), number(p.value(1)), p.value(1), true},
        {QObject::tr("Fb"), number(p.value(2)), p.value(2), true},
        {QObject::tr("Ft"), number(p.value(3)), p.value(3), true},
    };
    if (const auto *lm = dynamic_cast<const cBandLmOutcome *>(&fit)) {
        const cBandLmResult &r = lm->lmResult();
        rows.append({QString::fromUtf8("\u00b1A (dB)"), number(r.aError), r.aError});
        rows.append({QString::fromUtf8("\u00b1Fc"), number(r.fcError), r.fcError, true});
        rows.append({QObject::tr("RMS (dB)"), number(r.rms), r.rms});
    }
    return rows;
}
