#ifndef KESTRAME_PLOTDATA_H
#define KESTRAME_PLOTDATA_H

#include <QVector>

class QStandardItemModel;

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
PlotPoints plotPoints(const QStandardItemModel *model);

#endif
