#include <QtTest>

#include <cmath>
#include <cstring>

#include "measure/runstatistics.h"

class tst_RunStatistics : public QObject
{
    Q_OBJECT

private slots:
    void spread_data();
    void spread();
    void statisticsOfReadings_data();
    void statisticsOfReadings();
    void extremeReadings_data();
    void extremeReadings();
};

void tst_RunStatistics::spread_data()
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

void tst_RunStatistics::spread()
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

void tst_RunStatistics::statisticsOfReadings_data()
{
    spread_data();
}

void tst_RunStatistics::statisticsOfReadings()
{
    // From the readings themselves: bit for bit what the running sums give.
    QFETCH(QVector<double>, readings);
    double sum = 0, squareSum = 0;
    for (double y : readings) {
        sum += y;
        squareSum += y * y;
    }
    const RunStatistics s = runStatistics(readings);
    const double mean = runMean(sum, readings.size());
    const double spread = runSpread(sum, squareSum, readings.size());
    QVERIFY(std::memcmp(&s.mean, &mean, sizeof mean) == 0);
    QVERIFY(std::memcmp(&s.spread, &spread, sizeof spread) == 0);
}

void tst_RunStatistics::extremeReadings_data()
{
    QTest::addColumn<QVector<double>>("readings");
    QTest::addColumn<double>("mean");
    QTest::addColumn<double>("spread");
    QTest::newRow("two at 1e300") << QVector<double>{1e300, 1e300} << 1e300 << 0.0;
    QTest::newRow("1e300 apart") << QVector<double>{-1e300, 1e300} << 0.0 << 1e300;
    QTest::newRow("largest doubles") << QVector<double>{1.7e308, 1.7e308, 1.7e308} << 1.7e308 << 0.0;
    QTest::newRow("a level and a huge one") << QVector<double>{-30, 1e200} << 5e199 << 5e199;
    // Readings that differ by less than the sums can tell still have a spread.
    QTest::newRow("one ulp apart") << QVector<double>{1e6, std::nextafter(1e6, 2e6)} << -1.0 << -1.0;
    QTest::newRow("tiny and apart") << QVector<double>{1e-300, 2e-300} << 1.5e-300 << 0.5e-300;
}

void tst_RunStatistics::extremeReadings()
{
    QFETCH(QVector<double>, readings);
    QFETCH(double, mean);
    QFETCH(double, spread);
    const RunStatistics s = runStatistics(readings);
    QVERIFY2(std::isfinite(s.mean) && std::isfinite(s.spread), qPrintable(QStringLiteral("%1 %2").arg(s.mean).arg(s.spread)));
    if (mean != -1.0) {
        QVERIFY2(std::abs(s.mean - mean) <= 1e-12 * std::max(std::abs(mean), 1e-300), qPrintable(QString::number(s.mean)));
        QVERIFY2(std::abs(s.spread - spread) <= 1e-12 * std::max(std::abs(spread), 1e-300),
                 qPrintable(QString::number(s.spread)));
    } else {
        QVERIFY(s.spread > 0.0);
    }
}

QTEST_MAIN(tst_RunStatistics)
#include "tst_runstatistics.moc"
