#include "data/pointtable.h"

#include <QStandardItemModel>
#include <QStringList>

#include <algorithm>
#include <functional>

void setupPointTable(QStandardItemModel *model)
{
    model->setColumnCount(PointColumnCount);
    model->setRowCount(0);
    model->setHorizontalHeaderLabels({QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("dY")});
}

namespace {

QList<QStandardItem *> pointItems(double x, double y, double dY)
{
    QList<QStandardItem *> row;
    for (double value : {x, y, dY}) {
        auto *item = new QStandardItem;
        item->setData(value, Qt::DisplayRole);
        row.append(item);
    }
    return row;
}

} // namespace

void appendPoint(QStandardItemModel *model, double x, double y, double dY)
{
    model->appendRow(pointItems(x, y, dY));
}

void insertPoints(QStandardItemModel *model, int row, const QVector<cPoint> &points)
{
    if (points.isEmpty())
        return;
    // One insertion for all the rows: a row at a time, the views relayout for each
    // (a batch of 2048 rows held the window up to 190 ms). The cells of the new rows
    // are then filled with the model's signals held: each setItem() would announce a
    // change of the whole layout. One dataChanged() says it all at the end.
    model->insertRows(row, points.size());
    const bool blocked = model->blockSignals(true);
    for (int i = 0; i < points.size(); ++i) {
        const QList<QStandardItem *> items = pointItems(points[i].x, points[i].y, points[i].dY);
        for (int column = 0; column < PointColumnCount; ++column)
            model->setItem(row + i, column, items[column]);
    }
    model->blockSignals(blocked);
    emit model->dataChanged(model->index(row, 0), model->index(row + points.size() - 1, PointColumnCount - 1));
}

namespace {

// The one reading of a cell as a number: a missing item, or text that is not a
// number, reads as 0.
double cellNumber(const QStandardItemModel *model, int row, int column)
{
    const QStandardItem *item = model->item(row, column);
    return item ? item->data(Qt::DisplayRole).toDouble() : 0.0;
}

} // namespace

QVector<cPoint> pointsOf(const QStandardItemModel *model, int first, int count)
{
    QVector<cPoint> points;
    points.reserve(count);
    for (int row = first; row < first + count; ++row)
        points.append({cellNumber(model, row, ColumnX), cellNumber(model, row, ColumnY),
                       cellNumber(model, row, ColumnDY)});
    return points;
}

void clearPoints(QStandardItemModel *model)
{
    // QStandardItemModel::clear() would also drop the columns and their headers.
    model->removeRows(0, model->rowCount());
}

void removePointRows(QStandardItemModel *model, QList<int> rows)
{
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int row : rows)
        model->removeRows(row, 1);
}

TablePoints tablePoints(const QStandardItemModel *model)
{
    TablePoints points;
    if (!model)
        return points;
    const int rows = model->rowCount();
    points.x.resize(rows);
    points.y.resize(rows);
    points.dy.resize(rows);
    for (int row = 0; row < rows; ++row) {
        points.x[row] = cellNumber(model, row, ColumnX);
        points.y[row] = cellNumber(model, row, ColumnY);
        points.dy[row] = cellNumber(model, row, ColumnDY);
    }
    return points;
}
