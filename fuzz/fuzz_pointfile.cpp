// libFuzzer target for the point file reader: any bytes a user may point the
// Open command at. Checks, besides the sanitizers' own findings:
//  - the reader, handed the bytes in pieces of any size, gives the points, the
//    count and first number of lines that are not points and the count of
//    lines with extra fields that a separate, plain reading of the file's rules
//    below gives (it shares no code with the reader but Qt's UTF-8 decoder, so
//    the two cannot agree on a wrong answer by sharing it);
//  - the points read, written and read again come back bit for bit.

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QVector>

#include <QString>
#include <QStringList>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "data/pointfile.h"

namespace {

// Hands out at most `step` bytes per read.
class cTrickleDevice : public QIODevice
{
public:
    cTrickleDevice(const QByteArray &bytes, int step) : data(bytes), step(step) {}

protected:
    qint64 readData(char *out, qint64 max) override
    {
        const qint64 n = qMin<qint64>(qMin<qint64>(max, step), data.size() - at);
        std::memcpy(out, data.constData() + at, size_t(n));
        at += int(n);
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray data;
    int step;
    int at = 0;
};

bool samePoints(const QVector<cPoint> &a, const QVector<cPoint> &b)
{
    return a.size() == b.size()
           && (a.isEmpty() || std::memcmp(a.constData(), b.constData(), sizeof(cPoint) * size_t(a.size())) == 0);
}


// The rules of a point file, read plainly.
namespace oracle {

// [+-] digits [. digits] [(e|E) [+-] digits], with digits on one side of the
// point at least; or [+-] inf / nan in any case. Blanks around it are allowed.
bool number(const QString &field, double *value)
{
    const QByteArray text = field.trimmed().toLatin1();
    if (field.trimmed().toLatin1() != field.trimmed().toUtf8())
        return false; // anything past ASCII
    const char *s = text.constData();
    const int n = text.size();
    int i = (n > 0 && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    const QByteArray rest = text.mid(i).toLower();
    if (rest == "inf" || rest == "nan") {
        *value = rest == "nan" ? std::numeric_limits<double>::quiet_NaN()
                               : (s[0] == '-' ? -1.0 : 1.0) * std::numeric_limits<double>::infinity();
        return true;
    }
    int digits = 0;
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < n && isDigit(s[i]))
        ++i, ++digits;
    if (i < n && s[i] == '.')
        for (++i; i < n && isDigit(s[i]); ++i)
            ++digits;
    if (digits == 0)
        return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (i == n || !isDigit(s[i]))
            return false;
        while (i < n && isDigit(s[i]))
            ++i;
    }
    if (i != n)
        return false;
    const char *start = s + (s[0] == '+' ? 1 : 0);
    double read = 0.0;
    const auto result = std::from_chars(start, s + n, read);
    if (result.ec != std::errc() || result.ptr != s + n)
        return false; // too large or too small for a double
    *value = read;
    return true;
}

struct Reading
{
    QVector<cPoint> points;
    int skipped = 0;
    qint64 firstSkipped = 0;
    int extraFields = 0;
};

enum class Kind { Point, Ignored, Header, NotAPoint };

// A column's name: no number, and not the start of one ("1,5", "0x10", "-.5e").
bool name(const QString &field)
{
    double unused = 0.0;
    if (number(field, &unused))
        return false;
    const QString t = field.trimmed();
    int i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    if (i < t.size() && t[i] == '.')
        ++i;
    return i == t.size() || !(t[i] >= '0' && t[i] <= '9');
}

// One line without its end.
Kind line(const QByteArray &bytes, Reading &reading)
{
    for (const char c : bytes)
        if (c == '\0' || c == '\v' || c == '\f')
            return Kind::NotAPoint;
    const QString text = QString::fromUtf8(bytes);
    if (text.trimmed().isEmpty() || text.trimmed().startsWith('#'))
        return Kind::Ignored;
    QStringList fields;
    if (text.contains('\t'))
        fields = text.split('\t');
    else if (text.contains(','))
        fields = text.split(',');
    else if (text.contains(';'))
        fields = text.split(';');
    else
        fields = text.simplified().split(' ');
    if (fields.size() >= 2) {
        bool names = true;
        for (const QString &field : fields)
            names = names && name(field);
        if (names)
            return Kind::Header;
    }
    cPoint point;
    if (fields.size() < 2 || !number(fields[0], &point.x) || !number(fields[1], &point.y))
        return Kind::NotAPoint;
    if (fields.size() >= 3 && !fields[2].trimmed().isEmpty() && !number(fields[2], &point.dY))
        return Kind::NotAPoint;
    // What no measurement gives: X not above 0 Hz, a level or spread not finite, a spread below 0.
    if (!(point.x > 0.0) || std::isinf(point.x) || std::isnan(point.y) || std::isinf(point.y)
        || !(point.dY >= 0.0) || std::isinf(point.dY))
        return Kind::NotAPoint;
    reading.points.append(point);
    if (fields.size() > 3)
        ++reading.extraFields;
    return Kind::Point;
}

// Lines end in LF, CR LF or CR; a last line without one counts.
Reading file(const QByteArray &bytes)
{
    Reading reading;
    qint64 number = 0;
    bool pastFirst = false;
    QByteArray current;
    auto finish = [&]() {
        ++number;
        Kind kind = line(current, reading);
        if (kind != Kind::Ignored) {
            // Column names only at the top; further down they are a line out of place.
            if (kind == Kind::Header && pastFirst)
                kind = Kind::NotAPoint;
            pastFirst = true;
        }
        if (kind == Kind::NotAPoint && reading.skipped++ == 0)
            reading.firstSkipped = number;
        current.clear();
    };
    for (int i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\n' || c == '\r') {
            finish();
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty())
        finish();
    return reading;
}

} // namespace oracle

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), int(size));

    const oracle::Reading expected = oracle::file(input);

    // The reader, in pieces whose size the input picks.
    const int step = size ? 1 + bytes[0] % 97 : 1;
    cTrickleDevice device(input, step);
    device.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    bool ok = false;
    cSkippedLines skipped;
    const QVector<cPoint> points = readPoints(device, &ok, &skipped);
    if (!ok || !samePoints(points, expected.points) || skipped.count != expected.skipped
        || skipped.firstLine != expected.firstSkipped || skipped.extraFields != expected.extraFields)
        std::abort();

    // Written and read again: the same points, bit for bit.
    QBuffer written;
    written.open(QIODevice::WriteOnly);
    if (!writePoints(written, points))
        std::abort();
    written.close();
    written.open(QIODevice::ReadOnly);
    if (!samePoints(readPoints(written, &ok), points) || !ok)
        std::abort();
    return 0;
}
