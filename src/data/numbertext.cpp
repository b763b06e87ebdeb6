#include "data/numbertext.h"

#include <charconv>
#include <cmath>

QString numberText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    char buffer[64];
    for (int precision = 1; precision <= 17; ++precision) {
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, value,
                                           std::chars_format::general, precision);
        double back = 0.0;
        const auto read = std::from_chars(buffer, written.ptr, back);
        if (read.ec == std::errc() && (back == value || std::isinf(value))
            && std::signbit(back) == std::signbit(value))
            return QString::fromLatin1(buffer, int(written.ptr - buffer));
    }
    // 17 significant digits always round-trip; not reached.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value,
                                       std::chars_format::general, 17);
    return QString::fromLatin1(buffer, int(written.ptr - buffer));
}

double numberFromText(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? value : 0.0;
}
