/*
 * Keeps three columns of doubles in step with an item model through its signals. Row inserts,
 * removals and cell changes patch the arrays at once; other structural changes only set a stale
 * flag, and the next call to points() rereads the table. While the flag is set the patching
 * methods do nothing, since that reread covers their rows too.
 */
#include "data/pointmirror.h"

#include <QAbstractItemModel>

#include <cstring>

PointMirror::PointMirror(QAbstractItemModel *model, QObject *parent)
    : QObject(parent),
      model_(model)
{
    // Only top-level rows are mirrored; changes under a valid parent are ignored.
    const auto top = [](const QModelIndex &parent) { return !parent.isValid(); };
    connect(model, &QAbstractItemModel::rowsInserted, this, [=](const QModelIndex &parent, int first, int last) {
        if (top(parent))
            inserted(first, last);
    });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [=](const QModelIndex &parent, int first, int last) {
        if (top(parent))
            removed(first, last);
    });
    connect(model, &QAbstractItemModel::dataChanged, this, [=](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
        if (top(topLeft.parent()))
            read(topLeft.row(), bottomRight.row());
    });
    // QStandardItemModel::setItem() says layoutChanged for every item it puts in place:
    // a table filled so is read once, when next used.
    connect(model, &QAbstractItemModel::modelReset, this, &PointMirror::invalidate);
    connect(model, &QAbstractItemModel::columnsInserted, this, &PointMirror::invalidate);
    connect(model, &QAbstractItemModel::columnsRemoved, this, &PointMirror::invalidate);
    connect(model, &QAbstractItemModel::layoutChanged, this, &PointMirror::invalidate);
    connect(model, &QAbstractItemModel::rowsMoved, this, &PointMirror::invalidate);
    readAll();
}

const TablePoints &PointMirror::points()
{
    if (stale_)
        readAll();
    return points_;
}

void PointMirror::invalidate()
{
    stale_ = true;
}

void PointMirror::readAll()
{
    // Cleared before read(), which returns at once while the flag is set.
    stale_ = false;
    const int rows = model_->rowCount();
    points_.x.resize(rows);
    points_.y.resize(rows);
    points_.dy.resize(rows);
    read(0, rows - 1);
}

void PointMirror::read(int first, int last)
{
    if (stale_)
        return; // all of it is read when next used
    // Clamped to the rows held; an empty table gives last = -1 and the loop does not run.
    last = qMin(last, points_.size() - 1);
    // Indexed by column number, so the order here must match the column constants.
    QVector<double> *columns[] = {&points_.x, &points_.y, &points_.dy};
    for (int row = qMax(first, 0); row <= last; ++row)
        for (int column = ColumnX; column < PointColumnCount; ++column)
            (*columns[column])[row] = model_->index(row, column).data(Qt::DisplayRole).toDouble();
}

void PointMirror::inserted(int first, int last)
{
    if (stale_)
        return;
    // Both ends are inclusive: first 2 and last 4 make 3 rows. The zeros shift later rows down
    // before read() fills the gap.
    const int count = last - first + 1;
    points_.x.insert(first, count, 0.0);
    points_.y.insert(first, count, 0.0);
    points_.dy.insert(first, count, 0.0);
    read(first, last);
}

void PointMirror::removed(int first, int last)
{
    if (stale_)
        return;
    const int count = last - first + 1;
    points_.x.remove(first, count);
    points_.y.remove(first, count);
    points_.dy.remove(first, count);
}

bool samePoints(const TablePoints &a, const TablePoints &b)
{
    const auto same = [](const QVector<double> &u, const QVector<double> &v) {
        // Comparing bytes makes a NaN equal to one with the same bits, while 0.0 and -0.0 differ.
        // Empty vectors skip memcmp, whose pointers must be valid even for zero bytes.
        return u.size() == v.size()
               && (u.isEmpty() || std::memcmp(u.constData(), v.constData(), u.size() * sizeof(double)) == 0);
    };
    return same(a.x, b.x) && same(a.y, b.y) && same(a.dy, b.dy);
}
