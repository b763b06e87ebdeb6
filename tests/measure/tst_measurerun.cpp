#include <QtTest>

#include <cmath>

#include "measure/runstatistics.h"
#include "measure/sweep.h"

class tst_MeasureRun : public QObject
{
    Q_OBJECT

private slots:
    void spread_data();
    void spread();
    void sweepSteps_data();
    void sweepSteps();
};

void tst_MeasureRun::spread_data()
{
    QTest::addColumn<QVector<double>>("readings");
    QTest::addColumn<double>("mean");
    QTest::addColumn<double>("spread");

    QTest::newRow("three levels") << QVector<double>{-30, -31, -32} << -31.0 << std::sqrt(2.0 / 3.0);
    QTest::newRow("small spread survives") << QVector<double>{-30.00, -30.01} << -30.005 << 0.005;
    QTest::newRow("one reading") << QVector<double>{-42.5} << -42.5 << 0.0;
    QTest::newRow("all zero") << QVector<double>(5, 0.0) << 0.0 << 0.0;
    // Equal readings leave a rounding residue in the sums, sometimes negative.
    QTest::newRow("equal x3") << QVector<double>(3, -31.7) << -31.7 << 0.0;
    QTest::newRow("equal x10") << QVector<double>(10, 0.1) << 0.1 << 0.0;
    QTest::newRow("equal x999") << QVector<double>(999, -123.456) << -123.456 << 0.0;
    QTest::newRow("equal frequencies") << QVector<double>(7, 70012500.3) << 70012500.3 << 0.0;
}

void tst_MeasureRun::spread()
{
    QFETCH(QVector<double>, readings);
    QFETCH(double, mean);
    QFETCH(double, spread);

    // Summed one reading at a time, as the run does.
    double sum = 0, squareSum = 0;
    for (double y : readings) {
        sum += y;
        squareSum += y * y;
    }
    const int n = readings.size();
    QVERIFY(std::abs(runMean(sum, n) - mean) <= 1e-9 * std::max(1.0, std::abs(mean)));
    const double dy = runSpread(sum, squareSum, n);
    if (spread == 0.0)
        QCOMPARE(dy, 0.0); // exactly: neither nan nor a residue such as 3e-07
    else
        QVERIFY2(std::abs(dy - spread) < 1e-9, qPrintable(QString::number(dy, 'g', 17)));
}

void tst_MeasureRun::sweepSteps_data()
{
    QTest::addColumn<bool>("log");
    QTest::addColumn<QList<double>>("expected");
    QTest::newRow("log") << true << QList<double>{1e6, 1e7, 1e8};
    QTest::newRow("linear") << false << QList<double>{1e6, 50.5e6, 1e8};
}

void tst_MeasureRun::sweepSteps()
{
    QFETCH(bool, log);
    QFETCH(QList<double>, expected);
    SweepSettings s;
    s.start = 1e6;
    s.stop = 1e8;
    s.points = 3;
    s.logSpacing = log;
    const QList<double> f = sweepFrequencies(s);
    QCOMPARE(f.size(), 3);
    QCOMPARE(f.first(), 1e6); // both ends exact
    QCOMPARE(f.last(), 1e8);
    QVERIFY(std::abs(f[1] / expected[1] - 1) < 1e-12);

    s.start = 1e6;
    s.stop = 2.5e7;
    s.points = 11;
    QCOMPARE(sweepFrequencies(s).last(), 2.5e7);
    QCOMPARE(scpiNumber(2.5e7), QByteArray("2.5e+07"));
    QCOMPARE(scpiNumber(1234567.5), QByteArray("1234567.5"));
}

QTEST_MAIN(tst_MeasureRun)
#include "tst_measurerun.moc"
