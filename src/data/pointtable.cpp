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
    for (const cPoint &point : points)
        model->insertRow(row++, pointItems(point.x, point.y, point.dY));
}

QVector<cPoint> pointsOf(const QStandardItemModel *model, int first, int count)
{
    QVector<cPoint> points;
    points.reserve(count);
    for (int row = first; row < first + count; ++row)
        points.append({model->index(row, ColumnX).data(Qt::DisplayRole).toDouble(),
                       model->index(row, ColumnY).data(Qt::DisplayRole).toDouble(),
                       model->index(row, ColumnDY).data(Qt::DisplayRole).toDouble()});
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
