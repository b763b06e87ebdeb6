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
        {QObject::tr("A (dB)"), number(fit.a)},
        {QObject::tr("Fc"), number(fit.fc)},
        {QObject::tr("Fb"), number(fit.fb)},
        {QObject::tr("Ft"), number(fit.ft)},
    };
    if (fit.aError && fit.fcError && fit.rms) {
        rows.append({QString::fromUtf8("\u00b1A (dB)"), number(*fit.aError)});
        rows.append({QString::fromUtf8("\u00b1Fc"), number(*fit.fcError)});
        rows.append({QObject::tr("RMS (dB)"), number(*fit.rms)});
    }
    return rows;
}
