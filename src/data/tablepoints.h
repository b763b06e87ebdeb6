#ifndef KESTRAME_TABLEPOINTS_H
#define KESTRAME_TABLEPOINTS_H

#include <QVector>

// The point table's rows as numbers, in row order, each column in an array of its own:
// what the table model keeps, the file writes and the fit takes a snapshot of.
struct TablePoints
{
    QVector<double> x;
    QVector<double> y;
    QVector<double> dy;

    int size() const { return x.size(); }
};

// The points in columns of their own, shared with nothing (a copy of a table's points
// shares them until the table next changes, which then copies every row).
TablePoints ownCopy(const TablePoints &points);

// True when both hold the same rows with bit for bit the same numbers.
bool samePoints(const TablePoints &a, const TablePoints &b);

#endif
