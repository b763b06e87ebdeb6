#ifndef KESTRAME_POINTTABLE_H
#define KESTRAME_POINTTABLE_H

#include <QList>
#include <QVector>

#include "data/pointfile.h"

class QStandardItemModel;

// The point table: three numeric columns, one row per point, in order of arrival.
enum PointColumn { ColumnX = 0, ColumnY = 1, ColumnDY = 2, PointColumnCount = 3 };

// Three columns "X", "Y", "dY" and no rows.
void setupPointTable(QStandardItemModel *model);

// Appends one row holding the three values as doubles in the display role.
void appendPoint(QStandardItemModel *model, double x, double y, double dY);

// Removes every row and keeps the three columns with their headers.
void clearPoints(QStandardItemModel *model);

// Removes the given rows (any order, duplicates allowed), highest row first so
// that no removal shifts a row still to be removed.
void removePointRows(QStandardItemModel *model, QList<int> rows);

// The table's rows as numbers, in row order, each column in an array of its own.
struct TablePoints
{
    QVector<double> x;
    QVector<double> y;
    QVector<double> dy;

    int size() const { return x.size(); }
};

// Reads every row: the display role as a double; a missing item, or text that is not
// a number, reads as 0, as everywhere the table is read.
TablePoints tablePoints(const QStandardItemModel *model);

// Inserts the points as rows before `row` (rowCount() appends), in their order.
void insertPoints(QStandardItemModel *model, int row, const QVector<cPoint> &points);

// The values of rows first to first + count - 1, read as doubles.
QVector<cPoint> pointsOf(const QStandardItemModel *model, int first, int count);

#endif
