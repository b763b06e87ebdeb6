#include <QtTest>

#include <cmath>

#include "instrument/gpibtestkit.h"
#include "measure/runstatistics.h"

namespace {

struct Row
{
    double x, y, dy;
};

Row row(MainWindow &w, int r)
{
    QStandardItemModel *m = MainWindowProbe::model(w);
    return {m->index(r, 0).data().toDouble(), m->index(r, 1).data().toDouble(), m->index(r, 2).data().toDouble()};
}

} // namespace

class tst_MeasureRun : public QObject
{
    Q_OBJECT

private slots:
    void spread_data();
    void spread();

    void init();
    void threeReadings();
    void stopAfterFourOfTen();
    void finishesInsideTheClick_data();
    void finishesInsideTheClick();
    void startWhileStopping();
    void failingTickCountsAsZero();
    void simulatedBand();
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

void tst_MeasureRun::init()
{
    FakeGpib::reset();
}

void tst_MeasureRun::threeReadings()
{
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    Ui::MainWindow *ui = MainWindowProbe::ui(w);
    ui->sbPointsCount->setValue(3);
    FakeGpib::queueReading(1e6, -30);
    FakeGpib::queueReading(1e6, -31);
    FakeGpib::queueReading(1.5e6, -32);

    ui->pbStartMeasure->click();
    QCOMPARE(ui->progressBar->value(), 33);
    QCOMPARE(ui->pbStartMeasure->text(), QStringLiteral("Stop"));
    for (QWidget *control : {(QWidget *)ui->sbGpibAddress, (QWidget *)ui->sbPointsCount, (QWidget *)ui->pbSearchPeak,
                             (QWidget *)ui->pbGetMarkerPos})
        QVERIFY(!control->isEnabled());
    QVERIFY(ui->pbStartMeasure->isEnabled());
    QVERIFY(MainWindowProbe::tickPending(w));

    MainWindowProbe::tick(w);
    QCOMPARE(ui->progressBar->value(), 66);
    QCOMPARE(MainWindowProbe::model(w)->rowCount(), 0);
    MainWindowProbe::tick(w);

    QCOMPARE(ui->progressBar->value(), 100);
    QCOMPARE(MainWindowProbe::status(w), QStringLiteral("Point added: X = 1.5e+06; Y = -31; dY = 0.816497"));
    QCOMPARE(MainWindowProbe::model(w)->rowCount(), 1);
    const Row r = row(w, 0);
    QCOMPARE(r.x, 1.5e6); // X of the last reading, not averaged
    QCOMPARE(r.y, -31.0);
    QVERIFY(std::abs(r.dy - 0.816497) < 1e-6);

    QCOMPARE(MainWindowProbe::tickCount(), 0);
    QVERIFY(MainWindowProbe::idle(w));
    QVERIFY(!MainWindowProbe::tickPending(w));
    QCOMPARE(ui->pbStartMeasure->text(), QStringLiteral("Start"));
    for (QWidget *control : {(QWidget *)ui->sbGpibAddress, (QWidget *)ui->sbPointsCount, (QWidget *)ui->pbSearchPeak,
                             (QWidget *)ui->pbGetMarkerPos})
        QVERIFY(control->isEnabled());
    QCOMPARE(FakeGpib::reads, 6);
}

void tst_MeasureRun::stopAfterFourOfTen()
{
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    Ui::MainWindow *ui = MainWindowProbe::ui(w);
    ui->sbPointsCount->setValue(10);
    for (int i = 1; i <= 10; ++i)
        FakeGpib::queueReading(2e6, i);

    ui->pbStartMeasure->click();
    for (int i = 0; i < 3; ++i)
        MainWindowProbe::tick(w);
    QCOMPARE(ui->progressBar->value(), 40);

    ui->pbStartMeasure->click(); // Stop
    QCOMPARE(ui->pbStartMeasure->text(), QStringLiteral("Start"));
    QVERIFY(ui->pbGetMarkerPos->isEnabled());
    QCOMPARE(MainWindowProbe::model(w)->rowCount(), 0);

    // The pending tick still comes, takes a fifth reading and closes the point.
    QTRY_COMPARE(MainWindowProbe::model(w)->rowCount(), 1);
    QCOMPARE(MainWindowProbe::status(w), QStringLiteral("Point added: X = 2e+06; Y = 3; dY = 1.41421"));
    QCOMPARE(FakeGpib::reads, 10);
    QCOMPARE(ui->progressBar->value(), 100);
    QCOMPARE(MainWindowProbe::tickCount(), 0);
    QVERIFY(!MainWindowProbe::tickPending(w));
}

void tst_MeasureRun::finishesInsideTheClick_data()
{
    QTest::addColumn<int>("n");
    QTest::newRow("N = 0") << 0;
    QTest::newRow("N = 1") << 1;
}

void tst_MeasureRun::finishesInsideTheClick()
{
    QFETCH(int, n);
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    Ui::MainWindow *ui = MainWindowProbe::ui(w);
    ui->sbPointsCount->setValue(n);
    FakeGpib::queueReading(3e6, -35.5);

    ui->pbStartMeasure->click();

    QCOMPARE(MainWindowProbe::status(w), QStringLiteral("Point added: X = 3e+06; Y = -35.5; dY = 0"));
    QCOMPARE(MainWindowProbe::model(w)->rowCount(), 1);
    QCOMPARE(ui->progressBar->value(), 100);
    QCOMPARE(ui->pbStartMeasure->text(), QStringLiteral("Start"));
    QCOMPARE(MainWindowProbe::tickCount(), 0);
    QVERIFY(!MainWindowProbe::tickPending(w));
}

void tst_MeasureRun::startWhileStopping()
{
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    Ui::MainWindow *ui = MainWindowProbe::ui(w);
    ui->sbPointsCount->setValue(4);
    for (int i = 1; i <= 20; ++i)
        FakeGpib::queueReading(i * 1e6, i);

    ui->pbStartMeasure->click(); // reading 1
    MainWindowProbe::tick(w);    // reading 2
    ui->pbStartMeasure->click(); // Stop: reading 3 is still to come
    QVERIFY(MainWindowProbe::tickPending(w));
    ui->pbStartMeasure->click(); // Start again before that tick

    // The stopped run got its last reading and its point before the new run began.
    QCOMPARE(MainWindowProbe::model(w)->rowCount(), 1);
    const Row first = row(w, 0);
    QCOMPARE(first.x, 3e6);
    QCOMPARE(first.y, 2.0);
    // The new run starts alone: one reading, its own sums, one tick pending.
    QCOMPARE(MainWindowProbe::tickCount(), 1);
    QCOMPARE(MainWindowProbe::ySum(w), 4.0);
    QCOMPARE(ui->pbStartMeasure->text(), QStringLiteral("Stop"));
    QVERIFY(MainWindowProbe::tickPending(w));

    // Let the timer run the new point to its end: readings 4 to 7.
    QTRY_COMPARE_WITH_TIMEOUT(MainWindowProbe::model(w)->rowCount(), 2, 5000);
    const Row second = row(w, 1);
    QCOMPARE(second.x, 7e6);
    QCOMPARE(second.y, 5.5);
    QCOMPARE(MainWindowProbe::status(w), QStringLiteral("Point added: X = 7e+06; Y = 5.5; dY = 1.11803"));
    QCOMPARE(FakeGpib::reads, 14);
    QVERIFY(!MainWindowProbe::tickPending(w));
    QCOMPARE(MainWindowProbe::tickCount(), 0);
}

void tst_MeasureRun::failingTickCountsAsZero()
{
    // A tick whose open fails shows the report and counts a 0 reading; the run goes on.
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    Ui::MainWindow *ui = MainWindowProbe::ui(w);
    ui->sbPointsCount->setValue(2);
    FakeGpib::queueReading(1e6, -40);
    ModalCatcher catcher;

    ui->pbStartMeasure->click();
    FakeGpib::ibdevFails = true;
    MainWindowProbe::tick(w);

    QCOMPARE(catcher.boxes.size(), 1);
    QVERIFY(catcher.boxes[0].text.startsWith(QLatin1String("ibdev error\r\n")));
    QCOMPARE(MainWindowProbe::status(w), QStringLiteral("Point added: X = 0; Y = -20; dY = 20"));
    QCOMPARE(MainWindowProbe::tickCount(), 0);
}

void tst_MeasureRun::simulatedBand()
{
    // The whole road through the simulated analyser: peak search, then a timed run, per point.
    qputenv("KESTRAME_GPIB_LIBRARY", KESTRAME_GPIBSIM_FILE);
    for (const char *name : {"KESTRAME_SIM_FAIL", "KESTRAME_SIM_IBERR", "KESTRAME_SIM_FAIL_COMMAND", "KESTRAME_SIM_TIMEOUT_MS"})
        qunsetenv(name); // a failure left in the caller's environment is not this test's business
    qputenv("KESTRAME_SIM_A", "-30");
    qputenv("KESTRAME_SIM_FC", "5e6");
    qputenv("KESTRAME_SIM_NOISE", "0.2");
    qputenv("KESTRAME_SIM_STEPS", "4");
    qputenv("KESTRAME_SIM_SEED", "7");
    MainWindow w;
    Ui::MainWindow *ui = MainWindowProbe::ui(w);
    ui->sbPointsCount->setValue(3);
    ModalCatcher catcher;

    for (int point = 0; point < 4; ++point) {
        ui->pbSearchPeak->click();
        ui->pbStartMeasure->click();
        QTRY_COMPARE_WITH_TIMEOUT(ui->pbStartMeasure->text(), QStringLiteral("Start"), 5000);
    }

    QVERIFY(catcher.boxes.isEmpty());
    QVERIFY(w.windowTitle().contains(QLatin1String("simulated analyser")));
    QCOMPARE(MainWindowProbe::model(w)->rowCount(), 4);
    QList<double> xs;
    for (int r = 0; r < 4; ++r) {
        const Row p = row(w, r);
        const double f = p.x / 5e6;
        const double model = -30.0 - 10.0 * std::log10(1.0 + f * f);
        // Mean of 3 readings with 0.2 dB noise: far inside 1 dB of the band response.
        QVERIFY2(std::abs(p.y - model) < 1.0, qPrintable(QStringLiteral("row %1: %2 vs %3").arg(r).arg(p.y).arg(model)));
        QVERIFY(p.dy > 0.0 && p.dy < 1.0);
        xs << p.x;
    }
    std::sort(xs.begin(), xs.end());
    QVERIFY(std::abs(xs.first() - 1e6) < 1);  // 0.2 Fc
    QVERIFY(std::abs(xs.last() - 25e6) < 1);  // 5 Fc
}

QTEST_MAIN(tst_MeasureRun)
#include "tst_measurerun.moc"
