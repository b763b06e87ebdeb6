#ifndef KESTRAME_POINTFILE_H
#define KESTRAME_POINTFILE_H

#include <QByteArray>
#include <QList>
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
// Three doubles: a QVector of points grows and copies by memcpy, not point by point.
Q_DECLARE_TYPEINFO(cPoint, Q_PRIMITIVE_TYPE);

using PointSink = std::function<void(double x, double y, double dY)>;

// The values of a point, for the rule every point meets however it enters the table
// (typed, edited in place, opened, pasted, fitted from a file): a finite X above 0 (a
// frequency in Hz), a finite Y and a finite dY of 0 or more. A value that breaks it could
// not have been measured, and would be drawn nowhere on the log axis yet fitted.
enum class PointField { X, Y, DY };

// Why value cannot stand in that field of a point; empty when it can.
QString pointFieldProblem(PointField field, double value);
// The first field's problem, X first; empty for a point that can be measured.
QString pointProblem(double x, double y, double dY);

// A field typed by hand: X as a frequency, with or without a unit ("10 MHz", "250k",
// "2.5e7"; a bare number is Hz), Y and dY as numbers. Empty, with *value set, when the
// text is a value the field takes; otherwise why not (a comma in the text, or the
// field's rule), and *value is left alone.
QString readPointField(PointField field, const QString &text, double *value);

// What a comma in a typed number is taken for, and what the user is told instead.
QString decimalCommaHint();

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
    Header,   // two or more fields, none a number: column names, a point file's first line at most
    NotAPoint // anything else: a decimal comma, a word where a number belongs, a value
              // no measured point has (pointProblem)
};

// Reads one line of a point file, without its line end, and sets point when it
// holds one. The bytes are decoded as UTF-8. A line holding a line end (CR,
// LF), VT, FF or NUL is not a point: these are never taken as separators or
// blanks, so no field reaches past the line it was written on. A line with a
// TAB is split at every TAB; one without is split at commas, else at
// semicolons, else at runs of blanks. Fields past the third are not looked at;
// extraFields (when given) is set when there were any. Three numbers that break the
// point rule are not a point; problem (when given) is set to why.
cLineKind parsePointLine(const char *data, int size, cPoint &point, bool *extraFields = nullptr,
                         QString *problem = nullptr);

// A line's text as a message quotes it: NUL, VT and FF, which a message would
// hide, shown as their control pictures.
QString quotedLineText(const char *data, int size);

// The lines of a file that were neither points nor ignored.
struct cSkippedLines
{
    qint64 count = 0;
    qint64 firstLine = 0; // 1 for the file's first line; 0 while count is 0
    QString firstText;    // the first one's text (the start of it, for a line of over 4 KiB)
    QString firstProblem; // why its numbers are no point (pointProblem); empty for other lines
    int extraFields = 0;  // points whose line had fields past the third, which were not read
    bool headerSkipped = false; // the first line (blanks and comments aside) named the columns
};

// The first skipped line as a message quotes it: "line 3: 0\t0\t0 (X must be ...)",
// the text cut to 80 characters.
QString firstSkippedLine(const cSkippedLines &skipped);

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

// The same, also collecting the comment lines that stand above the first point (each
// from its '#' on, without its line end), where a file keeps its measurement record.
bool readPoints(QIODevice &device, const PointSink &sink, cSkippedLines *skipped, qint64 maxPoints,
                bool *tooMany, QList<QByteArray> *leadingComments);

// The same, collecting the points. Sets ok (when given) as above.
QVector<cPoint> readPoints(QIODevice &device, bool *ok = nullptr, cSkippedLines *skipped = nullptr);

#endif
