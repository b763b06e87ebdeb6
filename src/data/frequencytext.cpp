#include "data/frequencytext.h"

#include <QByteArray>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

// Characters a numeral of a frequency is made of; no unit holds one of them.
bool isNumeralChar(QChar c)
{
    const char l = c.toLatin1();
    return (l >= '0' && l <= '9') || l == '+' || l == '-' || l == '.' || l == 'e' || l == 'E';
}

// The unit after the numeral, blanks before it already taken off: its power
// of ten in *exponent, or how far it is from being a unit.
NumberText scanUnit(const QString &unit, int *exponent)
{
    int at = 0;
    *exponent = 0;
    if (!unit.isEmpty()) {
        switch (unit.at(0).unicode()) {
        case 'k': case 'K': *exponent = 3; at = 1; break;
        case 'M': *exponent = 6; at = 1; break;
        case 'G': case 'g': *exponent = 9; at = 1; break;
        default: break;
        }
    }
    const QString rest = unit.mid(at).toLower();
    if (rest.isEmpty() || rest == QLatin1String("hz"))
        return NumberText::Number;
    return rest == QLatin1String("h") ? NumberText::Incomplete : NumberText::Invalid;
}

// The numeral's value times ten to the shift, rounded once: the exponent is
// moved in the text rather than the value multiplied.
bool scaledValue(const QByteArray &numeral, int shift, double *value)
{
    QByteArray mantissa = numeral;
    long long exponent = shift;
    const int e = numeral.indexOf('e') >= 0 ? numeral.indexOf('e') : numeral.indexOf('E');
    if (e >= 0) {
        mantissa = numeral.left(e);
        const QByteArray digits = numeral.mid(e + 1);
        // Past this, no double holds the value whatever the mantissa.
        exponent += digits.size() > 8 ? (digits.startsWith('-') ? -100000000LL : 100000000LL)
                                      : std::atoll(digits.constData());
    }
    if (mantissa.startsWith('+'))
        mantissa.remove(0, 1); // from_chars takes no '+'
    const QByteArray text = mantissa + 'e' + QByteArray::number(exponent);
    double read = 0.0;
    const auto result = std::from_chars(text.constData(), text.constData() + text.size(), read);
    if (result.ec != std::errc() || result.ptr != text.constData() + text.size())
        return false;
    *value = read;
    return true;
}

} // namespace

NumberText scanFrequency(const QString &text, double *hz)
{
    const QString t = text.trimmed();
    int end = 0;
    while (end < t.size() && isNumeralChar(t.at(end)))
        ++end;
    const QString numeral = t.left(end);
    int exponent = 0;
    const NumberText unit = scanUnit(t.mid(end).trimmed(), &exponent);
    const NumberText number = scanNumber(numeral);
    if (unit == NumberText::Invalid || number == NumberText::Invalid)
        return NumberText::Invalid;
    if (unit == NumberText::Incomplete || number == NumberText::Incomplete)
        return NumberText::Incomplete;
    double value = 0.0;
    if (!scaledValue(numeral.toLatin1(), exponent, &value))
        return NumberText::Incomplete; // out of range: still editable into a frequency
    if (hz)
        *hz = value;
    return NumberText::Number;
}

bool readFrequency(const QString &text, double *hz)
{
    return scanFrequency(text, hz) == NumberText::Number;
}

QString frequencyText(double hz, int significantDigits)
{
    if (!std::isfinite(hz) || hz == 0.0)
        return numberText(hz) + QStringLiteral(" Hz");

    // The value's decimal digits and the power of ten of the first one.
    char buffer[64];
    const auto written = significantDigits > 0
                             ? std::to_chars(buffer, buffer + sizeof buffer, std::fabs(hz),
                                             std::chars_format::scientific, significantDigits - 1)
                             : std::to_chars(buffer, buffer + sizeof buffer, std::fabs(hz),
                                             std::chars_format::scientific);
    const QByteArray scientific(buffer, int(written.ptr - buffer));
    const int e = scientific.indexOf('e');
    QByteArray digits = scientific.left(e);
    digits.replace(".", "");
    while (digits.size() > 1 && digits.endsWith('0'))
        digits.chop(1);
    const int power = scientific.mid(e + 1).toInt();

    static const char *const units[] = {"Hz", "kHz", "MHz", "GHz"};
    const int unit = power < 0 ? 0 : qMin(power / 3, 3);
    const int point = power - 3 * unit + 1; // digits before the point
    QByteArray text;
    if (point <= 0)
        text = "0." + QByteArray(-point, '0') + digits;
    else if (point >= digits.size())
        text = digits + QByteArray(point - digits.size(), '0');
    else
        text = digits.left(point) + '.' + digits.mid(point);
    if (hz < 0)
        text.prepend('-');
    return QString::fromLatin1(text) + QLatin1Char(' ') + QLatin1String(units[unit]);
}
