#ifndef KESTRAME_POINTTABLE_H
#define KESTRAME_POINTTABLE_H

#include <QAbstractTableModel>
#include <QList>
#include <QVector>

#include "data/measurementrecord.h"
#include "data/pointfile.h"
#include "data/tablepoints.h"

// The point table: three numeric columns, one row per point, in order of arrival.
enum PointColumn { ColumnX = 0, ColumnY = 1, ColumnDY = 2, PointColumnCount = 3 };

// The point table's model: the three columns kept as arrays of doubles. A million
// rows as QStandardItems took seconds to create and to delete, and every reader of
// the table had to take each number out of a QVariant again.
class PointTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit PointTableModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    // The display and edit roles give the cell as a double.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Takes the value as a number; anything else reads as 0, as the table always read it.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    // New rows hold zeros.
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

    // The points as rows before `row` (rowCount() appends), announced as one insertion;
    // without origins, each row is typed.
    void insertPoints(int row, const QVector<cPoint> &points);
    void insertPoints(int row, const QVector<cPoint> &points, const RowOrigins &origins);
    // Sets the cell as is, bit for bit, with no more said than dataChanged.
    void storeCell(int row, int column, double value);

    // Every row's numbers, without a copy.
    const TablePoints &points() const { return points_; }
    // How each row was made, in row order. Changing it says nothing: the cells stay.
    const RowOrigins &origins() const { return origins_; }
    void setOrigin(int row, const RowOrigin &origin) { origins_[row] = origin; }

private:
    QVector<double> &column(int column);
    const QVector<double> &column(int column) const;

    TablePoints points_;
    RowOrigins origins_;
};

// No rows (the three columns and their headers stay).
void setupPointTable(PointTableModel *model);

// Appends one row.
void appendPoint(PointTableModel *model, double x, double y, double dY);

// Removes every row and keeps the three columns with their headers.
void clearPoints(PointTableModel *model);

// Removes the given rows (any order, duplicates allowed), highest row first so
// that no removal shifts a row still to be removed.
void removePointRows(PointTableModel *model, QList<int> rows);

// Every row, copied; an absent model has none.
TablePoints tablePoints(const PointTableModel *model);

// Inserts the points as rows before `row` (rowCount() appends), in their order.
void insertPoints(PointTableModel *model, int row, const QVector<cPoint> &points);

// The same, each row with its origin.
void insertPoints(PointTableModel *model, int row, const QVector<cPoint> &points, const RowOrigins &origins);

// The origins of rows first to first + count - 1.
RowOrigins originsOf(const PointTableModel *model, int first, int count);

// The values of rows first to first + count - 1.
QVector<cPoint> pointsOf(const PointTableModel *model, int first, int count);

#endif
