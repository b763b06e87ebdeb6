#include "fit/fitrecord.h"

#include <QStringList>

#include <cmath>

#include "data/measurementrecord.h"
#include "data/numbertext.h"

namespace {

const QString plusMinus = QStringLiteral(" \u00b1 ");

QString part(const char *name, double value, const char *unit, const std::optional<double> &error = {})
{
    QString text = QStringLiteral("%1 = %2 %3").arg(QLatin1String(name), recordNumber(value), QLatin1String(unit));
    if (error)
        text += plusMinus + QStringLiteral("%1 %2").arg(recordNumber(*error), QLatin1String(unit));
    return text;
}

// "<value> <unit>" with that unit; NaN and infinities read as numberText writes them.
bool readValue(const QString &text, const QString &unit, double *value)
{
    if (!text.endsWith(QLatin1Char(' ') + unit))
        return false;
    return readNumber(text.left(text.size() - unit.size() - 1), value);
}

} // namespace

QString fitRecordValue(const FitResult &fit)
{
    QStringList parts{fitMethodName(fit.method)};
    parts << part("A", fit.a, "dB", fit.aError) << part("Fc", fit.fc, "Hz", fit.fcError) << part("Fb", fit.fb, "Hz")
          << part("Ft", fit.ft, "Hz");
    if (fit.rms)
        parts << part("rms", *fit.rms, "dB");
    return parts.join(QStringLiteral("; "));
}

bool fitFromRecordValue(const QString &value, FitResult *fit)
{
    const QStringList parts = value.split(QStringLiteral("; "));
    const std::optional<FitMethod> method = fitMethodFromName(parts.value(0));
    if (!method || parts.size() < 5)
        return false;
    FitResult read;
    read.method = *method;
    struct Field
    {
        const char *name;
        const char *unit;
        double *value;
        std::optional<double> *error;
    };
    const Field fields[] = {{"A", "dB", &read.a, &read.aError},
                            {"Fc", "Hz", &read.fc, &read.fcError},
                            {"Fb", "Hz", &read.fb, nullptr},
                            {"Ft", "Hz", &read.ft, nullptr},
                            {"rms", "dB", nullptr, &read.rms}};
    for (int i = 1; i < parts.size(); ++i) {
        const Field &f = fields[i - 1 < 5 ? i - 1 : 4];
        const QString prefix = QLatin1String(f.name) + QStringLiteral(" = ");
        if (i > 5 || !parts.at(i).startsWith(prefix))
            return false;
        const QString rest = parts.at(i).mid(prefix.size());
        const QStringList sides = rest.split(plusMinus);
        const QString unit = QLatin1String(f.unit);
        double number = 0.0;
        if (sides.size() > 2 || !readValue(sides.first(), unit, &number))
            return false;
        if (f.value)
            *f.value = number;
        else
            *f.error = number; // the RMS has no error of its own
        if (sides.size() == 2) {
            double error = 0.0;
            if (!f.value || !f.error || !readValue(sides.at(1), unit, &error))
                return false;
            *f.error = error;
        }
    }
    *fit = read;
    return true;
}
