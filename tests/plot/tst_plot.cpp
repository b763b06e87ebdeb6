#include <QtTest>

#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <random>

#include "data/frequencytext.h"
#include "data/numbertext.h"
#include "table/pointtable.h"
#include "plot/logaxisticker.h"
#include "plot/plotdata.h"
#include "plot/plotdecimation.h"
#include "plot/plotexport.h"
#include "plot/pointplot.h"

Q_DECLARE_METATYPE(PlotPoints)

using TableEdit = std::function<void(PointTableModel &)>;
Q_DECLARE_METATYPE(TableEdit)
using PlotMove = std::function<void(QCustomPlot &)>;
Q_DECLARE_METATYPE(PlotMove)

namespace {

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

PlotPoints points(const QVector<double> &keys, const QVector<double> &values, const QVector<double> &errors)
{
    return PlotPoints{keys, values, errors};
}

// Every label at least a digit's width clear of its neighbours, measured as drawn.
void verifyLabelsApart(const QVector<double> &ticks, const QVector<QString> &labels,
                       const std::function<double(double)> &pixel, const QFontMetricsF &metrics)
{
    QCOMPARE(labels.size(), ticks.size());
    const double gap = metrics.horizontalAdvance(QLatin1Char('0'));
    for (int i = 1; i < ticks.size(); ++i) {
        const double room = pixel(ticks[i]) - pixel(ticks[i - 1]);
        const double needed =
            (metrics.horizontalAdvance(labels[i - 1]) + metrics.horizontalAdvance(labels[i])) / 2 + gap;
        QVERIFY2(room >= needed - 0.5, qPrintable(QStringLiteral("%1 and %2: %3 px apart, need %4")
                                                      .arg(labels[i - 1], labels[i])
                                                      .arg(room)
                                                      .arg(needed)));
    }
}

} // namespace

class tst_Plot : public QObject
{
    Q_OBJECT

private slots:
    void valuesAtSinglePrecision();
    void ticksFitTheAxis_data();
    void ticksFitTheAxis();
    void ticksThinOutAsRoomShrinks();
    void tickLabels_data();
    void tickLabels();
    void fitMarkGoesWithTheCurve();
    void tickerOnAPlot_data();
    void tickerOnAPlot();
    void ranges_data();
    void ranges();
    void logSpacedKeys();
    void residuals();
    void curveAndResidualStrip();
    void doubleClickShowsData();
    void svgExport();
    void exportTitle();
    void decimation_data();
    void decimation();
    void decimationKeepsColumnExtremes();
    void rightClickHitTestsNoPoint();
    void fadedAndClearedFit();
    void tableChangesDrawnAsAWhole_data();
    void tableChangesDrawnAsAWhole();
    void viewFollowsUntilUserMovesIt_data();
    void viewFollowsUntilUserMovesIt();
};

void tst_Plot::valuesAtSinglePrecision()
{
    const struct { double x, y, dy; } rows[] = {{70123456.0, 0.1, 1e-300}};
    PointTableModel model;
    for (const auto &r : rows)
        appendPoint(&model, r.x, r.y, r.dy);
    model.insertRows(1, 1);
    model.setData(model.index(1, 0), QStringLiteral("junk"));
    model.setData(model.index(1, 1), QStringLiteral("2"));
    model.setData(model.index(1, 2), QString());
    const PlotPoints p = plotPoints(&model);
    QCOMPARE(p.keys, QVector<double>({0.0, double(70123456.0f)}));
    QCOMPARE(p.values, QVector<double>({2.0, double(0.1f)}));
    QCOMPARE(p.errors, QVector<double>({0.0, 0.0}));
}

void tst_Plot::ticksFitTheAxis_data()
{
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<double>("length");
    const struct { const char *name; double lower, upper; } ranges[] = {
        {"band in Hz", 7.4e4, 6.7e7},       {"half a decade", 1e6, 3e6},
        {"narrow", 9e5, 1.1e6},             {"across 1", 1e-3, 1e3},
        {"twelve decades", 10, 1e12},       {"odd ends", 1.5e2, 2e7},
        {"a tenth of a decade", 4.1e6, 5.2e6}};
    for (const auto &r : ranges)
        for (double length : {400.0, 550.0, 800.0, 1600.0})
            QTest::addRow("%s, %g px", r.name, length) << r.lower << r.upper << length;
}

void tst_Plot::ticksFitTheAxis()
{
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(double, length);
    const QCPRange range(lower, upper);
    const QFontMetricsF metrics(QFont(QStringLiteral("Sans Serif"), 9));
    const LogAxisTicks t = chooseLogTicks(range, length, metrics);

    QVERIFY2(t.ticks.size() >= 2, qPrintable(QStringList(t.labels.toList()).join(' ')));
    for (int i = 0; i < t.ticks.size(); ++i) {
        QVERIFY(t.ticks[i] >= lower && t.ticks[i] <= upper);
        if (i > 0)
            QVERIFY(t.ticks[i] > t.ticks[i - 1]);
        // A frequency with its prefix that reads back to the tick.
        double read = 0.0;
        QVERIFY2(readFrequency(t.labels[i], &read) && std::fabs(read / t.ticks[i] - 1) < 1e-12,
                 qPrintable(t.labels[i]));
    }
    for (double s : t.subTicks)
        QVERIFY(s >= lower && s <= upper && !t.ticks.contains(s));
    verifyLabelsApart(t.ticks, t.labels,
                      [&](double v) { return logAxisPosition(range, length, v); }, metrics);
}

void tst_Plot::ticksThinOutAsRoomShrinks()
{
    const QCPRange range(7.4e4, 6.7e7);
    const QFontMetricsF metrics(QFont(QStringLiteral("Sans Serif"), 9));
    auto ratios = [&](const QCPRange &r, double length) {
        const QVector<double> t = chooseLogTicks(r, length, metrics).ticks;
        QVector<double> out;
        for (int i = 1; i < t.size(); ++i)
            out << t[i] / t[i - 1];
        return out;
    };
    // Room for 1-2-5: 1e+05 2e+05 5e+05 1e+06 ... 5e+07.
    QCOMPARE(chooseLogTicks(range, 1600, metrics).ticks.size(), 9);
    // Less room: every decade.
    for (double ratio : ratios(range, 400))
        QCOMPARE(ratio, 10.0);
    // Still less: decades further apart.
    const QVector<double> sparse = ratios(QCPRange(10, 1e12), 200);
    QVERIFY(sparse.size() >= 1);
    for (double ratio : sparse)
        QVERIFY(ratio >= 100.0);
    // Nothing to place on a log axis.
    QVERIFY(chooseLogTicks(QCPRange(-5, 5), 800, metrics).ticks.isEmpty());
    QVERIFY(chooseLogTicks(QCPRange(0, 5), 800, metrics).ticks.isEmpty());
}

void tst_Plot::tickLabels_data()
{
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<double>("unitHz");
    QTest::addColumn<QStringList>("labels");
    const QStringList decades{"100 kHz", "1 MHz", "10 MHz"};
    QTest::newRow("Hz, decades") << 7e4 << 6.7e7 << 1.0 << decades;
    QTest::newRow("MHz, the same band") << 0.07 << 67.0 << 1e6 << decades;
    QTest::newRow("kHz") << 70.0 << 67000.0 << 1e3 << decades;
    QTest::newRow("GHz, across the prefix") << 0.8 << 1.3 << 1e9
                                            << QStringList{"800 MHz", "900 MHz", "1 GHz", "1.1 GHz", "1.2 GHz",
                                                           "1.3 GHz"};
    QTest::newRow("Hz, 1-2-5 below a kHz")
        << 20.0 << 3000.0 << 1.0 << QStringList{"20 Hz", "50 Hz", "100 Hz", "200 Hz", "500 Hz", "1 kHz", "2 kHz"};
    QTest::newRow("Hz, inside a decade") << 4.1e6 << 5.2e6 << 1.0
                                         << QStringList{"4.2 MHz", "4.4 MHz", "4.6 MHz", "4.8 MHz", "5 MHz",
                                                        "5.2 MHz"};
}

void tst_Plot::tickLabels()
{
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(double, unitHz);
    QFETCH(QStringList, labels);
    const QFontMetricsF metrics(QFont(QStringLiteral("Sans Serif"), 9));
    // 400 px: room for decades, not for 1-2-5 in each.
    const LogAxisTicks t = chooseLogTicks(QCPRange(lower, upper), 400, metrics, unitHz);
    QCOMPARE(QStringList(t.labels.toList()).join(" | "), labels.join(" | "));
}

// The Fc mark is drawn with a fitted curve and replaced with it; nothing marks a
// fit that has none.
void tst_Plot::fitMarkGoesWithTheCurve()
{
    QCustomPlot plot;
    plot.resize(600, 400);
    auto *view = new PointPlot(&plot);
    view->setPoints(points({1e6, 4e6, 1.6e7}, {-20, -23, -32}, {0.2, 0.2, 0.2}));
    view->setFitMark(4e6, 3.5e6, 4.6e6); // no curve yet: no mark
    QCOMPARE(plot.itemCount(), 0);

    view->setFit([](double x) { return -20 - 10 * std::log10(1 + x * x / 16e12); });
    view->setFitMark(4e6, 3.5e6, 4.6e6);
    QCOMPARE(plot.itemCount(), 3);
    QVERIFY(view->fcLine() && view->fcLabel() && view->fcBand());
    QCOMPARE(view->fcLabel()->text(), QStringLiteral("Fc"));
    QCOMPARE(view->fcLine()->point1->key(), 4e6);
    QCOMPARE(view->fcLine()->point2->key(), 4e6);
    QCOMPARE(view->fcBand()->topLeft->key(), 3.5e6);
    QCOMPARE(view->fcBand()->bottomRight->key(), 4.6e6);
    // The line is vertical and spans the main rect whatever the level range.
    plot.yAxis->setRange(-1000, 1000);
    plot.replot();
    const QPointF top = view->fcLine()->point1->pixelPosition();
    const QPointF bottom = view->fcLine()->point2->pixelPosition();
    QCOMPARE(top.x(), bottom.x());
    QCOMPARE(top.y(), double(plot.axisRect()->top()));
    QCOMPARE(bottom.y(), double(plot.axisRect()->top() + plot.axisRect()->height()));

    // A new curve drops the old mark; a band that cannot be drawn is left out.
    view->setFit([](double) { return -20.0; });
    QCOMPARE(plot.itemCount(), 0);
    view->setFitMark(5e6, std::nan(""), 6e6);
    QCOMPARE(plot.itemCount(), 2);
    QVERIFY(!view->fcBand());
    view->setFit([](double) { return -20.0; });
    view->setFitMark(-1, 1, 2); // Fc off the log axis: no mark at all
    QCOMPARE(plot.itemCount(), 0);
}

void tst_Plot::tickerOnAPlot_data()
{
    QTest::addColumn<int>("width");
    for (int width : {420, 520, 700, 1250})
        QTest::addRow("%d px", width) << width;
}

// The ticker measures the axis it serves: after a resize the labels still keep apart.
void tst_Plot::tickerOnAPlot()
{
    QFETCH(int, width);
    QCustomPlot plot;
    setupPointPlot(&plot);
    plot.resize(300, 300);
    plot.xAxis->setRange(7.4e4, 6.7e7);
    plot.replot();
    plot.resize(width, 300);
    plot.replot();
    QCPAxis *x = plot.xAxis;
    QVERIFY(x->tickVector().size() >= 2);
    verifyLabelsApart(x->tickVector(), x->tickVectorLabels(),
                      [x](double v) { return x->coordToPixel(v); }, QFontMetricsF(x->tickLabelFont()));
}

void tst_Plot::ranges_data()
{
    QTest::addColumn<PlotPoints>("data");
    QTest::addColumn<bool>("hasX");
    QTest::addColumn<double>("xLower");
    QTest::addColumn<double>("xUpper");
    QTest::addColumn<bool>("hasY");
    QTest::addColumn<double>("yLower");
    QTest::addColumn<double>("yUpper");

    // 5 % of the log span (2 decades) beyond each end, 5 % of the level span (with bars).
    const double f = std::pow(10.0, 0.1);
    QTest::newRow("points") << points({10, 1000}, {-1, -3}, {0.5, 0.5}) << true << 10 / f << 1000 * f
                            << true << -3.5 - 0.15 << -0.5 + 0.15;
    QTest::newRow("one X: its decade") << points({1e6, 1e6}, {-2, -4}, {0, 0}) << true
                                       << 1e6 / std::sqrt(10.0) << 1e6 * std::sqrt(10.0) << true
                                       << -4.1 << -1.9;
    QTest::newRow("one level, no spread: 2 dB") << points({10, 1000}, {-3, -3}, {0, 0}) << true << 10 / f
                                                << 1000 * f << true << -4.0 << -2.0;
    QTest::newRow("X not above 0 left out") << points({-5, 0, 10, 1000}, {50, 60, -1, -3}, {0, 0, 0.5, 0.5})
                                            << true << 10 / f << 1000 * f << true << -3.65 << -0.35;
    QTest::newRow("nan level left out") << points({10, 100, 1000}, {-1, kNan, -3}, {0.5, 0.5, 0.5}) << true
                                        << 10 / f << 1000 * f << true << -3.65 << -0.35;
    QTest::newRow("no points") << points({}, {}, {}) << false << 0.0 << 0.0 << false << 0.0 << 0.0;
    QTest::newRow("nothing placeable") << points({-1, 0}, {1, 2}, {0, 0}) << false << 0.0 << 0.0 << false
                                       << 0.0 << 0.0;
}

void tst_Plot::ranges()
{
    QFETCH(PlotPoints, data);
    QFETCH(bool, hasX);
    QFETCH(double, xLower);
    QFETCH(double, xUpper);
    QFETCH(bool, hasY);
    QFETCH(double, yLower);
    QFETCH(double, yUpper);
    const PlotRanges r = plotRanges(data);
    QCOMPARE(r.hasX, hasX);
    QCOMPARE(r.hasY, hasY);
    if (hasX) {
        QVERIFY2(std::fabs(r.x.lower / xLower - 1) < 1e-12, qPrintable(QString::number(r.x.lower)));
        QVERIFY2(std::fabs(r.x.upper / xUpper - 1) < 1e-12, qPrintable(QString::number(r.x.upper)));
    }
    if (hasY) {
        QVERIFY2(std::fabs(r.y.lower - yLower) < 1e-12, qPrintable(QString::number(r.y.lower)));
        QVERIFY2(std::fabs(r.y.upper - yUpper) < 1e-12, qPrintable(QString::number(r.y.upper)));
    }
}

void tst_Plot::logSpacedKeys()
{
    const QCPRange range(2e5, 8e7);
    const QVector<double> keys = ::logSpacedKeys(range, 256);
    QCOMPARE(keys.size(), 256);
    QCOMPARE(keys.first(), range.lower);
    QCOMPARE(keys.last(), range.upper);
    const double ratio = std::pow(range.upper / range.lower, 1.0 / 255);
    for (int i = 1; i < keys.size(); ++i)
        QVERIFY(std::fabs(keys[i] / keys[i - 1] / ratio - 1) < 1e-9);
    QVERIFY(::logSpacedKeys(QCPRange(1, 10), 1).isEmpty());
    QVERIFY(::logSpacedKeys(QCPRange(-10, -1), 50).isEmpty());
    const QVector<double> fromZero = ::logSpacedKeys(QCPRange(0, 10), 4);
    QCOMPARE(fromZero.first(), 0.01);
    QCOMPARE(fromZero.last(), 10.0);
}

void tst_Plot::residuals()
{
    const PlotPoints p = points({1, 2, 4}, {10, 20, 30}, {0.1, 0.2, 0.3});
    const PlotPoints r = residualPoints(p, [](double x) { return 5 * x; });
    QCOMPARE(r.keys, p.keys);
    QCOMPARE(r.values, QVector<double>({5, 10, 10}));
    QCOMPARE(r.errors, p.errors);
    const QCPRange range = symmetricRange(r);
    QCOMPARE(range.upper, -range.lower);
    QVERIFY(range.upper >= 10.3 * 1.03);
    QCOMPARE(symmetricRange(points({1}, {0}, {0})), QCPRange(-1, 1));
}

// The curve stays smooth across the visible range, the strip shows from the first fit.
void tst_Plot::curveAndResidualStrip()
{
    QCustomPlot plot;
    plot.resize(600, 400);
    auto *view = new PointPlot(&plot);
    QCOMPARE(plot.graph(0)->scatterStyle().shape(), QCPScatterStyle::ssDiamond);
    QCOMPARE(plot.axisRectCount(), 2);
    QCPAxisRect *strip = view->residualRect();
    QVERIFY(!strip->visible());
    plot.replot();
    QCOMPARE(strip->outerRect().height(), 0);

    view->setPoints(points({1e5, 1e6, 1e7}, {-1, -2, -10}, {0.5, 0.5, 1}));
    QCOMPARE(plot.graph(1)->dataCount(), 0); // no fit yet
    QVERIFY(!strip->visible());

    const auto level = [](double x) { return -1 - 10 * std::log10(1 + (x / 1e6) * (x / 1e6)); };
    view->setFit(level);
    QVERIFY(strip->visible());
    QVERIFY(strip->outerRect().height() > 0);
    QVERIFY(strip->outerRect().top() >= plot.axisRect()->outerRect().bottom());
    QCOMPARE(strip->left(), plot.axisRect()->left()); // lined up by the margin group
    QCOMPARE(strip->right(), plot.axisRect()->right());

    auto verifyCurve = [&] {
        const QCPRange x = plot.xAxis->range();
        const auto data = plot.graph(1)->data();
        QCOMPARE(data->size(), PointPlot::kCurveSamples);
        QCOMPARE(data->at(0)->key, x.lower);
        QCOMPARE(data->at(data->size() - 1)->key, x.upper);
        for (int i = 0; i < data->size(); ++i)
            QCOMPARE(data->at(i)->value, level(data->at(i)->key));
        QCOMPARE(strip->axis(QCPAxis::atBottom)->range(), x);
    };
    QVERIFY(PointPlot::kCurveSamples >= 200);
    verifyCurve();
    plot.xAxis->setRange(3e5, 4e6); // what zoom and pan do
    verifyCurve();

    // Residuals against the fit, with the points' own bars; new points follow.
    QCPGraph *residuals = view->residualGraph();
    QCOMPARE(residuals->dataCount(), 3);
    QCOMPARE(residuals->data()->at(1)->value, -2 - level(1e6));
    QCOMPARE(view->residualBars()->data()->at(2).errorPlus, 1.0);
    view->setPoints(points({1e6}, {-4}, {0.25}));
    QCOMPARE(residuals->dataCount(), 1);
    QCOMPARE(residuals->data()->at(0)->value, -4 - level(1e6));
    QCOMPARE(view->residualBars()->data()->at(0).errorMinus, 0.25);
    verifyCurve(); // the range changed to the one point's decade
}

void tst_Plot::doubleClickShowsData()
{
    QCustomPlot plot;
    plot.resize(500, 300);
    auto *view = new PointPlot(&plot);
    QVERIFY(plot.interactions().testFlag(QCP::iRangeZoom));
    QVERIFY(plot.interactions().testFlag(QCP::iRangeDrag));
    view->setPoints(points({1e3, 1e5}, {-1, -5}, {0, 0}));
    const QCPRange x = plot.xAxis->range(), y = plot.yAxis->range();
    plot.xAxis->setRange(7, 9);
    plot.yAxis->setRange(-100, 100);
    QTest::mouseDClick(&plot, Qt::LeftButton, Qt::NoModifier, QPoint(250, 150));
    QCOMPARE(plot.xAxis->range(), x);
    QCOMPARE(plot.yAxis->range(), y);
}

void tst_Plot::svgExport()
{
    QCustomPlot plot;
    auto *view = new PointPlot(&plot);
    view->setPoints(points({1e3, 1e5}, {-1, -5}, {0.2, 0.2}));
    view->setFit([](double) { return -3.0; });
    QTemporaryDir dir;
    QString error;
    const QString path = dir.filePath(QStringLiteral("plot.SVG"));
    QVERIFY(exportPlot(&plot, path, QSize(400, 300), &error));
    QVERIFY(error.isEmpty());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray svg = file.readAll();
    QVERIFY(svg.startsWith("<?xml"));
    QVERIFY(svg.contains("<svg"));
    QVERIFY(svg.contains("width=\"400"));
    QVERIFY(svg.contains("Frequency") && svg.contains("Residual (dB)")); // text kept as text
    QVERIFY(svg.contains("<path") || svg.contains("<polyline"));

    QVERIFY(!exportPlot(&plot, dir.filePath(QStringLiteral("no/such/folder/plot.svg")), QSize(400, 300),
                        &error));
    QCOMPARE(error, QStringLiteral("The file could not be written."));
}

void tst_Plot::exportTitle()
{
    QCustomPlot plot;
    auto *view = new PointPlot(&plot);
    view->setPoints(points({1e3, 1e5}, {-1, -5}, {0.2, 0.2}));
    const QList<double> stretch = plot.plotLayout()->rowStretchFactors();
    QTemporaryDir dir;
    QString error;
    const QString path = dir.filePath(QStringLiteral("plot.svg"));
    QVERIFY(exportPlot(&plot, path, QSize(400, 300), &error, QStringLiteral("band.txt\nA = -3 dB")));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray svg = file.readAll();
    QVERIFY(svg.contains("band.txt") && svg.contains("A = -3 dB"));
    // The plot on screen is as it was: no title row left behind.
    QCOMPARE(plot.plotLayout()->rowCount(), 2);
    QCOMPARE(plot.plotLayout()->rowStretchFactors(), stretch);
    QCOMPARE(plot.plotLayout()->element(0, 0), static_cast<QCPLayoutElement *>(plot.axisRect()));
}

void tst_Plot::decimation_data()
{
    QTest::addColumn<PlotPoints>("input");
    QTest::addColumn<bool>("logKeys");
    QTest::addColumn<int>("columns");
    QTest::addColumn<PlotPoints>("expected");
    // Over 1 to 100; two columns are [1, 10) and [10, 100] on the log axis.
    QTest::newRow("few points: all, ordered by key, equal keys in order")
        << points({300, 10, 100, 10}, {-3, -1, -2, -4}, {0.3, 0.1, 0.2, 0.4}) << true << 10
        << points({10, 10, 100, 300}, {-1, -4, -2, -3}, {0.1, 0.4, 0.2, 0.3});
    QTest::newRow("few points: those the log axis cannot place too")
        << points({0, kInf, 5, -1}, {1, 2, 3, 4}, {0, 0, 0, 0}) << true << 10
        << points({-1, 0, 5, kInf}, {4, 1, 3, 2}, {0, 0, 0, 0});
    QTest::newRow("dense: none the log axis cannot place")
        << points({0, kNan, 5, -1, 50}, {1, 2, 3, 4, 5}, {0, 0, 0, 0, 0}) << true << 2
        << points({5, 50}, {3, 5}, {0, 0});
    QTest::newRow("dense: per column the lowest, the highest and the bar ends")
        << points({2, 3, 4, 5, 6, 20, 50, 200, 0.5}, {0, 5, -3, 1, 2, 7, 7, 100, -100},
                  {0, 0, 0, 10, 0.1, 0, 0, 0, 0})
        << true << 2 << points({3, 4, 5, 20}, {5, -3, 1, 7}, {0, 0, 10, 0});
    QTest::newRow("dense, linear keys")
        << points({1, 20, 30, 60, 99, 70}, {0, 1, -1, 4, 5, 5}, {0, 0, 0, 0, 0, 0}) << false << 2
        << points({20, 30, 60, 99}, {1, -1, 4, 5}, {0, 0, 0, 0});
    QTest::newRow("dense, but no more than two inside: those two")
        << points({0.1, 0.2, 0.3, 5, 50}, {1, 2, 3, 4, 5}, {0, 0, 0, 0, 0}) << true << 2
        << points({5, 50}, {4, 5}, {0, 0});
}

void tst_Plot::decimation()
{
    QFETCH(PlotPoints, input);
    QFETCH(bool, logKeys);
    QFETCH(int, columns);
    QFETCH(PlotPoints, expected);
    const PlotPoints shown = decimatedPoints(input, QCPRange(1, 100), columns, logKeys);
    QCOMPARE(shown.keys, expected.keys);
    QCOMPARE(shown.values, expected.values);
    QCOMPARE(shown.errors, expected.errors);
}

// A large cloud with outliers: every pixel column shows the same lowest and highest
// point and bar end as the whole cloud has there, from a few points per column.
void tst_Plot::decimationKeepsColumnExtremes()
{
    std::mt19937 random(28);
    std::uniform_real_distribution<double> logKey(2.0, 8.0), level(-40.0, 0.0), spread(0.0, 0.5);
    PlotPoints cloud;
    for (int i = 0; i < 100000; ++i) {
        cloud.keys << std::pow(10.0, logKey(random));
        cloud.values << level(random);
        cloud.errors << spread(random);
    }
    cloud.values[777] = -500; // outliers, one low point and one long bar
    cloud.errors[4242] = 300;
    const QCPRange range(1e3, 1e7);
    const int columns = 640;
    const PlotPoints shown = decimatedPoints(cloud, range, columns, true);
    QVERIFY(shown.keys.size() <= 4 * columns);
    QVERIFY(std::is_sorted(shown.keys.cbegin(), shown.keys.cend()));

    struct Extremes
    {
        double low = 1e300, high = -1e300, lowEnd = 1e300, highEnd = -1e300;
        void take(double v, double e)
        {
            low = std::min(low, v);
            high = std::max(high, v);
            lowEnd = std::min(lowEnd, v - e);
            highEnd = std::max(highEnd, v + e);
        }
        bool operator==(const Extremes &o) const
        {
            return low == o.low && high == o.high && lowEnd == o.lowEnd && highEnd == o.highEnd;
        }
    };
    const auto perColumn = [&](const PlotPoints &p) {
        QVector<Extremes> result(columns);
        for (int i = 0; i < p.keys.size(); ++i) {
            if (p.keys[i] < range.lower || p.keys[i] > range.upper)
                continue;
            const int column = std::min(columns - 1, int((std::log10(p.keys[i]) - 3.0) / 4.0 * columns));
            result[column].take(p.values[i], p.errors[i]);
        }
        return result;
    };
    const QVector<Extremes> all = perColumn(cloud), kept = perColumn(shown);
    for (int column = 0; column < columns; ++column)
        QVERIFY2(all[column] == kept[column], qPrintable(QString("column %1").arg(column)));
    QVERIFY(std::count(shown.values.cbegin(), shown.values.cend(), -500.0) == 1);
    QVERIFY(std::count(shown.errors.cbegin(), shown.errors.cend(), 300.0) == 1);
}

// 100,000 points: a right-click, a wheel step and a double-click ask the plottables
// under the mouse whether they were hit. None may answer by going through every point.
void tst_Plot::rightClickHitTestsNoPoint()
{
    const int n = 100000;
    PlotPoints many;
    for (int i = 0; i < n; ++i) {
        many.keys << 1e3 * std::pow(1e4, double(i) / n);
        many.values << -20.0 - (i % 97) * 0.1;
        many.errors << 0.5;
    }
    QCustomPlot plot;
    plot.resize(800, 500);
    auto *view = new PointPlot(&plot);
    view->setPoints(many);
    view->setFit([](double x) { return -20 - 10 * std::log10(1 + x * x / 1e12); });
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));

    const int asked = pointHitTestsAnswered();
    const QPoint centre = plot.axisRect()->center();
    QTest::mouseClick(&plot, Qt::RightButton, Qt::NoModifier, centre);
    QWheelEvent wheel(centre, plot.mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&plot, &wheel);
    QVERIFY2(pointHitTestsAnswered() > asked, "the clicks never reached the plottables");

    // Whatever holds every point would go through each of them when asked.
    int overAllPoints = 0;
    for (int i = 0; i < plot.plottableCount(); ++i) {
        QCPAbstractPlottable *plottable = plot.plottable(i);
        const int count = plottable->interface1D() ? plottable->interface1D()->dataCount() : 0;
        overAllPoints += count >= n;
        QCOMPARE(plottable->selectable(), QCP::stNone);
    }
    QCOMPARE(overAllPoints, 0);
    // What the graphs hold is a view: per pixel column at most four points.
    QVERIFY(plot.graph(0)->dataCount() > 0);
    QVERIFY(plot.graph(0)->dataCount() <= 4 * std::max(1000, plot.width()));
    QCOMPARE(view->pointCount(), n);
}

void tst_Plot::fadedAndClearedFit()
{
    QCustomPlot plot;
    plot.resize(600, 400);
    auto *view = new PointPlot(&plot);
    view->setPoints(points({1e6, 4e6, 1.6e7}, {-20, -23, -32}, {0.2, 0.2, 0.2}));
    view->setFit([](double x) { return -20 - 10 * std::log10(1 + x * x / 16e12); });
    view->setFitMark(4e6, 3.5e6, 4.6e6);
    const auto alphas = [&] {
        return QVector<int>{plot.graph(1)->pen().color().alpha(), view->fcLine()->pen().color().alpha(),
                            view->fcLabel()->color().alpha(), view->residualGraph()->scatterStyle().pen().color().alpha(),
                            view->residualBars()->pen().color().alpha()};
    };
    QCOMPARE(alphas(), QVector<int>(5, 255));
    view->setFitCurrent(false);
    for (int alpha : alphas())
        QVERIFY(alpha < 128);
    QVERIFY(view->fcBand()->brush().color().alpha() < 28);
    view->setFitCurrent(true);
    QCOMPARE(alphas(), QVector<int>(5, 255));
    // A new fit is current whatever the last one was.
    view->setFitCurrent(false);
    view->setFit([](double) { return -20.0; });
    QCOMPARE(plot.graph(1)->pen().color().alpha(), 255);

    view->clearFit();
    QCOMPARE(plot.graph(1)->dataCount(), 0);
    QCOMPARE(plot.itemCount(), 0);
    QVERIFY(!view->residualRect()->visible());
    QCOMPARE(view->residualGraph()->dataCount(), 0);
    QCOMPARE(plot.graph(0)->dataCount(), 3); // the points stay
    plot.xAxis->setRange(1e5, 1e8); // and no curve comes back with a new range
    QCOMPARE(plot.graph(1)->dataCount(), 0);
}

void tst_Plot::tableChangesDrawnAsAWhole_data()
{
    QTest::addColumn<TableEdit>("edit");
    const auto row = [](double i) { return cPoint{1e4 * std::pow(1e3, i / 6000.0), -20 - std::fmod(i * 7.3, 11.0), 0.1 + std::fmod(i, 3.0)}; };
    QTest::newRow("a point added") << TableEdit([=](PointTableModel &m) { appendPoint(&m, 3e5, -90, 2); });
    QTest::newRow("a point added past the last X") << TableEdit([=](PointTableModel &m) { appendPoint(&m, 5e7, -25, 0.5); });
    QTest::newRow("many added") << TableEdit([=](PointTableModel &m) {
        QVector<cPoint> more;
        for (int i = 0; i < 3000; ++i)
            more << row(i + 0.5);
        insertPoints(&m, m.rowCount(), more);
    });
    QTest::newRow("rows put in before others") << TableEdit([=](PointTableModel &m) {
        insertPoints(&m, 10, {{2e5, 10, 0}, {2e6, -80, 0}});
    });
    QTest::newRow("the first row gone") << TableEdit([](PointTableModel &m) { m.removeRows(0, 1); });
    QTest::newRow("the lowest point gone") << TableEdit([](PointTableModel &m) {
        const QVector<double> &y = m.points().y;
        m.removeRows(int(std::min_element(y.cbegin(), y.cend()) - y.cbegin()), 1);
    });
    QTest::newRow("the last rows gone") << TableEdit([](PointTableModel &m) { m.removeRows(m.rowCount() - 5, 5); });
    QTest::newRow("Y edited") << TableEdit([](PointTableModel &m) { m.setData(m.index(123, 1), 15.0); });
    // The lowest of its column moved to another: both columns show other points now.
    QTest::newRow("X edited") << TableEdit([](PointTableModel &m) {
        const QVector<double> &y = m.points().y;
        const int lowest = int(std::min_element(y.cbegin() + 3000, y.cend()) - y.cbegin());
        m.setData(m.index(lowest, 0), 2e4);
    });
    QTest::newRow("dY edited") << TableEdit([](PointTableModel &m) { m.setData(m.index(77, 2), 40.0); });
    QTest::newRow("a new table") << TableEdit([=](PointTableModel &m) {
        clearPoints(&m);
        QVector<cPoint> other;
        for (int i = 0; i < 2500; ++i)
            other << cPoint{row(i).x * 3, row(i).y + 5, row(i).dY};
        insertPoints(&m, 0, other);
    });
    QTest::newRow("every row gone") << TableEdit([](PointTableModel &m) { clearPoints(&m); });
}

// The plot takes in each change of a table as it comes and keeps what it worked out
// from the rest; what it draws must still be what it would draw of the whole table
// afresh: the ranges, and per pixel column the extremes of the points and residuals.
void tst_Plot::tableChangesDrawnAsAWhole()
{
    QFETCH(TableEdit, edit);
    PointTableModel model;
    QVector<cPoint> band;
    for (int i = 0; i < 6000; ++i)
        band << cPoint{1e4 * std::pow(1e3, i / 6000.0), -20 - std::fmod(i * 7.3, 11.0), 0.1 + std::fmod(i, 3.0)};
    insertPoints(&model, 0, band);
    QCustomPlot plot;
    plot.resize(800, 500);
    auto *view = new PointPlot(&plot);
    view->showTable(&model);
    const auto level = [](double x) { return -20 - 10 * std::log10(1 + x * x / 1e12); };
    view->setFit(level);
    const int columns = 1000 * std::max(1, int(std::ceil(plot.devicePixelRatioF())));

    const auto verifyDrawn = [&](const char *when) {
        const PlotPoints all = plotPoints(&model);
        const PlotRanges ranges = plotRanges(all);
        if (ranges.hasX)
            QVERIFY2(plot.xAxis->range() == ranges.x, when);
        if (ranges.hasY)
            QVERIFY2(plot.yAxis->range() == ranges.y, when);
        QVERIFY2(view->residualRect()->axis(QCPAxis::atLeft)->range() == symmetricRange(residualPoints(all, level)), when);
        const auto verifyGraph = [&](QCPGraph *graph, QCPErrorBars *bars, const PlotPoints &expected) {
            const PlotPoints shown = decimatedPoints(expected, plot.xAxis->range(), columns, true);
            QVERIFY2(graph->dataCount() == shown.keys.size(), when);
            for (int i = 0; i < shown.keys.size(); ++i) {
                QVERIFY2(graph->data()->at(i)->key == shown.keys[i], when);
                QVERIFY2(graph->data()->at(i)->value == shown.values[i], when);
                QVERIFY2(bars->data()->at(i).errorPlus == shown.errors[i], when);
            }
        };
        verifyGraph(plot.graph(0), pointErrorBars(&plot), all);
        verifyGraph(view->residualGraph(), view->residualBars(), residualPoints(all, level));
    };
    view->redraw();
    verifyDrawn("before the change");
    edit(model);
    view->redraw();
    verifyDrawn("after the change");
    // The same once more: what the change left behind is what the next one builds on.
    appendPoint(&model, 7e6, -33, 0.25);
    view->redraw();
    verifyDrawn("after a point added to it");
}

void tst_Plot::viewFollowsUntilUserMovesIt_data()
{
    QTest::addColumn<PlotMove>("move");
    QTest::newRow("wheel zoom") << PlotMove([](QCustomPlot &plot) {
        const QPoint at = plot.axisRect()->center();
        QWheelEvent wheel(at, plot.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&plot, &wheel);
    });
    QTest::newRow("drag") << PlotMove([](QCustomPlot &plot) {
        const QPoint from = plot.axisRect()->center();
        QTest::mousePress(&plot, Qt::LeftButton, Qt::NoModifier, from);
        QMouseEvent move(QEvent::MouseMove, from + QPoint(60, 25), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&plot, &move);
        QTest::mouseRelease(&plot, Qt::LeftButton, Qt::NoModifier, from + QPoint(60, 25));
    });
    QTest::newRow("the strip's level axis zoomed") << PlotMove([](QCustomPlot &plot) {
        const QPoint at = plot.axisRect(1)->center();
        QWheelEvent wheel(at, plot.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&plot, &wheel);
    });
}

// New points widen the view while it shows them all; once the user zooms or pans, a
// change leaves the view alone until a double-click shows all again.
void tst_Plot::viewFollowsUntilUserMovesIt()
{
    QFETCH(PlotMove, move);
    PointTableModel model;
    for (double x : {1e5, 1e6, 1e7})
        appendPoint(&model, x, -10 * std::log10(x), 0.5);
    QCustomPlot plot;
    plot.resize(600, 500);
    auto *view = new PointPlot(&plot);
    view->showTable(&model);
    view->setFit([](double x) { return -10 * std::log10(x) + 1; });
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    QCPAxis *residualAxis = view->residualRect()->axis(QCPAxis::atLeft);
    const auto ranges = [&] { return QVector<QCPRange>{plot.xAxis->range(), plot.yAxis->range(), residualAxis->range()}; };
    const auto shownWhole = [&] {
        const PlotRanges whole = plotRanges(plotPoints(&model));
        return plot.xAxis->range() == whole.x && plot.yAxis->range() == whole.y;
    };

    appendPoint(&model, 1e8, -95, 0.5); // past every point so far, with a larger residual
    view->redraw();
    QVERIFY(shownWhole());
    QVERIFY(plot.xAxis->range().upper > 1e8);

    const QVector<QCPRange> before = ranges();
    move(plot);
    const QVector<QCPRange> moved = ranges();
    QVERIFY(moved != before);
    appendPoint(&model, 1e9, -120, 3);
    view->redraw();
    QCOMPARE(ranges(), moved);
    QCOMPARE(plot.graph(0)->dataCount(), 5); // drawn all the same
    model.setData(model.index(0, 1), 20.0);
    view->redraw();
    QCOMPARE(ranges(), moved);

    QTest::mouseDClick(&plot, Qt::LeftButton, Qt::NoModifier, plot.axisRect()->center());
    QVERIFY(shownWhole());
    appendPoint(&model, 1e10, -150, 3);
    view->redraw();
    QVERIFY(shownWhole());
    QVERIFY(plot.xAxis->range().upper > 1e10);

    // The user's view goes with the last point: the next ones come into view.
    move(plot);
    clearPoints(&model);
    view->redraw();
    appendPoint(&model, 1e12, 40, 1);
    appendPoint(&model, 1e13, 30, 1);
    view->redraw();
    QVERIFY(shownWhole());
}

QTEST_MAIN(tst_Plot)
#include "tst_plot.moc"
