#include "data/pointfile.h"

#include "data/numbertext.h"
#include "data/pointtable.h"

#include <QIODevice>
#include <QString>

#include <cstring>

namespace {

// Lines are gathered in a buffer only when they cross a read chunk.
constexpr qint64 chunkSize = 64 * 1024;

// A line is never kept past its first NUL: nothing there can change the point.
// What is left is kept up to this size; a longer line cannot be a point any
// program wrote, and is skipped rather than grown without end.
constexpr int maxKeptLine = 64 * 1024 * 1024;

// Of a line that is not a point, this much is kept to be quoted.
constexpr int quotedBytes = 4096;

// Writes are collected and handed to the device in pieces of about this size.
constexpr int writeBlock = 64 * 1024;

// The line's text: a CR before the (already removed) LF dropped, the bytes up
// to the first NUL decoded as UTF-8. The decoder drops a byte-order mark at the
// start: the file's, and one at the start of a file appended to another.
QString lineText(const char *data, int size)
{
    if (size <= 0)
        return QString();
    if (data[size - 1] == '\r')
        --size;
    if (const void *nul = std::memchr(data, '\0', size_t(size)))
        size = int(static_cast<const char *>(nul) - data);
    return QString::fromUtf8(data, size);
}

// Hands each line of a file on by its kind, counting lines.
class cLineHandler
{
public:
    cLineHandler(const PointSink &sink, cSkippedLines *skipped) : sink(sink), skipped(skipped) {}

    void handle(const char *data, int size, bool overlong = false)
    {
        ++number;
        cPoint point;
        const cLineKind kind = overlong ? cLineKind::NotAPoint : parsePointLine(data, size, point);
        if (kind == cLineKind::Point)
            sink(point.x, point.y, point.dY);
        else if (kind == cLineKind::NotAPoint && skipped && skipped->count++ == 0) {
            skipped->firstLine = number;
            skipped->firstText = lineText(data, qMin(size, quotedBytes));
        }
    }

private:
    const PointSink &sink;
    cSkippedLines *skipped;
    qint64 number = 0;
};

// The start of a line whose LF is still to come.
class cLineGatherer
{
public:
    void append(const char *data, int size)
    {
        if (closed)
            return;
        if (const void *nul = std::memchr(data, '\0', size_t(size))) {
            size = int(static_cast<const char *>(nul) - data);
            closed = true;
        }
        if (size > maxKeptLine - kept.size()) {
            overlong = true;
            closed = true;
            return;
        }
        kept.append(data, size);
    }

    bool isEmpty() const { return kept.isEmpty() && !closed; }

    // Hands the gathered line on and starts a new one.
    void finish(cLineHandler &handler)
    {
        handler.handle(kept.constData(), kept.size(), overlong);
        kept.clear();
        closed = false;
        overlong = false;
    }

private:
    QByteArray kept;
    bool closed = false;
    bool overlong = false;
};

// A device may take part of a block; the rest is offered again, so that a
// failure shows as a refused write with the device's reason set.
bool flushTo(QIODevice &device, QByteArray &block)
{
    const char *data = block.constData();
    qint64 left = block.size();
    while (left > 0) {
        const qint64 written = device.write(data, left);
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    block.clear();
    return true;
}

} // namespace

QByteArray pointLine(double x, double y, double dY)
{
    QByteArray line = numberText(x).toLatin1();
    line += '\t';
    line += numberText(y).toLatin1();
    line += '\t';
    line += numberText(dY).toLatin1();
    line += '\n';
    return line;
}

bool writePoints(QIODevice &device, const TablePoints &points)
{
    QByteArray block;
    block.reserve(writeBlock + 256);
    const int rows = points.size();
    for (int row = 0; row < rows; ++row) {
        block += pointLine(points.x[row], points.y[row], points.dy[row]);
        if (block.size() >= writeBlock && !flushTo(device, block))
            return false;
    }
    return block.isEmpty() || flushTo(device, block);
}

bool writePoints(QIODevice &device, const QVector<cPoint> &points)
{
    QByteArray block;
    block.reserve(writeBlock + 256);
    for (const cPoint &point : points) {
        block += pointLine(point.x, point.y, point.dY);
        if (block.size() >= writeBlock && !flushTo(device, block))
            return false;
    }
    return block.isEmpty() || flushTo(device, block);
}

cLineKind parsePointLine(const char *data, int size, cPoint &point)
{
    const QString line = lineText(data, size);
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
        return cLineKind::Ignored;

    // TAB is what this program writes; commas and semicolons come from
    // spreadsheets, blanks from numpy.savetxt and hand-made tables.
    QVector<QStringRef> fields;
    QString blankSeparated; // outlives the fields that refer to it
    if (line.contains(QLatin1Char('\t')))
        fields = line.splitRef(QLatin1Char('\t'));
    else if (line.contains(QLatin1Char(',')))
        fields = line.splitRef(QLatin1Char(','));
    else if (line.contains(QLatin1Char(';')))
        fields = line.splitRef(QLatin1Char(';'));
    else {
        blankSeparated = trimmed.simplified(); // each run of blanks one space
        fields = blankSeparated.splitRef(QLatin1Char(' '));
    }

    double x = 0.0;
    double y = 0.0;
    double dY = 0.0;
    if (fields.size() < 2 || !readNumber(fields[0].toString(), &x)
        || !readNumber(fields[1].toString(), &y))
        return cLineKind::NotAPoint;
    if (fields.size() > 2 && !fields[2].trimmed().isEmpty()
        && !readNumber(fields[2].toString(), &dY))
        return cLineKind::NotAPoint;
    point = cPoint{x, y, dY};
    return cLineKind::Point;
}

bool readPoints(QIODevice &device, const PointSink &sink, cSkippedLines *skipped)
{
    if (skipped)
        *skipped = cSkippedLines();
    cLineHandler handler(sink, skipped);
    QByteArray chunk(int(chunkSize), Qt::Uninitialized);
    cLineGatherer pending;
    for (;;) {
        const qint64 got = device.read(chunk.data(), chunkSize);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        const char *pos = chunk.constData();
        const char *const end = pos + got;
        while (pos < end) {
            const char *lf = static_cast<const char *>(std::memchr(pos, '\n', size_t(end - pos)));
            if (!lf) {
                pending.append(pos, int(end - pos));
                break;
            }
            if (pending.isEmpty()) {
                handler.handle(pos, int(lf - pos));
            } else {
                pending.append(pos, int(lf - pos));
                pending.finish(handler);
            }
            pos = lf + 1;
        }
    }
    if (!pending.isEmpty())
        pending.finish(handler);
    return true;
}

QVector<cPoint> readPoints(QIODevice &device, bool *ok, cSkippedLines *skipped)
{
    QVector<cPoint> points;
    const bool read = readPoints(device, [&points](double x, double y, double dY) {
        points.append(cPoint{x, y, dY});
    }, skipped);
    if (ok)
        *ok = read;
    return points;
}
