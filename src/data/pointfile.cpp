#include "data/pointfile.h"

#include "data/frequencytext.h"
#include "data/numbertext.h"
#include "data/tablepoints.h"

#include <QFileDevice>
#include <QIODevice>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Lines are gathered in a buffer only when they cross a read chunk.
constexpr qint64 chunkSize = 64 * 1024;

// A line is kept up to this size; a longer line cannot be a point any program
// wrote, and is skipped rather than grown without end.
constexpr int maxKeptLine = 64 * 1024 * 1024;

// Of a line that is not a point, this much is kept to be quoted.
constexpr int quotedBytes = 4096;

// Writes are collected and handed to the device in pieces of about this size.
constexpr int writeBlock = 64 * 1024;

// Bytes that never belong to a point's line: line ends that were not split at
// (only a caller handing over lines of its own can leave one in), and the
// controls that text functions would take for blanks or for the text's end.
bool isForeignByte(char c)
{
    return c == '\0' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The first LF or CR in [pos, end), or end.
const char *lineEnd(const char *pos, const char *end)
{
    for (; pos < end; ++pos)
        if (*pos == '\n' || *pos == '\r')
            return pos;
    return end;
}

// Hands each line of a file on by its kind, counting lines.
class cLineHandler
{
public:
    cLineHandler(const PointSink &sink, cSkippedLines *skipped, qint64 maxPoints, QList<QByteArray> *comments)
        : sink(sink), skipped(skipped), pointsLeft(maxPoints), comments(comments)
    {
    }

    // A point came beyond the most that may be handed on: nothing more is read.
    bool isFull() const { return full; }

    void handle(const char *data, int size, bool overlong = false)
    {
        if (full)
            return;
        ++number;
        cPoint point;
        bool extra = false;
        QString problem;
        cLineKind kind = overlong ? cLineKind::NotAPoint : parsePointLine(data, size, point, &extra, &problem);
        if (kind == cLineKind::Ignored) {
            keepComment(data, size);
            return;
        }
        // Column names are expected only at the top; further down they are a line out of place.
        const bool first = !pastFirst;
        pastFirst = true;
        if (kind == cLineKind::Header) {
            if (first) {
                if (skipped)
                    skipped->headerSkipped = true;
                return;
            }
            kind = cLineKind::NotAPoint;
        }
        if (kind == cLineKind::Point) {
            if (pointsLeft == 0) {
                full = true;
                return;
            }
            if (pointsLeft > 0)
                --pointsLeft;
            sink(point.x, point.y, point.dY);
            if (extra && skipped)
                ++skipped->extraFields;
        } else if (skipped && skipped->count++ == 0) {
            skipped->firstLine = number;
            skipped->firstText = quotedLineText(data, qMin(size, quotedBytes));
            skipped->firstProblem = problem;
        }
    }

private:
    // The comments above the first point or header hold the record, if the file has one.
    void keepComment(const char *data, int size)
    {
        if (!comments || pastFirst || size <= 0 || commentBytes > maxCommentBytes)
            return;
        const char *first = data;
        while (first < data + size && (*first == ' ' || *first == '\t'))
            ++first;
        if (first == data + size || *first != '#')
            return;
        commentBytes += size;
        comments->append(QByteArray(first, int(data + size - first)));
    }

    // A record is a few kilobytes; comments beyond this are no record's.
    static constexpr qint64 maxCommentBytes = 16 * 1024 * 1024;

    const PointSink &sink;
    cSkippedLines *skipped;
    qint64 number = 0;
    bool pastFirst = false; // a line other than blanks and comments came
    qint64 pointsLeft; // below 0: no limit
    QList<QByteArray> *comments;
    qint64 commentBytes = 0;
    bool full = false;
};

// A field of a header names a column: it is no number, nor starts like one (a
// decimal comma's "1,5", a hex "0x10").
bool namesColumn(const QStringRef &field)
{
    const QString text = field.trimmed().toString();
    if (readNumber(text, nullptr))
        return false;
    int at = text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (at < text.size() && text.at(at) == QLatin1Char('.'))
        ++at;
    return at >= text.size() || text.at(at) < QLatin1Char('0') || text.at(at) > QLatin1Char('9');
}

// The start of a line whose end is still to come.
class cLineGatherer
{
public:
    void append(const char *data, int size)
    {
        if (overlong)
            return;
        if (size > maxKeptLine - kept.size()) {
            overlong = true;
            kept.truncate(quotedBytes);
            return;
        }
        kept.append(data, size);
    }

    bool isEmpty() const { return kept.isEmpty() && !overlong; }

    // Hands the gathered line on and starts a new one.
    void finish(cLineHandler &handler)
    {
        handler.handle(kept.constData(), kept.size(), overlong);
        kept.clear();
        overlong = false;
    }

private:
    QByteArray kept;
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

namespace {
// A file keeps what it is given in a buffer of its own: a disk that is full takes the
// last block there without a word, and QSaveFile::commit() does not report a failed
// flush either. So the points are on disk, or the write failed, before this returns.
bool flushed(QIODevice &device)
{
    auto *file = qobject_cast<QFileDevice *>(&device);
    return !file || file->flush();
}
} // namespace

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
    return (block.isEmpty() || flushTo(device, block)) && flushed(device);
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
    return (block.isEmpty() || flushTo(device, block)) && flushed(device);
}

QString pointFieldProblem(PointField field, double value)
{
    switch (field) {
    case PointField::X:
        return std::isfinite(value) && value > 0.0 ? QString()
                                                   : QStringLiteral("X must be a frequency above 0 Hz");
    case PointField::Y:
        return std::isfinite(value) ? QString() : QStringLiteral("Y must be a finite level");
    case PointField::DY:
        break;
    }
    return std::isfinite(value) && value >= 0.0 ? QString()
                                                : QStringLiteral("dY must be a finite spread, 0 or more");
}

QString pointProblem(double x, double y, double dY)
{
    QString why = pointFieldProblem(PointField::X, x);
    if (why.isEmpty())
        why = pointFieldProblem(PointField::Y, y);
    if (why.isEmpty())
        why = pointFieldProblem(PointField::DY, dY);
    return why;
}

QString decimalCommaHint()
{
    return QStringLiteral("Use a point as the decimal separator");
}

QString readPointField(PointField field, const QString &text, double *value)
{
    if (text.contains(QLatin1Char(',')))
        return decimalCommaHint();
    double read = 0.0;
    const bool isNumber = field == PointField::X ? readFrequency(text, &read) : readNumber(text, &read);
    // Text that is no value at all is told by the field's rule: it says what belongs there.
    const QString why = isNumber ? pointFieldProblem(field, read) : pointFieldProblem(field, std::nan(""));
    if (why.isEmpty())
        *value = read;
    return why;
}

QString firstSkippedLine(const cSkippedLines &skipped)
{
    constexpr int quotedLength = 80;
    QString text = skipped.firstText;
    if (text.size() > quotedLength) {
        int cut = quotedLength - 1;
        if (text.at(cut - 1).isHighSurrogate())
            --cut; // never half a character
        text = text.left(cut) + QChar(0x2026);
    }
    QString line = QStringLiteral("line %1: %2").arg(skipped.firstLine).arg(text);
    if (!skipped.firstProblem.isEmpty())
        line += QStringLiteral(" (%1)").arg(skipped.firstProblem);
    return line;
}

QString quotedLineText(const char *data, int size)
{
    QString text = QString::fromUtf8(data, qMax(size, 0));
    for (QChar &c : text)
        if (c.unicode() == 0 || c.unicode() == 0x0b || c.unicode() == 0x0c)
            c = QChar(0x2400 + c.unicode()); // the Control Pictures block
    return text;
}

namespace {

// A field of a line as bytes.
struct Field
{
    const char *begin;
    const char *end;
};

// The line a program writes, of printable ASCII and TABs, read from its bytes: for such a
// line the splitting below comes to the same fields without decoding it into text first.
// True, with point set, only for a line that is a point; any other line (a comment, a
// header, a word, a value no point has, a byte past ASCII) is left to the way below,
// which also says why it is no point.
bool readAsciiPoint(const char *data, int size, cPoint &point, bool *extraFields)
{
    const char *const end = data + size;
    bool tab = false, comma = false, semicolon = false;
    for (const char *p = data; p < end; ++p) {
        const char c = *p;
        if (c == '\t')
            tab = true;
        else if (c < ' ' || c > '~')
            return false;
        else if (c == ',')
            comma = true;
        else if (c == ';')
            semicolon = true;
    }
    const char *first = data;
    const char *last = end;
    while (first < last && (*first == ' ' || *first == '\t'))
        ++first;
    while (last > first && (last[-1] == ' ' || last[-1] == '\t'))
        --last;
    if (first == last || *first == '#')
        return false;

    Field fields[3];
    int count = 0;
    if (tab || comma || semicolon) {
        // Every separator splits, as in the untrimmed line; blanks stay with their field.
        const char separator = tab ? '\t' : comma ? ',' : ';';
        const char *start = data;
        for (const char *p = data;; ++p) {
            if (p == end || *p == separator) {
                if (count < 3)
                    fields[count] = {start, p};
                ++count;
                if (p == end)
                    break;
                start = p + 1;
            }
        }
    } else {
        // Runs of blanks split, around the trimmed line (no TAB is in it).
        for (const char *p = first; p < last;) {
            const char *stop = static_cast<const char *>(std::memchr(p, ' ', size_t(last - p)));
            if (!stop)
                stop = last;
            if (count < 3)
                fields[count] = {p, stop};
            ++count;
            p = stop;
            while (p < last && *p == ' ')
                ++p;
        }
    }
    if (count < 2)
        return false;
    const auto number = [](const Field &field, double *value) {
        return scanNumber(field.begin, size_t(field.end - field.begin), value) == NumberText::Number;
    };
    double x = 0.0, y = 0.0, dY = 0.0;
    if (!number(fields[0], &x) || !number(fields[1], &y))
        return false;
    if (count > 2) {
        const Field &third = fields[2];
        const bool blank = std::all_of(third.begin, third.end, [](char c) { return c == ' ' || c == '\t'; });
        if (!blank && !number(third, &dY))
            return false;
    }
    if (!pointProblem(x, y, dY).isEmpty())
        return false;
    point = cPoint{x, y, dY};
    if (extraFields)
        *extraFields = count > 3;
    return true;
}

} // namespace

cLineKind parsePointLine(const char *data, int size, cPoint &point, bool *extraFields, QString *problem)
{
    if (readAsciiPoint(data, qMax(size, 0), point, extraFields))
        return cLineKind::Point;
    if (extraFields)
        *extraFields = false;
    size = qMax(size, 0);
    const bool foreign = std::any_of(data, data + size, isForeignByte);
    // The decoder drops a byte-order mark at the start: the file's, and one at
    // the start of a file appended to another.
    const QString line = QString::fromUtf8(data, size);
    const QString trimmed = line.trimmed();
    if (!foreign && (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'))))
        return cLineKind::Ignored;
    if (foreign)
        return cLineKind::NotAPoint;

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
        || !readNumber(fields[1].toString(), &y)) {
        // Only a line whose X or Y is no number can be a header: a point's line pays nothing for it.
        return fields.size() >= 2 && std::all_of(fields.cbegin(), fields.cend(), namesColumn) ? cLineKind::Header
                                                                                              : cLineKind::NotAPoint;
    }
    if (fields.size() > 2 && !fields[2].trimmed().isEmpty()
        && !readNumber(fields[2].toString(), &dY))
        return cLineKind::NotAPoint;
    const QString why = pointProblem(x, y, dY);
    if (!why.isEmpty()) {
        if (problem)
            *problem = why;
        return cLineKind::NotAPoint;
    }
    point = cPoint{x, y, dY};
    if (extraFields)
        *extraFields = fields.size() > 3;
    return cLineKind::Point;
}

QString extraFieldsNote(int lines)
{
    return lines == 1 ? QStringLiteral("1 line has more than three fields; only its first three were read.")
                      : QStringLiteral("%1 lines have more than three fields; only their first three were read.")
                            .arg(lines);
}

bool readPoints(QIODevice &device, const PointSink &sink, cSkippedLines *skipped)
{
    return readPoints(device, sink, skipped, -1, nullptr);
}

bool readPoints(QIODevice &device, const PointSink &sink, cSkippedLines *skipped, qint64 maxPoints,
                bool *tooMany)
{
    return readPoints(device, sink, skipped, maxPoints, tooMany, nullptr);
}

bool readPoints(QIODevice &device, const PointSink &sink, cSkippedLines *skipped, qint64 maxPoints,
                bool *tooMany, QList<QByteArray> *leadingComments)
{
    if (skipped)
        *skipped = cSkippedLines();
    if (tooMany)
        *tooMany = false;
    if (leadingComments)
        leadingComments->clear();
    cLineHandler handler(sink, skipped, maxPoints, leadingComments);
    QByteArray chunk(int(chunkSize), Qt::Uninitialized);
    cLineGatherer pending;
    bool afterCR = false; // the last line ended in a CR: an LF right after it belongs to that end
    for (;;) {
        const qint64 got = device.read(chunk.data(), chunkSize);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        const char *pos = chunk.constData();
        const char *const end = pos + got;
        if (afterCR && *pos == '\n')
            ++pos;
        afterCR = false;
        while (pos < end) {
            const char *eol = lineEnd(pos, end);
            if (eol == end) {
                pending.append(pos, int(end - pos));
                break;
            }
            if (pending.isEmpty()) {
                handler.handle(pos, int(eol - pos));
            } else {
                pending.append(pos, int(eol - pos));
                pending.finish(handler);
            }
            pos = eol + 1;
            if (*eol == '\r') {
                if (pos == end)
                    afterCR = true;
                else if (*pos == '\n')
                    ++pos;
            }
        }
        if (handler.isFull())
            break;
    }
    if (!pending.isEmpty())
        pending.finish(handler);
    if (handler.isFull()) {
        if (tooMany)
            *tooMany = true;
        return false;
    }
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
