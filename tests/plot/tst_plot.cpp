#include <QtTest>

#include <QTemporaryDir>

#include "plot/plotdata.h"
#include "plot/plotexport.h"
#include "plot/pointplot.h"

class tst_Plot : public QObject
{
    Q_OBJECT

private slots:
    void valuesAtSinglePrecision();
};

void tst_Plot::valuesAtSinglePrecision()
{
    const struct { double x, y, dy; } rows[] = {{70123456.0, 0.1, 1e-300}};
    QStandardItemModel model(0, 3);
    for (const auto &r : rows) {
        QList<QStandardItem *> items;
        for (double v : {r.x, r.y, r.dy}) {
            items << new QStandardItem;
            items.last()->setData(v, Qt::DisplayRole);
        }
        model.appendRow(items);
    }
    model.appendRow({new QStandardItem("junk"), new QStandardItem("2"), new QStandardItem("")});
    const PlotPoints p = plotPoints(&model);
    QCOMPARE(p.keys, QVector<double>({0.0, double(70123456.0f)}));
    QCOMPARE(p.values, QVector<double>({2.0, double(0.1f)}));
    QCOMPARE(p.errors, QVector<double>({0.0, 0.0}));
}

QTEST_MAIN(tst_Plot)
#include "tst_plot.moc"
