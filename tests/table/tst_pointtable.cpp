// The point table's model: cells as doubles, what its readers get from it, and the
// helpers that change its rows.

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <cstring>

#include "table/pointtable.h"

namespace {

PointTableModel *tableOf(const QVector<double> &values, QObject *parent)
{
    auto *model = new PointTableModel(parent);
    for (int i = 0; i + 2 < values.size(); i += 3)
        appendPoint(model, values[i], values[i + 1], values[i + 2]);
    return model;
}

} // namespace

class tst_PointTable : public QObject
{
    Q_OBJECT

private slots:
    void tableCellsAsPoints();
    void tableModelHoldsDoubles();
};

// What the fit, the plot and the writer get from the table: doubles, with a cell that
// is emptied, new, or given text that is not a number read as 0.
void tst_PointTable::tableCellsAsPoints()
{
    QObject owner;
    PointTableModel *model = tableOf({1e6, -30.5, 0.25, 2e6, -31.0, 0.5}, &owner);
    QVERIFY(model->setData(model->index(1, 2), QStringLiteral("n/a")));
    QVERIFY(model->setData(model->index(0, 1), QVariant()));
    QVERIFY(model->insertRows(model->rowCount(), 1));
    QVERIFY(model->setData(model->index(2, 0), QStringLiteral("3e6")));
    const TablePoints points = tablePoints(model);
    QCOMPARE(points.x, QVector<double>({1e6, 2e6, 3e6}));
    QCOMPARE(points.y, QVector<double>({0.0, -31.0, 0.0}));
    QCOMPARE(points.dy, QVector<double>({0.25, 0.0, 0.0}));
    QCOMPARE(tablePoints(nullptr).size(), 0);
}

// The table's model: headers, cells as doubles bit for bit (a value one ulp away from
// the old one is a change), many points put in with one insertion, rows removed.
void tst_PointTable::tableModelHoldsDoubles()
{
    PointTableModel model;
    QCOMPARE(model.columnCount(), 3);
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("X"));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Y"));
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("dY"));
    QVERIFY(model.flags(model.index(0, 0)) == Qt::NoItemFlags); // no rows yet

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QVector<cPoint> points;
    for (int i = 0; i < 1000; ++i)
        points.append({1e6 + i, -30.0 - i, 0.01 * i});
    insertPoints(&model, 0, points);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(model.rowCount(), 1000);
    insertPoints(&model, 1, {{5.0, 6.0, 7.0}});
    QCOMPARE(pointsOf(&model, 0, 3)[1].y, 6.0);
    QCOMPARE(model.index(2, 0).data().toDouble(), 1e6 + 1);
    QCOMPARE(model.index(2, 0).data(Qt::EditRole).userType(), int(QMetaType::Double));
    QVERIFY(model.flags(model.index(2, 1)) & Qt::ItemIsEditable);

    const double next = std::nextafter(0.1, 1.0);
    QVERIFY(model.setData(model.index(0, 2), 0.1));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.storeCell(0, 2, next);
    QCOMPARE(changed.count(), 1);
    QVERIFY(std::memcmp(&model.points().dy[0], &next, sizeof next) == 0);

    removePointRows(&model, {3, 0, 3, 1});
    QCOMPARE(model.rowCount(), 998);
    QCOMPARE(model.index(0, 0).data().toDouble(), 1e6 + 1);
    QVERIFY(!model.removeRows(990, 20)); // past the end: nothing goes
    QCOMPARE(model.rowCount(), 998);
    clearPoints(&model);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 3);
}

QTEST_GUILESS_MAIN(tst_PointTable)
#include "tst_pointtable.moc"
