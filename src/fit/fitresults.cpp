#include "fit/fitresults.h"

#include <QObject>

namespace {
QString number(double value) { return QString::number(value, 'g', 6); }
} // namespace

QVector<cFitResultRow> fitResultRows(const FitResult &fit, const QString &method)
{
    QVector<cFitResultRow> rows = {
        {QObject::tr("Method"), method},
        {QObject::tr("Points"), QString::number(fit.points)},
        {QObject::tr("A (dB)"), number(fit.a), fit.a},
        {QObject::tr("Fc"), number(fit.fc), fit.fc, true},
        {QObject::tr("Fb"), number(fit.fb), fit.fb, true},
        {QObject::tr("Ft"), number(fit.ft), fit.ft, true},
    };
    if (fit.aError && fit.fcError && fit.rms) {
        rows.append({QString::fromUtf8("\u00b1A (dB)"), number(*fit.aError), *fit.aError});
        rows.append({QString::fromUtf8("\u00b1Fc"), number(*fit.fcError), *fit.fcError, true});
        rows.append({QObject::tr("RMS (dB)"), number(*fit.rms), *fit.rms});
    }
    return rows;
}
