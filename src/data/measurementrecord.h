#ifndef KESTRAME_MEASUREMENTRECORD_H
#define KESTRAME_MEASUREMENTRECORD_H

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QVector>

#include <memory>

#include "data/pointfile.h"

// How a point file's points were made, written as comment lines before them, so that
// numpy's loadtxt, pandas, gnuplot and our own reader still see only the points:
//   # Kestrame measurement record 1
//   # <key>: <value>
// Values are text a person reads and this program reads back: frequencies in Hz at full
// precision, times in UTC (ISO 8601), a line break written \n and a backslash \\.

// The format's version, on the record's first line.
constexpr int measurementRecordVersion = 1;

// The keys, in the order they are written.
namespace RecordKey {
// General: about the file as a whole.
inline const QString saved = QStringLiteral("saved");
inline const QString kestrame = QStringLiteral("kestrame");
inline const QString points = QStringLiteral("points");
inline const QString xUnit = QStringLiteral("x unit");
inline const QString fit = QStringLiteral("fit");
inline const QString note = QStringLiteral("note");
// A setup, the conditions a run of rows was measured under.
inline const QString setup = QStringLiteral("setup");
inline const QString measured = QStringLiteral("measured");
inline const QString analyser = QStringLiteral("analyser");
inline const QString analyserIdentity = QStringLiteral("analyser identity");
inline const QString commands = QStringLiteral("commands");
inline const QString freshSweep = QStringLiteral("fresh sweep");
inline const QString readingsPerPoint = QStringLiteral("readings per point");
inline const QString tolerance = QStringLiteral("tolerance");
inline const QString generator = QStringLiteral("generator");
inline const QString generatorIdentity = QStringLiteral("generator identity");
inline const QString level = QStringLiteral("level");
inline const QString sweep = QStringLiteral("sweep");
inline const QString trace = QStringLiteral("trace");
inline const QString reference = QStringLiteral("reference");
inline const QString rows = QStringLiteral("rows");
// The rows no setup made.
inline const QString typed = QStringLiteral("typed");
inline const QString edited = QStringLiteral("edited");
inline const QString opened = QStringLiteral("opened");
} // namespace RecordKey

// One "key: value" line, the value as it reads (unescaped).
struct RecordEntry
{
    QString key;
    QString value;

    bool operator==(const RecordEntry &o) const { return key == o.key && value == o.value; }
    bool operator!=(const RecordEntry &o) const { return !(*this == o); }
};
using RecordEntries = QVector<RecordEntry>;

// The value of the first entry with that key; null when there is none.
QString recordValue(const RecordEntries &entries, const QString &key);

// The conditions rows were measured under: the keys between "setup" and "rows" in their
// order (keys this version does not know among them, where they stood), and the times
// of its first and last point.
struct RecordSetup
{
    RecordEntries entries; // without "setup", "measured" and "rows"
    QDateTime firstPoint;  // UTC; invalid until a point was measured
    QDateTime lastPoint;
    QString measuredText;  // "measured" as read, when it was not two times

    QString value(const QString &key) const { return recordValue(entries, key); }
    // A point was measured now (or at `when`): the span grows to hold it.
    void pointAt(const QDateTime &when);
    // "first/last" as ISO 8601 writes an interval; empty without a point.
    QString measuredValue() const;
};
// Shared by every row it made: a setup's span grows as its points come.
using SetupRef = std::shared_ptr<RecordSetup>;

// What a row came with from a file that was opened: that file's name, and the keys of its
// record this version does not know, which are written again wherever its rows go.
struct OpenedSource
{
    QString file;          // the file the row was opened from (for an opened row)
    RecordEntries head;    // unknown keys that stood before the first setup
    RecordEntries tail;    // unknown keys that stood after the row sets
};
using SourceRef = std::shared_ptr<const OpenedSource>;

// How one row of the table was made. Rows made together share one setup or source, so a
// million rows cost a few pointers each, not a copy of their record.
struct RowOrigin
{
    enum class Kind : unsigned char { Typed, Measured, Edited, Opened };

    Kind kind = Kind::Typed;
    SetupRef setup;    // Measured: the setup it was made under
    SourceRef source;  // Opened: the file; any kind: the record it came with, if one

    static RowOrigin typed() { return RowOrigin(); }
    static RowOrigin measured(SetupRef setup, SourceRef source = {});
    static RowOrigin opened(SourceRef source);
    // A cell edit or Scale X: the row was edited, whatever made it; it keeps the record
    // it came with.
    static RowOrigin edited(const RowOrigin &from);

    bool operator==(const RowOrigin &o) const { return kind == o.kind && setup == o.setup && source == o.source; }
    bool operator!=(const RowOrigin &o) const { return !(*this == o); }
};
using RowOrigins = QVector<RowOrigin>;

// Rows as ranges, 0-based and inclusive, ascending, none touching the next.
using RowRanges = QVector<QPair<int, int>>;

// "1-11, 14" (1-based) for the ranges.
QString rowRangesText(const RowRanges &ranges);
// Reads that text back; false for anything else (empty included).
bool parseRowRanges(const QString &text, RowRanges *ranges);
// The ranges of the rows for which `in(row)` holds, of rows 0 to count - 1.
template <typename Predicate>
RowRanges rowRangesWhere(int count, Predicate in)
{
    RowRanges ranges;
    for (int row = 0; row < count; ++row) {
        if (!in(row))
            continue;
        if (!ranges.isEmpty() && ranges.last().second == row - 1)
            ranges.last().second = row;
        else
            ranges.append({row, row});
    }
    return ranges;
}

// A number as a record writes it, at full precision (the shortest text that reads back to
// the same double), whole numbers without an exponent: "1000000", "-10", "4915145.13".
QString recordNumber(double value);

// A value as it stands on its line: a line break written \n, a backslash \\ (and a
// carriage return \r, which would end the line for some readers).
QString escapeRecordValue(const QString &value);
QString unescapeRecordValue(const QString &text);

// A point file's record, as read or as it is to be written.
struct MeasurementRecord
{
    struct Setup
    {
        SetupRef setup;
        RowRanges rows;
    };
    struct Opened
    {
        QString file;
        RowRanges rows;
    };

    int version = measurementRecordVersion;
    // The general keys in their order: saved, kestrame, points, x unit, fit, note, and
    // those this version does not know where they stood.
    RecordEntries general;
    QVector<Setup> setups;
    RowRanges typed;
    RowRanges edited;
    QVector<Opened> opened;
    RecordEntries tail; // unknown keys after the row sets

    QString value(const QString &key) const { return recordValue(general, key); }
};

// The record's lines, each "# ...\n", the version line first.
QByteArray recordText(const MeasurementRecord &record);

// Reads a record from the comment lines at a file's top (each without its line end);
// false when they hold none (the file then has no record). Lines that are no "key:
// value" after the version line are not part of the record.
bool parseRecord(const QList<QByteArray> &commentLines, MeasurementRecord *record);

// What the general keys say besides the rows, for a table that is saved.
struct RecordHeader
{
    QDateTime saved;       // UTC
    QString version;       // Kestrame's
    QString fit;           // empty: no current fit
    QString note;          // empty: none
};

// The record of a table whose rows have these origins: the general keys, one setup for
// each setup a row was made under (numbered in the order of their first rows, never one
// that made no row), the typed, edited and opened rows, and the unknown keys the rows'
// records carried, each once.
MeasurementRecord recordFor(const RecordHeader &header, const RowOrigins &origins);

// The origins of a file's rows from its record: each row as the record says, a row it
// does not account for opened from `fileName`. Without a record, every row opened.
RowOrigins originsFrom(const MeasurementRecord *record, int rows, const QString &fileName);

// The SHA-256 of the points' lines as Save writes them, in hex.
QString pointLinesSha256(const QVector<cPoint> &points);

// A point file with its record, as Save writes it: the record, then the points.
bool writeRecordedPoints(QIODevice &device, const MeasurementRecord &record, const QVector<cPoint> &points);
bool writeRecordedPoints(QIODevice &device, const MeasurementRecord &record, const TablePoints &points);

// A point file read whole: its points, and its record when it has one.
struct RecordedPoints
{
    QVector<cPoint> points;
    bool hasRecord = false;
    MeasurementRecord record;
    cSkippedLines skipped;
};

// Reads a point file as Open Data does; false with the reason when it cannot be read.
bool readRecordedPoints(const QString &fileName, RecordedPoints *read, QString *error);

#endif
