#include <QTimer>
#include <QtTest>

#include <cmath>

#include "app/mainwindow.h"
#include "measure/measurementrun.h"
#include "support/fakegpib.h"
#include "support/modaldriver.h"
#include "support/windowui.h"

namespace {

// Waits until the reading on its way to or from the instrument is back.
void waitForReading(MainWindow &w)
{
    QTRY_VERIFY_WITH_TIMEOUT(!windowRun(w)->readingInFlight(), 10000);
}

// Takes the next reading now, as the armed timer would, and waits for it.
void tickNow(MainWindow &w)
{
    windowRun(w)->tick();
    waitForReading(w);
}

void clearSimulatorFailures()
{
    // A failure left in the caller's environment is not these tests' business.
    for (const char *name : {"KESTRAME_SIM_FAIL", "KESTRAME_SIM_IBERR", "KESTRAME_SIM_FAIL_COMMAND", "KESTRAME_SIM_TIMEOUT_MS"})
        qunsetenv(name);
}

} // namespace

class tst_WindowMeasure : public QObject
{
    Q_OBJECT

private slots:

    void init();
    void threeReadings();
    void stopEndsTheRun_data();
    void stopEndsTheRun();
    void oneReadingMakesThePoint_data();
    void oneReadingMakesThePoint();
    void startWhileStopping();
    void stopWhileReadingIsTaken();
    void closeDuringRunAsksFirst();
    void failedReadingEndsTheRun_data();
    void failedReadingEndsTheRun();
    void silentSimulatorStopsTheRun();
    void windowAnswersWhileRunWaits();
    void simulatedBand();
};

void tst_WindowMeasure::init()
{
    FakeGpib::reset();
    clearSettings(); // a count set by the test before is remembered
}

void tst_WindowMeasure::threeReadings()
{
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    measureWithoutIdentifying(w);
    WindowUi ui(w);
    ui->sbPointsCount->setValue(3);
    FakeGpib::queueReading(1e6, -30);
    FakeGpib::queueReading(1e6, -31);
    FakeGpib::queueReading(1.01e6, -32); // the marker drifts, within the tolerance

    ui->pbStartMeasure->click();
    waitForReading(w);
    QCOMPARE(ui->progressBar->value(), 33);
    QCOMPARE(ui->pbStartMeasure->text(), QStringLiteral("Stop"));
    for (QWidget *control : {(QWidget *)ui->sbGpibAddress, (QWidget *)ui->sbPointsCount, (QWidget *)ui->pbSearchPeak,
                             (QWidget *)ui->pbGetMarkerPos, (QWidget *)ui.child<QPushButton>("pbFindInstrument"),
                             (QWidget *)ui.child<QPushButton>("pbFindGenerator")})
        QVERIFY(!control->isEnabled());
    QVERIFY(ui->pbStartMeasure->isEnabled());
    QVERIFY(windowRun(w)->tickPending());

    tickNow(w);
    QCOMPARE(ui->progressBar->value(), 66);
    QCOMPARE(windowModel(w)->rowCount(), 0);
    tickNow(w);

    QCOMPARE(ui->progressBar->value(), 100);
    QCOMPARE(statusText(w), QStringLiteral("Point added: X = 1.01e+06; Y = -31; dY = 0.816497"));
    QCOMPARE(windowModel(w)->rowCount(), 1);
    const TableRow r = tableRow(w, 0);
    QCOMPARE(r.x, 1.01e6); // X of the last reading, not averaged
    QCOMPARE(r.y, -31.0);
    QVERIFY(std::abs(r.dy - 0.816497) < 1e-6);

    QCOMPARE(windowRun(w)->tickCount(), 0);
    QVERIFY(windowRun(w)->isIdle());
    QVERIFY(!windowRun(w)->tickPending());
    QCOMPARE(ui->pbStartMeasure->text(), QStringLiteral("Start"));
    for (QWidget *control : {(QWidget *)ui->sbGpibAddress, (QWidget *)ui->sbPointsCount, (QWidget *)ui->pbSearchPeak,
                             (QWidget *)ui->pbGetMarkerPos, (QWidget *)ui.child<QPushButton>("pbFindInstrument")})
        QVERIFY(control->isEnabled());
    QCOMPARE(FakeGpib::reads, 6);
}

void tst_WindowMeasure::stopEndsTheRun_data()
{
    QTest::addColumn<int>("taken");     // readings back or on their way as Stop comes
    QTest::addColumn<bool>("onItsWay"); // the last of them is still on its way
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("rows");

    // The reading on its way is the run's last; one reading has no spread to tell.
    QTest::newRow("1 reading, on its way") << 1 << true << "Run stopped after 1 reading; no point added" << 0;
    QTest::newRow("4 readings, the 4th on its way")
        << 4 << true << "Point added from 4 of 10 readings: X = 2e+06; Y = 2.5; dY = 1.11803" << 1;
    // A reading already armed still comes, and closes the run.
    QTest::newRow("1 reading, the 2nd armed")
        << 1 << false << "Point added from 2 of 10 readings: X = 2e+06; Y = 1.5; dY = 0.5" << 1;
    QTest::newRow("4 readings, the 5th armed")
        << 4 << false << "Point added from 5 of 10 readings: X = 2e+06; Y = 3; dY = 1.41421" << 1;
}

void tst_WindowMeasure::stopEndsTheRun()
{
    QFETCH(int, taken);
    QFETCH(bool, onItsWay);
    QFETCH(QString, status);
    QFETCH(int, rows);
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    measureWithoutIdentifying(w);
    WindowUi ui(w);
    ui->sbPointsCount->setValue(10);
    for (int i = 1; i <= 10; ++i)
        FakeGpib::queueReading(2e6, i);

    // The last reading before Stop takes long enough to press Stop meanwhile.
    FakeGpib::readDelayMs = onItsWay && taken == 1 ? 100 : 0;
    ui->pbStartMeasure->click();
    if (!onItsWay || taken > 1)
        waitForReading(w);
    for (int i = 2; i <= taken; ++i) {
        if (onItsWay && i == taken) {
            FakeGpib::readDelayMs = 100;
            windowRun(w)->tick();
        } else {
            tickNow(w);
        }
    }
    QCOMPARE(windowRun(w)->readingInFlight(), onItsWay);
    if (!onItsWay)
        QCOMPARE(ui->progressBar->value(), taken * 10);

    ui->pbStartMeasure->click(); // Stop
    QCOMPARE(ui->pbStartMeasure->text(), QStringLiteral("Start"));
    QCOMPARE(windowModel(w)->rowCount(), 0);
    if (onItsWay) {
        waitForReading(w);
    } else {
        QVERIFY(windowRun(w)->tickPending());
        tickNow(w); // the armed reading, now rather than in half a second
    }

    QCOMPARE(statusText(w), status);
    QCOMPARE(windowModel(w)->rowCount(), rows);
    QCOMPARE(FakeGpib::reads, 2 * (onItsWay ? taken : taken + 1));
    // Stopped: the bar claims no finished run, whether or not a point was kept.
    QCOMPARE(ui->progressBar->value(), 0);
    QCOMPARE(windowRun(w)->tickCount(), 0);
    QVERIFY(!windowRun(w)->tickPending());
    QVERIFY(ui->pbGetMarkerPos->isEnabled());

    // The next run is whole again: the plain text, and the bar at 100.
    FakeGpib::reset();
    ui->sbPointsCount->setValue(1);
    FakeGpib::queueReading(3e6, -33);
    ui->pbStartMeasure->click();
    waitForReading(w);
    QCOMPARE(statusText(w), QStringLiteral("Point added: X = 3e+06; Y = -33; dY = 0"));
    QCOMPARE(ui->progressBar->value(), 100);
}

void tst_WindowMeasure::oneReadingMakesThePoint_data()
{
    QTest::addColumn<int>("n");
    QTest::newRow("N = 0") << 0;
    QTest::newRow("N = 1") << 1;
}

void tst_WindowMeasure::oneReadingMakesThePoint()
{
    QFETCH(int, n);
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    measureWithoutIdentifying(w);
    WindowUi ui(w);
    ui->sbPointsCount->setValue(n);
    FakeGpib::queueReading(3e6, -35.5);

    ui->pbStartMeasure->click();
    waitForReading(w);

    QCOMPARE(statusText(w), QStringLiteral("Point added: X = 3e+06; Y = -35.5; dY = 0"));
    QCOMPARE(windowModel(w)->rowCount(), 1);
    QCOMPARE(ui->progressBar->value(), 100);
    QCOMPARE(ui->pbStartMeasure->text(), QStringLiteral("Start"));
    QCOMPARE(windowRun(w)->tickCount(), 0);
    QVERIFY(!windowRun(w)->tickPending());
    QCOMPARE(FakeGpib::reads, 2);
}

void tst_WindowMeasure::startWhileStopping()
{
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    measureWithoutIdentifying(w);
    WindowUi ui(w);
    ui->sbPointsCount->setValue(4);
    for (int i = 1; i <= 20; ++i)
        FakeGpib::queueReading(1e6 + i * 1e3, i); // a marker that drifts, within the tolerance

    ui->pbStartMeasure->click(); // reading 1
    waitForReading(w);
    tickNow(w);                  // reading 2
    ui->pbStartMeasure->click(); // Stop: reading 3 is still to come
    QVERIFY(windowRun(w)->tickPending());
    ui->pbStartMeasure->click(); // Start again before that tick

    // The stopped run gets its last reading and its point before the new run begins.
    QTRY_COMPARE_WITH_TIMEOUT(windowRun(w)->tickCount(), 1, 5000);
    waitForReading(w);
    QCOMPARE(windowModel(w)->rowCount(), 1);
    const TableRow first = tableRow(w, 0);
    QCOMPARE(first.x, 1.003e6);
    QCOMPARE(first.y, 2.0);
    // The new run starts alone: one reading, its own sums, one tick pending.
    QCOMPARE(windowRun(w)->ySum(), 4.0);
    QCOMPARE(ui->pbStartMeasure->text(), QStringLiteral("Stop"));
    QVERIFY(windowRun(w)->tickPending());

    // Let the timer run the new point to its end: readings 4 to 7, those after the
    // armed one without the half second's wait.
    windowRun(w)->setReadingIntervalMs(10);
    QTRY_COMPARE_WITH_TIMEOUT(windowModel(w)->rowCount(), 2, 5000);
    const TableRow second = tableRow(w, 1);
    QCOMPARE(second.x, 1.007e6);
    QCOMPARE(second.y, 5.5);
    QCOMPARE(statusText(w), QStringLiteral("Point added: X = 1.007e+06; Y = 5.5; dY = 1.11803"));
    QCOMPARE(FakeGpib::reads, 14);
    QVERIFY(!windowRun(w)->tickPending());
    QCOMPARE(windowRun(w)->tickCount(), 0);
}

void tst_WindowMeasure::stopWhileReadingIsTaken()
{
    // Stop is taken at once; the reading on its way counts as the run's last.
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    measureWithoutIdentifying(w);
    WindowUi ui(w);
    ui->sbPointsCount->setValue(10);
    for (double y : {-30.0, -31.0, -32.0})
        FakeGpib::queueReading(2e6, y);
    ui->pbStartMeasure->click();
    waitForReading(w);
    tickNow(w);
    FakeGpib::readDelayMs = 100; // the third reading takes long enough to press Stop meanwhile
    windowRun(w)->tick();
    QVERIFY(windowRun(w)->readingInFlight());
    QVERIFY(ui->pbStartMeasure->isEnabled());
    ui->pbStartMeasure->click(); // Stop while reading 3 is on its way
    QCOMPARE(ui->pbStartMeasure->text(), QStringLiteral("Start"));
    QVERIFY(!ui->pbStartMeasure->isEnabled()); // until the reading is back
    waitForReading(w);
    QCOMPARE(windowModel(w)->rowCount(), 1);
    QCOMPARE(statusText(w), QStringLiteral("Point added from 3 of 10 readings: X = 2e+06; Y = -31; dY = 0.816497"));
    QVERIFY(ui->pbStartMeasure->isEnabled());
    QVERIFY(!windowRun(w)->tickPending());
}

void tst_WindowMeasure::closeDuringRunAsksFirst()
{
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    measureWithoutIdentifying(w);
    WindowUi ui(w);
    ui->sbPointsCount->setValue(2);
    FakeGpib::queueReading(2e6, -30);
    FakeGpib::queueReading(2e6, -32);
    ModalDriver modals;
    ui->pbStartMeasure->click();
    waitForReading(w); // the second reading is armed

    QString asked;
    bool closed = true;
    modals.run([&] { closed = w.close(); }, {[&](QWidget *modal) {
                   auto *box = qobject_cast<QMessageBox *>(modal);
                   QVERIFY(box);
                   asked = box->text();
                   QCOMPARE(box->defaultButton(), box->button(QMessageBox::Cancel));
                   tickNow(w); // the run goes on under the question
                   box->button(QMessageBox::Cancel)->click();
               }});
    QCOMPARE(asked, QStringLiteral("A run is in progress: stop it and close?"));
    QVERIFY(!closed);
    QCOMPARE(windowModel(w)->rowCount(), 1);
    QCOMPARE(statusText(w), QStringLiteral("Point added: X = 2e+06; Y = -31; dY = 1"));

    // Nothing runs now: only the unsaved point is asked about.
    modals.run([&] { closed = w.close(); }, {ModalDriver::press(QMessageBox::Discard)});
    QVERIFY(closed);
    QCOMPARE(modals.unexpected, 0);
}

void tst_WindowMeasure::failedReadingEndsTheRun_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("boxes");

    QTest::newRow("silent analyser")
        << "timeout" << "Run stopped: reading 2 of 3 failed (no answer in time); no point added" << 0;
    QTest::newRow("device cannot be opened")
        << "ibdev" << "Run stopped: reading 2 of 3 failed (device not open); no point added" << 1;
    QTest::newRow("write fails") << "ibwrt"
                                 << "Run stopped: reading 2 of 3 failed (write failed); no point added" << 1;
    QTest::newRow("reply is text") << "text"
                                   << "Run stopped: reading 2 of 3 failed (not a number ('OVERLOAD')); no point added"
                                   << 0;
}

void tst_WindowMeasure::failedReadingEndsTheRun()
{
    QFETCH(QString, failure);
    QFETCH(QString, status);
    QFETCH(int, boxes);

    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    measureWithoutIdentifying(w);
    WindowUi ui(w);
    ui->sbPointsCount->setValue(3);
    FakeGpib::queueReading(1e6, -40);
    ModalDriver catcher;

    ui->pbStartMeasure->click();
    waitForReading(w);
    FakeGpib::ibdevFails = failure == QLatin1String("ibdev");
    if (failure == QLatin1String("ibwrt"))
        FakeGpib::failingWrite = "CALC:MARK:X?";
    if (failure == QLatin1String("text"))
        FakeGpib::replies << "OVERLOAD\n";
    tickNow(w);

    QCOMPARE(catcher.boxes.size(), boxes);
    QCOMPARE(statusText(w), status);
    QCOMPARE(windowModel(w)->rowCount(), 0);
    QCOMPARE(ui->progressBar->value(), 0); // it was at 33
    QCOMPARE(ui->pbStartMeasure->text(), QStringLiteral("Start"));
    QVERIFY(ui->pbGetMarkerPos->isEnabled());
    QVERIFY(windowRun(w)->isIdle());
    QVERIFY(!windowRun(w)->tickPending());
    QCOMPARE(windowRun(w)->tickCount(), 0);

    // The next run starts from scratch: its point holds none of the failed run's readings.
    FakeGpib::reset();
    ui->sbPointsCount->setValue(1);
    FakeGpib::queueReading(2e6, -33);
    ui->pbStartMeasure->click();
    waitForReading(w);
    QCOMPARE(statusText(w), QStringLiteral("Point added: X = 2e+06; Y = -33; dY = 0"));
}

void tst_WindowMeasure::silentSimulatorStopsTheRun()
{
    clearSimulatorFailures();
    qputenv("KESTRAME_GPIB_LIBRARY", KESTRAME_GPIBSIM_FILE);
    qputenv("KESTRAME_SIM_FAIL", "timeout");
    MainWindow w;
    WindowUi ui(w);
    measureWithoutIdentifying(w);
    ui->sbPointsCount->setValue(3);

    ui->pbStartMeasure->click();
    waitForReading(w);

    QCOMPARE(statusText(w), QStringLiteral("Run stopped: reading 1 of 3 failed (no answer in time); no point added"));
    QCOMPARE(windowModel(w)->rowCount(), 0);
    qunsetenv("KESTRAME_SIM_FAIL");
}

void tst_WindowMeasure::windowAnswersWhileRunWaits()
{
    // The simulated analyser keeps each read waiting 300 ms before its time-out: a window
    // blocked meanwhile would see its 20 ms timer fire once or twice, not 15 times.
    clearSimulatorFailures();
    qputenv("KESTRAME_GPIB_LIBRARY", KESTRAME_GPIBSIM_FILE);
    qputenv("KESTRAME_SIM_FAIL", "timeout");
    qputenv("KESTRAME_SIM_TIMEOUT_MS", "300");
    MainWindow w;
    WindowUi ui(w);
    measureWithoutIdentifying(w);
    int fired = 0;
    QTimer probe; // stands for the user's input and the repaints
    QObject::connect(&probe, &QTimer::timeout, [&] { ++fired; });
    probe.start(20);

    ui->pbStartMeasure->click();
    QVERIFY(windowRun(w)->readingInFlight());
    QCOMPARE(ui->pbStartMeasure->text(), QStringLiteral("Stop"));
    QVERIFY(ui->pbStartMeasure->isEnabled());
    waitForReading(w);

    QVERIFY2(fired >= 5, qPrintable(QString::number(fired)));
    QCOMPARE(statusText(w), QStringLiteral("Run stopped: reading 1 of 10 failed (no answer in time); no point added"));
    clearSimulatorFailures();
}

void tst_WindowMeasure::simulatedBand()
{
    // The whole road through the simulated analyser: peak search, then a timed run, per point.
    qputenv("KESTRAME_GPIB_LIBRARY", KESTRAME_GPIBSIM_FILE);
    clearSimulatorFailures();
    qputenv("KESTRAME_SIM_A", "-30");
    qputenv("KESTRAME_SIM_FC", "5e6");
    qputenv("KESTRAME_SIM_NOISE", "0.2");
    qputenv("KESTRAME_SIM_STEPS", "4");
    qputenv("KESTRAME_SIM_SEED", "7");
    MainWindow w;
    WindowUi ui(w);
    ui->sbPointsCount->setValue(3);
    windowRun(w)->setReadingIntervalMs(10);
    ModalDriver catcher;

    for (int point = 0; point < 4; ++point) {
        ui->pbSearchPeak->click();
        QTRY_VERIFY_WITH_TIMEOUT(ui->pbStartMeasure->isEnabled(), 5000);
        ui->pbStartMeasure->click();
        QTRY_COMPARE_WITH_TIMEOUT(ui->pbStartMeasure->text(), QStringLiteral("Start"), 5000);
    }

    QVERIFY(catcher.boxes.isEmpty());
    QVERIFY(w.windowTitle().contains(QLatin1String("simulated analyser")));
    QCOMPARE(windowModel(w)->rowCount(), 4);
    QList<double> xs;
    for (int r = 0; r < 4; ++r) {
        const TableRow p = tableRow(w, r);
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
