#ifndef KESTRAME_POINTFILE_H
#define KESTRAME_POINTFILE_H

#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>

struct TablePoints;
class QIODevice;

// One point as it is kept in a point file: X TAB Y TAB dY.
struct cPoint
{
    double x = 0.0;
    double y = 0.0;
    double dY = 0.0;
};

using PointSink = std::function<void(double x, double y, double dY)>;

// The line that stands for one point: "X\tY\tdY\n", each number as the shortest
// text that reads back to the same double.
QByteArray pointLine(double x, double y, double dY);

// Writes one line per point, row 0 first; no points write nothing. Returns false as
// soon as the device refuses a write.
bool writePoints(QIODevice &device, const TablePoints &points);
bool writePoints(QIODevice &device, const QVector<cPoint> &points);

// What one line of a point file holds.
enum class cLineKind {
    Point,    // X and Y read as numbers, and dY too or it is missing or empty (0)
    Ignored,  // blank, or a comment: its first non-blank character is '#'
    NotAPoint // anything else: a header, a decimal comma, a word where a number belongs
};

// Reads one line of a point file, without its line end, and sets point when it
// holds one. The bytes are decoded as UTF-8. A line holding a line end (CR,
// LF), VT, FF or NUL is not a point: these are never taken as separators or
// blanks, so no field reaches past the line it was written on. A line with a
// TAB is split at every TAB; one without is split at commas, else at
// semicolons, else at runs of blanks. Fields past the third are not looked at;
// extraFields (when given) is set when there were any.
cLineKind parsePointLine(const char *data, int size, cPoint &point, bool *extraFields = nullptr);

// A line's text as a message quotes it: NUL, VT and FF, which a message would
// hide, shown as their control pictures.
QString quotedLineText(const char *data, int size);

// The lines of a file that were neither points nor ignored.
struct cSkippedLines
{
    qint64 count = 0;
    qint64 firstLine = 0; // 1 for the file's first line; 0 while count is 0
    QString firstText;    // the first one's text (the start of it, for a line of over 4 KiB)
    int extraFields = 0;  // points whose line had fields past the third, which were not read
};

// What a reader tells the user of the lines counted in extraFields.
QString extraFieldsNote(int lines);

// Reads the device from its position to the end of its data and hands every
// point to sink, in file order; counts the lines that were not points in
// skipped (when given). Lines end in LF, CR LF or a lone CR; a last line
// without a line end counts; a line of any length is one line; a UTF-8
// byte-order mark at the start is ignored. Open the device without
// QIODevice::Text, which would leave a lone CR inside a line. Returns false when the device reports a read
// error (the points handed on before it stay handed on).
bool readPoints(QIODevice &device, const PointSink &sink, cSkippedLines *skipped = nullptr);

// The same, handing on at most maxPoints points: at a point beyond them it stops and
// returns false with tooMany set (the points before it stay handed on).
bool readPoints(QIODevice &device, const PointSink &sink, cSkippedLines *skipped, qint64 maxPoints,
                bool *tooMany);

// The same, collecting the points. Sets ok (when given) as above.
QVector<cPoint> readPoints(QIODevice &device, bool *ok = nullptr, cSkippedLines *skipped = nullptr);

#endif
