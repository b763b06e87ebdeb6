#include "data/uncertaintytext.h"

#include "data/numbertext.h"

#include <algorithm>
#include <cmath>

namespace {

// The value rounded to `decimals` places (negative: to tens, hundreds...), as text.
QString fixed(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    double rounded = std::round(value * scale) / scale;
    if (rounded == 0.0)
        rounded = 0.0; // no "-0.00"
    return QString::number(rounded, 'f', std::max(decimals, 0));
}

} // namespace

RoundedUncertainty roundedUncertainty(double value, double error)
{
    if (!(std::isfinite(error) && error > 0.0) || !std::isfinite(value))
        return {QString::number(value, 'g', 6), numberText(error)};
    int decimals = 1 - int(std::floor(std::log10(error))); // two significant digits
    // 0.0996 rounds to 0.10: its second digit is then one place further left.
    if (std::round(error * std::pow(10.0, decimals)) >= 100.0)
        --decimals;
    return {fixed(value, decimals), fixed(error, decimals)};
}

QString uncertaintyText(double value, double error, const QString &unit)
{
    const RoundedUncertainty r = roundedUncertainty(value, error);
    const QString text = r.value + QString::fromUtf8(" \u00b1 ") + r.error;
    return unit.isEmpty() ? text : text + QLatin1Char(' ') + unit;
}

double frequencyUnit(double hz, QString *unit)
{
    static const char *const units[] = {"Hz", "kHz", "MHz", "GHz"};
    int index = 0;
    if (std::isfinite(hz) && hz != 0.0) {
        const int power = int(std::floor(std::log10(std::fabs(hz))));
        index = power < 0 ? 0 : qMin(power / 3, 3);
    }
    *unit = QLatin1String(units[index]);
    return std::pow(1000.0, index);
}

QString frequencyUncertaintyText(double hz, double errorHz)
{
    QString unit;
    const double scale = frequencyUnit(hz, &unit);
    return uncertaintyText(hz / scale, errorHz / scale, unit);
}
