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
        {QObject::tr("A (dB)"), number(p.value(0))},
        {QObject::tr("Fc"), number(p.value(1))},
        {QObject::tr("Fb"), number(p.value(2))},
        {QObject::tr("Ft"), number(p.value(3))},
    };
    if (const auto *lm = dynamic_cast<const cBandLmOutcome *>(&fit)) {
        const cBandLmResult &r = lm->lmResult();
        rows.append({QString::fromUtf8("\u00b1A (dB)"), number(r.aError)});
        rows.append({QString::fromUtf8("\u00b1Fc"), number(r.fcError)});
        rows.append({QObject::tr("RMS (dB)"), number(r.rms)});
    }
    return rows;
}
