#include <QtTest>

#include <QClipboard>
#include <QTemporaryDir>

#include <cmath>

#include "table/pointtable.h"
#include "plot/plotdata.h"
#include "plot/plotexport.h"
#include "plot/pointplot.h"
#include "app/mainwindow.h"
#include "support/windowui.h"
#include "support/modaldriver.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>

class tst_WindowPlot : public QObject
{
    Q_OBJECT

private slots:
    void setup();
    void errorBarsFollowTheirPoints();
    void updateLeavesFitCurve();
    void emptyTableKeepsRanges();
    void editInPlaceRedraws();
    void changesKeepTheUsersZoom();
    void rightClickOnManyPoints();
    void exportNamesAndTitle_data();
    void exportNamesAndTitle();
    void exportPlot_data();
    void exportPlot();
    void exportDialogOffersSvg();
    void copyPlot();
};

void tst_WindowPlot::setup()
{
    MainWindow w;
    QCustomPlot *plot = WindowUi(w)->wPlot;
    // Two graphs on the main axes; the residual strip has its own below.
    QCOMPARE(plot->axisRect()->graphs(), QList<QCPGraph *>({plot->graph(0), plot->graph(1)}));
    QCOMPARE(plot->xAxis->scaleType(), QCPAxis::stLogarithmic);
    QCOMPARE(plot->yAxis->scaleType(), QCPAxis::stLinear);
    QVERIFY(!plot->legend->visible());
    QCOMPARE(plot->interactions(), QCP::iRangeZoom | QCP::iRangeDrag);
    QCOMPARE(plot->xAxis->label(), QString("Frequency"));
    QCOMPARE(plot->yAxis->label(), QString("Level (dB)"));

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
    // The axes take in the points with their error bars, and a margin beyond them.
    const double low = -4.0 - double(0.4f), high = -1.0 + double(0.1f);
    const double margin = 0.03 * (high - low);
    QVERIFY(plot->yAxis->range().lower <= low - margin);
    QVERIFY(plot->yAxis->range().upper >= high + margin);
    const double logMargin = 0.03 * std::log10(300.0 / 10.0);
    QVERIFY(std::log10(plot->xAxis->range().lower) <= 1.0 - logMargin);
    QVERIFY(std::log10(plot->xAxis->range().upper) >= std::log10(300.0) + logMargin);
}

void tst_WindowPlot::updateLeavesFitCurve()
{
    MainWindow w;
    QCustomPlot *plot = WindowUi(w)->wPlot;
    // A roll-off, which the default method fits at once (a rising line keeps its descent
    // going for a minute).
    addPoint(w, 1e6, -30, 0.5);
    addPoint(w, 2e7, -42, 0.5);
    addPoint(w, 5e6, -33, 0.5);
    WindowUi(w)->pbCalculate->click();
    QVERIFY(w.lastFit());
    WindowUi(w)->actionUpdateGraph->trigger();
    QCOMPARE(plot->graph(1)->dataCount(), PointPlot::kCurveSamples);
    // The ranges come from the points alone, never from the curve.
    const PlotRanges expected = plotRanges(plotPoints(windowModel(w)));
    QCOMPARE(plot->xAxis->range(), expected.x);
    QCOMPARE(plot->yAxis->range(), expected.y);
    QVERIFY(plot->xAxis->range().lower > 1e5 && plot->xAxis->range().upper < 1e8);

    // After Clear the fit has no table left: its curve goes; the ranges stay.
    WindowUi(w)->actionClear->trigger();
    QCOMPARE(plot->graph(0)->dataCount(), 0);
    QCOMPARE(plot->graph(1)->dataCount(), 0);
    QVERIFY(!w.lastFit());
    QCOMPARE(plot->xAxis->range(), expected.x);
    QCOMPARE(plot->yAxis->range(), expected.y);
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

// Every change redraws the points at once, an edit in place too, and its undo.
void tst_WindowPlot::editInPlaceRedraws()
{
    MainWindow w;
    addPoint(w, 10, 1, 0);
    QCPGraph *points = WindowUi(w)->wPlot->graph(0);
    QCOMPARE(points->dataCount(), 1);
    windowModel(w)->setData(windowModel(w)->index(0, 1), 9.0);
    QCOMPARE(points->data()->at(0)->value, 9.0);
    windowModel(w)->setData(windowModel(w)->index(0, 0), 30.0);
    QCOMPARE(points->data()->at(0)->key, 30.0);
    WindowUi(w).child<QAction>("actionUndo")->trigger();
    QCOMPARE(points->data()->at(0)->key, 10.0);
    // Update Graph does the same and changes nothing more.
    WindowUi(w)->actionUpdateGraph->trigger();
    QCOMPARE(points->data()->at(0)->value, 9.0);
    QCOMPARE(points->dataCount(), 1);
}

// Without a zoom, the view follows the points: a new one far out comes into view. Once
// the user zooms, neither a new point nor an edit moves the view; Update Graph shows all
// points again, and so does a file opened.
void tst_WindowPlot::changesKeepTheUsersZoom()
{
    MainWindow w;
    w.resize(1000, 700);
    for (double x : {1e5, 1e6, 1e7})
        addPoint(w, x, -10 * std::log10(x), 0.5);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCustomPlot *plot = WindowUi(w)->wPlot;
    const auto ranges = [plot] { return QVector<QCPRange>{plot->xAxis->range(), plot->yAxis->range()}; };
    const auto whole = [&w] {
        const PlotRanges r = plotRanges(plotPoints(windowModel(w)));
        return QVector<QCPRange>{r.x, r.y};
    };
    const auto zoomIn = [plot] {
        const QPoint at = plot->axisRect()->center();
        QWheelEvent wheel(at, plot->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(plot, &wheel);
    };

    addPoint(w, 1e8, -80, 0.5);
    QCOMPARE(ranges(), whole());
    QVERIFY(plot->xAxis->range().contains(1e8));

    zoomIn();
    const QVector<QCPRange> zoomed = ranges();
    QVERIFY(zoomed != whole());
    addPoint(w, 1e9, -90, 0.5);
    QCOMPARE(ranges(), zoomed);
    QCOMPARE(plot->graph(0)->dataCount(), 5); // drawn, out of view
    windowModel(w)->setData(windowModel(w)->index(0, 1), -200.0);
    QCOMPARE(ranges(), zoomed);

    WindowUi(w)->actionUpdateGraph->trigger();
    QCOMPARE(ranges(), whole());
    addPoint(w, 1e10, -100, 0.5);
    QCOMPARE(ranges(), whole());

    zoomIn();
    QVERIFY(ranges() != whole());
    openLines(w, "1e3\t-5\t0.5\n2e11\t-300\t0.5\n");
    QCOMPARE(windowModel(w)->rowCount(), 8);
    QCOMPARE(ranges(), whole());
}

// A right-click on 100,000 points opens the plot's menu; no plottable holds, and so
// none goes through, every point to find out whether it was hit.
void tst_WindowPlot::rightClickOnManyPoints()
{
    MainWindow w;
    w.resize(1366, 740);
    PointTableModel *model = windowModel(w);
    const int n = 100000;
    QVector<cPoint> points;
    for (int row = 0; row < n; ++row)
        points.append({1e3 + row, -double(row % 50), 0.5});
    insertPoints(model, 0, points);
    WindowUi(w)->actionUpdateGraph->trigger();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCustomPlot *plot = WindowUi(w)->wPlot;
    auto *menu = WindowUi(w).child<QMenu>("plotMenu");

    const int asked = pointHitTestsAnswered();
    const QPoint centre = plot->axisRect()->center();
    QTest::mouseClick(plot, Qt::RightButton, Qt::NoModifier, centre);
    QContextMenuEvent context(QContextMenuEvent::Mouse, centre, plot->mapToGlobal(centre));
    QApplication::sendEvent(plot, &context);
    QTRY_VERIFY(menu->isVisible());
    menu->hide();
    QVERIFY(pointHitTestsAnswered() > asked);
    int overAllPoints = 0;
    for (int i = 0; i < plot->plottableCount(); ++i)
        if (QCPPlottableInterface1D *data = plot->plottable(i)->interface1D())
            overAllPoints += data->dataCount() >= n;
    QCOMPARE(overAllPoints, 0);
    QVERIFY(plot->graph(0)->dataCount() > 0);
}

void tst_WindowPlot::exportNamesAndTitle_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QByteArray>("magic");
    QTest::newRow("PNG filter") << "PNG image (*.png)" << "band" << "band.png" << QByteArray("\x89PNG");
    QTest::newRow("SVG filter") << "Svg image (*.svg)" << "band" << "band.svg" << QByteArray("<?xml");
    QTest::newRow("own suffix kept") << "PNG image (*.png)" << "band.pdf" << "band.pdf" << QByteArray("%PDF");
}

// Export Plot: the filter's suffix where the name has none, a title naming the file
// and the current fit, and the name in the status bar.
void tst_WindowPlot::exportNamesAndTitle()
{
    QFETCH(QString, filter);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(QByteArray, magic);
    MainWindow w;
    for (double x : {1e5, 1e6, 3e6, 1e7, 3e7})
        addPoint(w, x, -30 - 10 * std::log10(1 + x * x / 25e12), 0.1);
    WindowUi(w)->cbCalculationType->setCurrentIndex(
        WindowUi(w)->cbCalculationType->findData(QStringLiteral("lm")));
    WindowUi(w)->pbCalculate->click();
    QVERIFY(w.lastFit());
    QTemporaryDir dir;
    const QString path = dir.filePath(typed);
    ModalDriver driver;
    driver.run([&] { w.findChild<QAction *>("actionExportPlot")->trigger(); },
               {[&](QWidget *modal) {
                   auto *dialog = qobject_cast<QFileDialog *>(modal);
                   QVERIFY(dialog);
                   dialog->selectNameFilter(filter);
                   dialog->selectFile(path);
                   if (auto *name = dialog->findChild<QLineEdit *>("fileNameEdit"))
                       name->setText(path);
                   static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
               }});
    QCOMPARE(driver.unexpected, 0);
    const QString file = dir.filePath(written);
    QCOMPARE(statusText(w), QString("Plot exported to %1").arg(QDir::toNativeSeparators(file)));
    QFile out(file);
    QVERIFY(out.open(QIODevice::ReadOnly));
    QVERIFY(out.read(magic.size()) == magic);
    if (written.endsWith(".svg"))
        QVERIFY(QString::fromUtf8(out.readAll()).contains("Unsaved measurement"));

    // The title: the file's name or "Unsaved measurement", and the fit with its units.
    const QString svg = dir.filePath("title.svg");
    w.setWindowFilePath(QStringLiteral("/somewhere/band.txt"));
    driver.run([&] { w.findChild<QAction *>("actionExportPlot")->trigger(); },
               {ModalDriver::chooseFile(svg)});
    QFile titled(svg);
    QVERIFY(titled.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(titled.readAll());
    QVERIFY(text.contains("band.txt"));
    QVERIFY2(text.contains(" dB") && text.contains("Hz") && text.contains(QString::fromUtf8("\u00b1")),
             "the fit's parameters with their units");
}

void tst_WindowPlot::exportPlot_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QByteArray>("magic");
    QTest::newRow("png") << "plot.png" << true << QByteArray("\x89PNG");
    QTest::newRow("PDF upper case") << "plot.PDF" << true << QByteArray("%PDF");
    QTest::newRow("svg") << "plot.svg" << true << QByteArray("<?xml");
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

void tst_WindowPlot::exportDialogOffersSvg()
{
    MainWindow w;
    QStringList filters;
    ModalDriver driver;
    driver.run([&] { w.findChild<QAction *>("actionExportPlot")->trigger(); },
               {[&](QWidget *modal) {
                   auto *dialog = qobject_cast<QFileDialog *>(modal);
                   QVERIFY(dialog);
                   filters = dialog->nameFilters();
                   dialog->reject();
               }});
    QCOMPARE(driver.unexpected, 0);
    QVERIFY2(filters.contains("Svg image (*.svg)"), qPrintable(filters.join(";;")));
}

void tst_WindowPlot::copyPlot()
{
    MainWindow w;
    w.resize(700, 500);
    QCustomPlot *plot = WindowUi(w)->wPlot;
    auto *copy = w.findChild<QAction *>("actionCopyPlot");
    QVERIFY(copy);
    QCOMPARE(copy->text(), QString("Copy Plot"));
    QCOMPARE(copy->shortcut(), QKeySequence("Ctrl+Shift+C"));
    QApplication::clipboard()->clear();
    copy->trigger();
    const QImage image = QApplication::clipboard()->image();
    QCOMPARE(image.size(), plot->size());
    // The plot's picture, not a blank one: dark axes on white.
    QCOMPARE(QColor(image.pixel(0, 0)), QColor(Qt::white));
    QVERIFY(qGray(image.pixel(plot->axisRect()->bottomLeft())) < 128);
}

QTEST_MAIN(tst_WindowPlot)
#include "tst_window_plot.moc"
