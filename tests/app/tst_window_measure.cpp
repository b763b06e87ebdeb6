#include <QtTest>

#include <cmath>

#include "app/mainwindow.h"
#include "measure/measurementrun.h"
#include "support/fakegpib.h"
#include "support/modaldriver.h"
#include "support/windowui.h"

namespace {
MeasurementRun *measurementRun(MainWindow &w) { return w.findChild<MeasurementRun *>(); }
} // namespace
#include "measure/runstatistics.h"

namespace {

struct Row
{
    double x, y, dy;
};

Row row(MainWindow &w, int r)
{
    QStandardItemModel *m = windowModel(w);
    return {m->index(r, 0).data().toDouble(), m->index(r, 1).data().toDouble(), m->index(r, 2).data().toDouble()};
}

} // namespace

class tst_WindowMeasure : public QObject
{
    Q_OBJECT

private slots:

    void init();
    void threeReadings();
    void stopAfterFourOfTen();
    void finishesInsideTheClick_data();
    void finishesInsideTheClick();
    void startWhileStopping();
    void failingTickCountsAsZero();
    void simulatedBand();
};

void tst_WindowMeasure::init()
{
    FakeGpib::reset();
}

void tst_WindowMeasure::threeReadings()
{
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    WindowUi ui(w);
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
    QVERIFY(measurementRun(w)->tickPending());

    measurementRun(w)->tick();
    QCOMPARE(ui->progressBar->value(), 66);
    QCOMPARE(windowModel(w)->rowCount(), 0);
    measurementRun(w)->tick();

    QCOMPARE(ui->progressBar->value(), 100);
    QCOMPARE(statusText(w), QStringLiteral("Point added: X = 1.5e+06; Y = -31; dY = 0.816497"));
    QCOMPARE(windowModel(w)->rowCount(), 1);
    const Row r = row(w, 0);
    QCOMPARE(r.x, 1.5e6); // X of the last reading, not averaged
    QCOMPARE(r.y, -31.0);
    QVERIFY(std::abs(r.dy - 0.816497) < 1e-6);

    QCOMPARE(measurementRun(w)->tickCount(), 0);
    QVERIFY(measurementRun(w)->isIdle());
    QVERIFY(!measurementRun(w)->tickPending());
    QCOMPARE(ui->pbStartMeasure->text(), QStringLiteral("Start"));
    for (QWidget *control : {(QWidget *)ui->sbGpibAddress, (QWidget *)ui->sbPointsCount, (QWidget *)ui->pbSearchPeak,
                             (QWidget *)ui->pbGetMarkerPos})
        QVERIFY(control->isEnabled());
    QCOMPARE(FakeGpib::reads, 6);
}

void tst_WindowMeasure::stopAfterFourOfTen()
{
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    WindowUi ui(w);
    ui->sbPointsCount->setValue(10);
    for (int i = 1; i <= 10; ++i)
        FakeGpib::queueReading(2e6, i);

    ui->pbStartMeasure->click();
    for (int i = 0; i < 3; ++i)
        measurementRun(w)->tick();
    QCOMPARE(ui->progressBar->value(), 40);

    ui->pbStartMeasure->click(); // Stop
    QCOMPARE(ui->pbStartMeasure->text(), QStringLiteral("Start"));
    QVERIFY(ui->pbGetMarkerPos->isEnabled());
    QCOMPARE(windowModel(w)->rowCount(), 0);

    // The pending tick still comes, takes a fifth reading and closes the point.
    QTRY_COMPARE(windowModel(w)->rowCount(), 1);
    QCOMPARE(statusText(w), QStringLiteral("Point added: X = 2e+06; Y = 3; dY = 1.41421"));
    QCOMPARE(FakeGpib::reads, 10);
    QCOMPARE(ui->progressBar->value(), 100);
    QCOMPARE(measurementRun(w)->tickCount(), 0);
    QVERIFY(!measurementRun(w)->tickPending());
}

void tst_WindowMeasure::finishesInsideTheClick_data()
{
    QTest::addColumn<int>("n");
    QTest::newRow("N = 0") << 0;
    QTest::newRow("N = 1") << 1;
}

void tst_WindowMeasure::finishesInsideTheClick()
{
    QFETCH(int, n);
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    WindowUi ui(w);
    ui->sbPointsCount->setValue(n);
    FakeGpib::queueReading(3e6, -35.5);

    ui->pbStartMeasure->click();

    QCOMPARE(statusText(w), QStringLiteral("Point added: X = 3e+06; Y = -35.5; dY = 0"));
    QCOMPARE(windowModel(w)->rowCount(), 1);
    QCOMPARE(ui->progressBar->value(), 100);
    QCOMPARE(ui->pbStartMeasure->text(), QStringLiteral("Start"));
    QCOMPARE(measurementRun(w)->tickCount(), 0);
    QVERIFY(!measurementRun(w)->tickPending());
}

void tst_WindowMeasure::startWhileStopping()
{
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    WindowUi ui(w);
    ui->sbPointsCount->setValue(4);
    for (int i = 1; i <= 20; ++i)
        FakeGpib::queueReading(i * 1e6, i);

    ui->pbStartMeasure->click(); // reading 1
    measurementRun(w)->tick();    // reading 2
    ui->pbStartMeasure->click(); // Stop: reading 3 is still to come
    QVERIFY(measurementRun(w)->tickPending());
    ui->pbStartMeasure->click(); // Start again before that tick

    // The stopped run got its last reading and its point before the new run began.
    QCOMPARE(windowModel(w)->rowCount(), 1);
    const Row first = row(w, 0);
    QCOMPARE(first.x, 3e6);
    QCOMPARE(first.y, 2.0);
    // The new run starts alone: one reading, its own sums, one tick pending.
    QCOMPARE(measurementRun(w)->tickCount(), 1);
    QCOMPARE(measurementRun(w)->ySum(), 4.0);
    QCOMPARE(ui->pbStartMeasure->text(), QStringLiteral("Stop"));
    QVERIFY(measurementRun(w)->tickPending());

    // Let the timer run the new point to its end: readings 4 to 7.
    QTRY_COMPARE_WITH_TIMEOUT(windowModel(w)->rowCount(), 2, 5000);
    const Row second = row(w, 1);
    QCOMPARE(second.x, 7e6);
    QCOMPARE(second.y, 5.5);
    QCOMPARE(statusText(w), QStringLiteral("Point added: X = 7e+06; Y = 5.5; dY = 1.11803"));
    QCOMPARE(FakeGpib::reads, 14);
    QVERIFY(!measurementRun(w)->tickPending());
    QCOMPARE(measurementRun(w)->tickCount(), 0);
}

void tst_WindowMeasure::failingTickCountsAsZero()
{
    // A tick whose open fails shows the report and counts a 0 reading; the run goes on.
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    WindowUi ui(w);
    ui->sbPointsCount->setValue(2);
    FakeGpib::queueReading(1e6, -40);
    ModalDriver catcher;

    ui->pbStartMeasure->click();
    FakeGpib::ibdevFails = true;
    measurementRun(w)->tick();

    QCOMPARE(catcher.boxes.size(), 1);
    QVERIFY(catcher.boxes[0].text.startsWith(QLatin1String("ibdev error\r\n")));
    QCOMPARE(statusText(w), QStringLiteral("Point added: X = 0; Y = -20; dY = 20"));
    QCOMPARE(measurementRun(w)->tickCount(), 0);
}

void tst_WindowMeasure::simulatedBand()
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
    WindowUi ui(w);
    ui->sbPointsCount->setValue(3);
    ModalDriver catcher;

    for (int point = 0; point < 4; ++point) {
        ui->pbSearchPeak->click();
        ui->pbStartMeasure->click();
        QTRY_COMPARE_WITH_TIMEOUT(ui->pbStartMeasure->text(), QStringLiteral("Start"), 5000);
    }

    QVERIFY(catcher.boxes.isEmpty());
    QVERIFY(w.windowTitle().contains(QLatin1String("simulated analyser")));
    QCOMPARE(windowModel(w)->rowCount(), 4);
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

QTEST_MAIN(tst_WindowMeasure)
#include "tst_window_measure.moc"
