#include "data/pointfile.h"

#include "data/numbertext.h"

#include <QAbstractItemModel>
#include <QIODevice>
#include <QString>

#include <cstring>

namespace {

// Lines are gathered in a buffer only when they cross a read chunk.
constexpr qint64 chunkSize = 64 * 1024;

// A line is never kept past its first NUL or its third TAB: nothing there can
// change the point. What is left is kept up to this size; a longer line cannot
// be a point any program wrote, and is skipped rather than grown without end.
constexpr int maxKeptLine = 64 * 1024 * 1024;

// Writes are collected and handed to the device in pieces of about this size.
constexpr int writeBlock = 64 * 1024;

class cLineGatherer
{
public:
    void append(const char *data, int size)
    {
        if (closed)
            return;
        int keep = 0;
        while (keep < size) {
            const char c = data[keep];
            if (c == '\0' || (c == '\t' && ++tabs == 3)) {
                closed = true;
                break;
            }
            ++keep;
        }
        if (keep > maxKeptLine - kept.size()) {
            overlong = true;
            closed = true;
            return;
        }
        kept.append(data, keep);
    }

    bool isEmpty() const { return kept.isEmpty() && !closed; }

    // Hands the gathered line on and starts a new one.
    void finish(const PointSink &sink)
    {
        cPoint point;
        if (!overlong && parsePointLine(kept.constData(), kept.size(), point))
            sink(point.x, point.y, point.dY);
        kept.clear();
        tabs = 0;
        closed = false;
        overlong = false;
    }

private:
    QByteArray kept;
    int tabs = 0;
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

double fieldValue(const QString &field)
{
    double value = 0.0;
    readNumber(field, &value);
    return value;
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

bool writePoints(QIODevice &device, const QAbstractItemModel &model)
{
    QByteArray block;
    block.reserve(writeBlock + 256);
    const int rows = model.rowCount();
    for (int row = 0; row < rows; ++row) {
        // Cells hold doubles (an edit in place stores one too); a float cell widens exactly.
        block += pointLine(model.index(row, 0).data(Qt::DisplayRole).toDouble(),
                           model.index(row, 1).data(Qt::DisplayRole).toDouble(),
                           model.index(row, 2).data(Qt::DisplayRole).toDouble());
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

bool parsePointLine(const char *data, int size, cPoint &point)
{
    if (size > 0 && data[size - 1] == '\r')
        --size;
    if (const void *nul = std::memchr(data, '\0', size_t(size)))
        size = int(static_cast<const char *>(nul) - data);
    if (!std::memchr(data, '\t', size_t(size)))
        return false;

    const QString line = QString::fromUtf8(data, size);
    QString fields[3];
    int count = 0;
    int start = 0;
    while (count < 3) {
        const int tab = line.indexOf(QLatin1Char('\t'), start);
        if (tab < 0) {
            fields[count++] = line.mid(start);
            break;
        }
        fields[count++] = line.mid(start, tab - start);
        start = tab + 1;
    }
    point.x = fieldValue(fields[0]);
    point.y = fieldValue(fields[1]);
    point.dY = count > 2 ? fieldValue(fields[2]) : 0.0;
    return true;
}

bool readPoints(QIODevice &device, const PointSink &sink)
{
    QByteArray chunk(int(chunkSize), Qt::Uninitialized);
    cLineGatherer pending; // the start of a line whose LF is still to come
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
                cPoint point;
                if (parsePointLine(pos, int(lf - pos), point))
                    sink(point.x, point.y, point.dY);
            } else {
                pending.append(pos, int(lf - pos));
                pending.finish(sink);
            }
            pos = lf + 1;
        }
    }
    if (!pending.isEmpty())
        pending.finish(sink);
    return true;
}

QVector<cPoint> readPoints(QIODevice &device, bool *ok)
{
    QVector<cPoint> points;
    const bool read = readPoints(device, [&points](double x, double y, double dY) {
        points.append(cPoint{x, y, dY});
    });
    if (ok)
        *ok = read;
    return points;
}
