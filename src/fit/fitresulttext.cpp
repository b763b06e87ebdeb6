#include "fit/fitresulttext.h"

#include <QObject>

#include "data/frequencytext.h"
#include "data/uncertaintytext.h"

namespace {
QString number(double value) { return QString::number(value, 'g', 6); }
QString frequency(double hz) { return frequencyText(hz, 6); }
} // namespace

QVector<cFitResultRow> fitResultRows(const FitResult &fit, const QString &method)
{
    QVector<cFitResultRow> rows = {
        {QObject::tr("Method"), method},
        {QObject::tr("Points"), QString::number(fit.points)},
        {QObject::tr("A (dB)"), number(fit.a), fit.a},
        {QObject::tr("Fc"), frequency(fit.fc), fit.fc, true},
        {QObject::tr("Fb"), frequency(fit.fb), fit.fb, true},
        {QObject::tr("Ft"), frequency(fit.ft), fit.ft, true},
    };
    if (fit.aError && fit.fcError && fit.rms) {
        // Each value to the decimal place of its uncertainty, read to two digits.
        const RoundedUncertainty a = roundedUncertainty(fit.a, *fit.aError);
        QString unit;
        const double scale = frequencyUnit(fit.fc, &unit);
        const RoundedUncertainty fc = roundedUncertainty(fit.fc / scale, *fit.fcError / scale);
        rows[2].value = a.value;
        rows[3].value = fc.value + QLatin1Char(' ') + unit;
        rows.append({QString::fromUtf8("\u00b1A (dB)"), a.error, *fit.aError});
        rows.append({QString::fromUtf8("\u00b1Fc"), fc.error + QLatin1Char(' ') + unit, *fit.fcError, true});
        rows.append({QObject::tr("RMS (dB)"), number(*fit.rms), *fit.rms});
    }
    return rows;
}

QString fitSummary(const FitResult &fit)
{
    if (fit.aError && fit.fcError) {
        return QObject::tr("A = %1; Fc = %2; Fb = %3; Ft = %4")
            .arg(uncertaintyText(fit.a, *fit.aError, QStringLiteral("dB")),
                 frequencyUncertaintyText(fit.fc, *fit.fcError), frequency(fit.fb), frequency(fit.ft));
    }
    return QObject::tr("A = %1 dB; Fc = %2; Fb = %3; Ft = %4")
        .arg(number(fit.a), frequency(fit.fc), frequency(fit.fb), frequency(fit.ft));
}
