#ifndef KESTRAME_REFERENCE_H
#define KESTRAME_REFERENCE_H

#include <QString>
#include <QVector>

#include "data/pointfile.h"

// What the points are measured against: a through, a cable, a fixture measured once. A
// point measured while a reference is set is the measured level less the reference's at
// its frequency; the reference's level between its points is interpolated linearly in
// log10 of the frequency (exact at its points) and never extrapolated.
class Reference
{
public:
    // Why `points` cannot be a reference (fewer than two, two at one frequency); empty when
    // they can.
    static QString problem(const QVector<cPoint> &points);
    // Takes `points` (any order) under `name`; false, with *why, when problem() says so.
    bool set(const QVector<cPoint> &points, const QString &name, QString *why);
    // From a point file, read as Open Data reads one; named after the file.
    bool setFromFile(const QString &path, QString *why);
    void clear();

    bool isSet() const { return !sorted.isEmpty(); }
    // The file's name, or "the table (<n> points)".
    QString name() const { return label; }
    // The file it was read from, to be read again at the next start; empty when it was
    // taken from points (then points() are what to keep).
    QString filePath() const { return path; }
    // "Relative to <name>"
    QString relativeText() const;
    // The name a reference taken from the table has.
    static QString tableName(int points);
    // Sorted by frequency.
    const QVector<cPoint> &points() const { return sorted; }
    double lowest() const { return sorted.isEmpty() ? 0.0 : sorted.first().x; }
    double highest() const { return sorted.isEmpty() ? 0.0 : sorted.last().x; }

    bool covers(double hz) const { return isSet() && hz >= lowest() && hz <= highest(); }
    // "<f> is outside the reference (<a> to <b>)"
    QString outsideText(double hz) const;
    // The reference's level and dY at `hz`; false when it lies outside.
    bool levelAt(double hz, double *y, double *dY) const;
    // The measured point less the reference: Y less the reference's level, dY the two
    // combined as √(dY² + dYref²). False, with *why, outside the reference.
    bool relative(const cPoint &measured, cPoint *point, QString *why) const;

private:
    QVector<cPoint> sorted;
    QString label;
    QString path;
};

#endif
