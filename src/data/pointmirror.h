#ifndef KESTRAME_POINTMIRROR_H
#define KESTRAME_POINTMIRROR_H

#include <QObject>

#include "data/pointtable.h"

class QAbstractItemModel;

// The point table's numbers kept beside its model, row for row, as the model's signals
// say it changes (rows inserted or removed, cells set; anything else, a reset or a new
// layout, has it read anew when next asked): whatever changes the table, and however,
// the numbers are at hand without reading every cell again. Cells read as tablePoints
// reads them.
class PointMirror : public QObject
{
    Q_OBJECT

public:
    explicit PointMirror(QAbstractItemModel *model, QObject *parent = nullptr);

    const TablePoints &points();

private:
    void readAll();
    void invalidate();
    void read(int first, int last);
    void inserted(int first, int last);
    void removed(int first, int last);

    QAbstractItemModel *model_;
    TablePoints points_;
    bool stale_ = false; // read anew before the next use
};

// True when both hold the same rows with bit for bit the same numbers.
bool samePoints(const TablePoints &a, const TablePoints &b);

#endif
