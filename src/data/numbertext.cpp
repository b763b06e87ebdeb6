#include "data/numbertext.h"

#include <QByteArray>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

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

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Case-insensitive: is s[0..n) the word (Number), or what is left of it when
// some of its letters are taken out (Incomplete)?
NumberText scanWord(const char *s, size_t n, const char *word)
{
    size_t matched = 0;
    for (const char *w = word; *w && matched < n; ++w)
        if ((s[matched] | 0x20) == *w)
            ++matched;
    if (matched < n)
        return NumberText::Invalid;
    return n == std::strlen(word) ? NumberText::Number : NumberText::Incomplete;
}

// The form of the text alone, range aside. Bytes past ASCII are never part of it.
// Incomplete is a text that typing more characters anywhere in it can make a
// number, so taking characters out of a number never leads to a refused text.
NumberText scanForm(const char *s, size_t n)
{
    size_t i = 0;
    if (i < n && (s[i] == '+' || s[i] == '-'))
        ++i;
    // A digit or a point starts no word (and most numbers).
    if (i < n && !isDigit(s[i]) && s[i] != '.') {
        for (const char *word : {"inf", "nan"}) {
            const NumberText form = scanWord(s + i, n - i, word);
            if (form != NumberText::Invalid)
                return form;
        }
    }

    size_t digits = 0;
    for (; i < n && isDigit(s[i]); ++i)
        ++digits;
    if (i < n && s[i] == '.')
        for (++i; i < n && isDigit(s[i]); ++i)
            ++digits;
    bool exponentComplete = true;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-'))
            ++i;
        exponentComplete = i < n && isDigit(s[i]);
        for (; i < n && isDigit(s[i]); ++i) {
        }
    }
    if (i < n)
        return NumberText::Invalid;
    return digits && exponentComplete ? NumberText::Number : NumberText::Incomplete;
}

} // namespace

namespace {
// The blanks QString::trimmed() takes away, as far as they are ASCII.
bool isAsciiBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}
} // namespace

NumberText scanNumber(const char *text, size_t size, double *value)
{
    const char *s = text;
    const char *end = text + size;
    while (s < end && isAsciiBlank(*s))
        ++s;
    while (end > s && isAsciiBlank(end[-1]))
        --end;
    const size_t n = size_t(end - s);
    const NumberText form = scanForm(s, n);
    if (form != NumberText::Number)
        return form;

    const char *start = s + (n > 0 && s[0] == '+' ? 1 : 0); // from_chars takes no '+'
    double read = 0.0;
    const auto result = std::from_chars(start, end, read, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != end)
        return NumberText::Incomplete; // out of range: still editable into a number
    if (value)
        // One NaN, whatever sign the text gave it, so that what was read writes and reads back the same.
        *value = std::isnan(read) ? std::numeric_limits<double>::quiet_NaN() : read;
    return NumberText::Number;
}

NumberText scanNumber(const QString &text, double *value)
{
    // Latin-1 keeps every ASCII character and makes no other into one.
    const QByteArray bytes = text.trimmed().toLatin1();
    return scanNumber(bytes.constData(), size_t(bytes.size()), value);
}

bool readNumber(const QString &text, double *value)
{
    return scanNumber(text, value) == NumberText::Number;
}
