#include "table/pointtable.h"

#include <QStringList>

#include <algorithm>
#include <functional>

PointTableModel::PointTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

int PointTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : points_.size();
}

int PointTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : PointColumnCount;
}

QVector<double> &PointTableModel::column(int column)
{
    return column == ColumnX ? points_.x : column == ColumnY ? points_.y : points_.dy;
}

const QVector<double> &PointTableModel::column(int column) const
{
    return column == ColumnX ? points_.x : column == ColumnY ? points_.y : points_.dy;
}

QVariant PointTableModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)
        || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    return column(index.column()).at(index.row());
}

QVariant PointTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char *const names[PointColumnCount] = {"X", "Y", "dY"};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < PointColumnCount)
        return QString::fromLatin1(names[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags PointTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

bool PointTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)
        || (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    storeCell(index.row(), index.column(), value.toDouble());
    return true;
}

void PointTableModel::storeCell(int row, int column, double value)
{
    this->column(column)[row] = value;
    const QModelIndex cell = index(row, column);
    emit dataChanged(cell, cell, {Qt::DisplayRole, Qt::EditRole});
}

bool PointTableModel::insertRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || row < 0 || row > points_.size() || count < 0)
        return false;
    if (count == 0)
        return true;
    beginInsertRows(QModelIndex(), row, row + count - 1);
    for (QVector<double> *values : {&points_.x, &points_.y, &points_.dy})
        values->insert(row, count, 0.0);
    origins_.insert(row, count, RowOrigin::typed());
    endInsertRows();
    return true;
}

bool PointTableModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || row < 0 || count < 0 || row + count > points_.size())
        return false;
    if (count == 0)
        return true;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    for (QVector<double> *values : {&points_.x, &points_.y, &points_.dy})
        values->remove(row, count);
    origins_.remove(row, count);
    endRemoveRows();
    return true;
}

void PointTableModel::insertPoints(int row, const QVector<cPoint> &points)
{
    insertPoints(row, points, RowOrigins(points.size()));
}

void PointTableModel::insertPoints(int row, const QVector<cPoint> &points, const RowOrigins &origins)
{
    if (points.isEmpty() || row < 0 || row > points_.size() || origins.size() != points.size())
        return;
    const int count = points.size();
    beginInsertRows(QModelIndex(), row, row + count - 1);
    for (QVector<double> *values : {&points_.x, &points_.y, &points_.dy})
        values->insert(row, count, 0.0);
    for (int i = 0; i < count; ++i) {
        points_.x[row + i] = points[i].x;
        points_.y[row + i] = points[i].y;
        points_.dy[row + i] = points[i].dY;
    }
    origins_.insert(row, count, RowOrigin());
    std::copy(origins.cbegin(), origins.cend(), origins_.begin() + row);
    endInsertRows();
}

void setupPointTable(PointTableModel *model)
{
    clearPoints(model);
}

void appendPoint(PointTableModel *model, double x, double y, double dY)
{
    model->insertPoints(model->rowCount(), {{x, y, dY}});
}

void insertPoints(PointTableModel *model, int row, const QVector<cPoint> &points)
{
    model->insertPoints(row, points);
}

void insertPoints(PointTableModel *model, int row, const QVector<cPoint> &points, const RowOrigins &origins)
{
    model->insertPoints(row, points, origins);
}

RowOrigins originsOf(const PointTableModel *model, int first, int count)
{
    return model->origins().mid(first, count);
}

QVector<cPoint> pointsOf(const PointTableModel *model, int first, int count)
{
    const TablePoints &table = model->points();
    QVector<cPoint> points;
    points.reserve(count);
    for (int row = first; row < first + count; ++row)
        points.append({table.x.at(row), table.y.at(row), table.dy.at(row)});
    return points;
}

void clearPoints(PointTableModel *model)
{
    model->removeRows(0, model->rowCount());
}

void removePointRows(PointTableModel *model, QList<int> rows)
{
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int row : rows)
        model->removeRows(row, 1);
}

TablePoints tablePoints(const PointTableModel *model)
{
    return model ? model->points() : TablePoints();
}
