#include <QtTest>

#include <cmath>

#include "measure/runstatistics.h"

class tst_MeasureRun : public QObject
{
    Q_OBJECT

private slots:
    void spread_data();
    void spread();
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

QTEST_MAIN(tst_MeasureRun)
#include "tst_measurerun.moc"
