#include <QtTest>

#include <QTemporaryDir>

#include "plot/plotdata.h"
#include "plot/plotexport.h"
#include "plot/pointplot.h"
#include "app/mainwindow.h"
#include "support/windowui.h"
#include "support/modaldriver.h"

class tst_WindowPlot : public QObject
{
    Q_OBJECT

private slots:
    void setup();
    void errorBarsFollowTheirPoints();
    void updateLeavesFitCurve();
    void emptyTableKeepsRanges();
    void editInPlaceWaitsForUpdate();
    void exportPlot_data();
    void exportPlot();
};

void tst_WindowPlot::setup()
{
    MainWindow w;
    QCustomPlot *plot = WindowUi(w)->wPlot;
    QCOMPARE(plot->graphCount(), 2);
    QCOMPARE(plot->xAxis->scaleType(), QCPAxis::stLogarithmic);
    QCOMPARE(plot->yAxis->scaleType(), QCPAxis::stLinear);
    QVERIFY(!plot->legend->visible());
    QCOMPARE(int(plot->interactions()), 0);

    QCPGraph *points = plot->graph(0);
    QCOMPARE(points->lineStyle(), QCPGraph::lsNone);
    QCOMPARE(points->pen().color(), QColor(Qt::blue));
    QCOMPARE(points->scatterStyle().shape(), QCPScatterStyle::ssDiamond);
    QCOMPARE(points->scatterStyle().size(), 5.0);
    QCOMPARE(points->scatterStyle().pen().color(), QColor(Qt::blue));
    QCOMPARE(points->scatterStyle().brush().color(), QColor(Qt::white));
    QCPErrorBars *bars = pointErrorBars(plot);
    QVERIFY(bars);
    QCOMPARE(bars->errorType(), QCPErrorBars::etValueError);
    QCOMPARE(bars->pen().color(), QColor(Qt::black));

    QCPGraph *fit = plot->graph(1);
    QCOMPARE(fit->lineStyle(), QCPGraph::lsLine);
    QCOMPARE(fit->pen().color(), QColor(Qt::red));
    QCOMPARE(fit->scatterStyle().shape(), QCPScatterStyle::ssNone);
}

void tst_WindowPlot::errorBarsFollowTheirPoints()
{
    // Rows out of key order, with a repeated key: the graph sorts by key, and each
    // point's own dY must stay on its bar.
    MainWindow w;
    addPoint(w, 300, -3, 0.3);
    addPoint(w, 10, -1, 0.1);
    addPoint(w, 100, -2, 0.2);
    addPoint(w, 10, -4, 0.4);
    WindowUi(w)->actionUpdateGraph->trigger();

    QCustomPlot *plot = WindowUi(w)->wPlot;
    QCPGraph *points = plot->graph(0);
    QCPErrorBars *bars = pointErrorBars(plot);
    QCOMPARE(points->dataCount(), 4);
    QCOMPARE(bars->dataCount(), 4);
    const struct { double key, value, error; } expected[] = {
        {10, -1, 0.1f}, {10, -4, 0.4f}, {100, -2, 0.2f}, {300, -3, 0.3f}};
    for (int i = 0; i < 4; ++i) {
        const QCPGraphData *d = points->data()->at(i);
        QCOMPARE(d->key, expected[i].key);
        QCOMPARE(d->value, expected[i].value);
        const QCPErrorBarsData e = bars->data()->at(i);
        QCOMPARE(e.errorMinus, expected[i].error);
        QCOMPARE(e.errorPlus, expected[i].error);
    }
    // The axes take in the points with their error bars.
    QCOMPARE(plot->yAxis->range().lower, -4.0 - double(0.4f));
    QCOMPARE(plot->yAxis->range().upper, -1.0 + double(0.1f));
}

void tst_WindowPlot::updateLeavesFitCurve()
{
    MainWindow w;
    QCustomPlot *plot = WindowUi(w)->wPlot;
    plot->graph(1)->setData({1, 1000}, {5, 7});
    addPoint(w, 10, 1, 0.5);
    WindowUi(w)->actionUpdateGraph->trigger();
    QCOMPARE(plot->graph(1)->dataCount(), 2);
    QCOMPARE(plot->xAxis->range().lower, 1.0);
    QCOMPARE(plot->xAxis->range().upper, 1000.0);

    // After Clear the curve stays, and the axes fit it alone.
    WindowUi(w)->actionClear->trigger();
    QCOMPARE(plot->graph(0)->dataCount(), 0);
    QCOMPARE(plot->graph(1)->dataCount(), 2);
    QCOMPARE(plot->yAxis->range().lower, 5.0);
    QCOMPARE(plot->yAxis->range().upper, 7.0);
}

void tst_WindowPlot::emptyTableKeepsRanges()
{
    MainWindow w;
    QCustomPlot *plot = WindowUi(w)->wPlot;
    addPoint(w, 10, 1, 0);
    addPoint(w, 100, 3, 0);
    WindowUi(w)->actionUpdateGraph->trigger();
    const QCPRange x = plot->xAxis->range(), y = plot->yAxis->range();
    WindowUi(w)->actionClear->trigger();
    QCOMPARE(plot->xAxis->range(), x);
    QCOMPARE(plot->yAxis->range(), y);
}

void tst_WindowPlot::editInPlaceWaitsForUpdate()
{
    MainWindow w;
    addPoint(w, 10, 1, 0);
    WindowUi(w)->actionUpdateGraph->trigger();
    windowModel(w)->setData(windowModel(w)->index(0, 1), 9.0);
    QCPGraph *points = WindowUi(w)->wPlot->graph(0);
    QCOMPARE(points->data()->at(0)->value, 1.0);
    WindowUi(w)->actionUpdateGraph->trigger();
    QCOMPARE(points->data()->at(0)->value, 9.0);
}

void tst_WindowPlot::exportPlot_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QByteArray>("magic");
    QTest::newRow("png") << "plot.png" << true << QByteArray("\x89PNG");
    QTest::newRow("PDF upper case") << "plot.PDF" << true << QByteArray("%PDF");
    QTest::newRow("unknown type") << "plot.txt" << false << QByteArray();
    QTest::newRow("missing folder") << "no/such/folder/plot.png" << false << QByteArray();
}

void tst_WindowPlot::exportPlot()
{
    QFETCH(QString, name);
    QFETCH(bool, written);
    QFETCH(QByteArray, magic);
    MainWindow w;
    addPoint(w, 10, 1, 0.5);
    addPoint(w, 100, 2, 0.5);
    WindowUi(w)->actionUpdateGraph->trigger();
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QString error;
    QCOMPARE(::exportPlot(WindowUi(w)->wPlot, path, QSize(320, 200), &error), written);
    QCOMPARE(error.isEmpty(), written);
    QFile file(path);
    QCOMPARE(file.open(QIODevice::ReadOnly), written);
    if (written) {
        QVERIFY(file.read(magic.size()) == magic);
        if (name.endsWith(".png"))
            QCOMPARE(QImage(path).size(), QSize(320, 200));
    }
}

QTEST_MAIN(tst_WindowPlot)
#include "tst_window_plot.moc"
