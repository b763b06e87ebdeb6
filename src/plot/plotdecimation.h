#ifndef KESTRAME_PLOTDECIMATION_H
#define KESTRAME_PLOTDECIMATION_H

#include "plot/plotdata.h"

#include <cmath>

// The points worth drawing across `columns` pixel columns spanning keyRange (in log X
// when logKeys): where more points than columns fall inside the range, each column
// keeps only its points with the lowest and the highest value and with the lowest and
// the highest bar end (value -/+ |error|), so that no outlier and no long bar goes
// missing from the picture. Points outside the range, or whose key the axis cannot
// place, are left out then; where no more points than columns fall inside, those
// points are kept, all of them. With no more points than columns in all, every point
// is kept. Either way the result is ordered by key (equal keys in their order in
// `points`, keys that are not numbers last), as a graph wants its data; `points` may
// be in any order.
PlotPoints decimatedPoints(const PlotPoints &points, const QCPRange &keyRange, int columns, bool logKeys);

// One column of doubles as the plot reads it: as it is, or rounded to single
// precision (the point table's columns, drawn as the plot always drew them).
struct PlotColumn
{
    const double *data = nullptr;
    bool single = false;

    double operator[](int i) const { return single ? double(float(data[i])) : data[i]; }
};

// Rows as decimatedPoints reads them, where they are kept: each row's key, value and
// error, and its key's place on the axis (log10 of the key on a log axis; null: worked
// out as needed).
struct PlotRows
{
    PlotColumn keys, values, errors;
    const double *positions = nullptr;
    int size = 0;
};

// A key's place on the axis that the decimation measures columns in.
inline double keyPosition(double key, bool logKeys)
{
    return logKeys ? std::log10(key) : key;
}

// decimatedPoints made over rows taken in as they come: rows added to the end are
// taken in without a look at the ones before. Holds indices into the rows.
class ColumnDecimation
{
public:
    ColumnDecimation() = default;
    ColumnDecimation(const QCPRange &keyRange, int columns, bool logKeys);

    // False when the range cannot be split into columns (empty, reversed, not finite,
    // or not above 0 on a log axis): every row is then kept.
    bool placeable() const { return placeable_; }
    int columns() const { return columns_; }

    // Takes in rows first to last - 1.
    void take(const PlotRows &rows, int first, int last);
    // What decimatedPoints gives for the rows taken in, read from rows, when they are
    // more than the columns (with fewer the caller keeps them all).
    PlotPoints shown(const PlotRows &rows) const;

private:
    struct Extremes
    {
        int lowest = -1, highest = -1, lowestEnd = -1, highestEnd = -1;
        double low = 0, high = 0, lowEnd = 0, highEnd = 0;
    };

    QCPRange range_;
    int columns_ = 1;
    bool logKeys_ = false;
    bool placeable_ = false;
    double lower_ = 0, scale_ = 0;
    QVector<Extremes> extremes_;
    int inside_ = 0;        // rows taken in that lie inside the range
    QVector<int> insideRows_; // those rows while they are no more than the columns
};

// Every row, ordered by key as a graph wants its data (equal keys in row order, keys
// that are not numbers last).
PlotPoints allRows(const PlotRows &rows);

#endif
