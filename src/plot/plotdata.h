#ifndef KESTRAME_PLOTDATA_H
#define KESTRAME_PLOTDATA_H

#include <QVector>

#include <functional>

#include <qcustomplot.h>

class PointTableModel;

// Graph 0's data: the points ordered by key (equal keys keep their table order,
// keys that are not numbers go last), each row's dY travelling with its own point
// so the error bars, which the plot matches to points by index, stay right.
struct PlotPoints
{
    QVector<double> keys;
    QVector<double> values;
    QVector<double> errors;
};

// Reads every row of the point table at single precision, as the plot shows it.
PlotPoints plotPoints(const PointTableModel *model);

// The ranges that show the points with their error bars and a margin of 5 % of the
// span on every side (of the span of log X on the log axis), so that no point sits on
// the frame. Points whose X is not positive and finite, which the log axis cannot
// place, are left out, and so are values that are not finite. One X alone gets the
// decade around it; one level alone (no spread) the 2 dB around it. has* is false
// where nothing is left to show: the caller then keeps that axis's range.
struct PlotRanges
{
    bool hasX = false;
    bool hasY = false;
    QCPRange x;
    QCPRange y;
};
PlotRanges plotRanges(const PlotPoints &points);

// The same extent taken in point by point: plotRanges of the points taken so far.
class PointExtent
{
public:
    void take(double key, double value, double error);
    PlotRanges ranges() const;

private:
    bool hasX = false, hasY = false;
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
};

// A range centred on 0 that shows each value with its error bar (residuals).
QCPRange symmetricRange(const PlotPoints &points);
// The same from the points' largest reach, the largest symmetricReach of them.
QCPRange symmetricRange(double reach);
// How far from 0 one point's bar reaches (0 for a point the axes cannot place).
double symmetricReach(double key, double value, double error);

// The points with each value replaced by its distance from the model, y - level(x)
// (a fit's residuals); keys and errors are kept.
PlotPoints residualPoints(const PlotPoints &points, const std::function<double(double)> &level);

// `count` keys from range.lower to range.upper (both ends exact), evenly spaced in
// log X. A range that does not lie above 0 gets the three decades below its upper end.
QVector<double> logSpacedKeys(const QCPRange &range, int count);

#endif
