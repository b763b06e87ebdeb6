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

void appendPoint(QStandardItemModel *model, double x, double y, double dY)
{
    QList<QStandardItem *> row;
    for (double value : {x, y, dY}) {
        auto *item = new QStandardItem;
        item->setData(value, Qt::DisplayRole);
        row.append(item);
    }
    model->appendRow(row);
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
    const auto cell = [model](int row, int column) {
        const QStandardItem *item = model->item(row, column);
        return item ? item->data(Qt::DisplayRole).toDouble() : 0.0;
    };
    for (int row = 0; row < rows; ++row) {
        points.x[row] = cell(row, ColumnX);
        points.y[row] = cell(row, ColumnY);
        points.dy[row] = cell(row, ColumnDY);
    }
    return points;
}
