// The Sweep dock: a band measured with the generator stepping the tone, its traffic,
// stopping and failing, and a whole band on the simulated bus with a fit at the end.
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLibrary>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QtTest>

#include <cmath>

#include "app/mainwindow.h"
#include "instrument/gpibdriver.h"
#include "measure/sweep.h"
#include "support/fakegpib.h"
#include "support/modaldriver.h"
#include "support/windowui.h"

namespace {

struct SweepUi
{
    explicit SweepUi(MainWindow &w)
        : ui(w)
    {
    }
    WindowUi ui;
    QDoubleSpinBox *start = ui.child<QDoubleSpinBox>("dsbSweepStart");
    QDoubleSpinBox *stop = ui.child<QDoubleSpinBox>("dsbSweepStop");
    QSpinBox *points = ui.child<QSpinBox>("sbSweepPoints");
    QCheckBox *log = ui.child<QCheckBox>("chkSweepLog");
    QSpinBox *settle = ui.child<QSpinBox>("sbSettleMs");
    QCheckBox *calculate = ui.child<QCheckBox>("chkSweepCalculate");
    QPushButton *run = ui.child<QPushButton>("pbSweep");
    QLineEdit *generator = ui.child<QLineEdit>("leGeneratorResource");
    QProgressBar *progress = ui.child<QProgressBar>("progressSweep");
};

Sweep *sweepOf(MainWindow &w) { return w.findChild<Sweep *>(); }

void waitForSweep(MainWindow &w, int timeoutMs = 10000)
{
    QTRY_VERIFY_WITH_TIMEOUT(!sweepOf(w)->isRunning(), timeoutMs);
}

QList<double> column(MainWindow &w, int c)
{
    QList<double> values;
    for (int r = 0; r < windowModel(w)->rowCount(); ++r)
        values << windowModel(w)->index(r, c).data().toDouble();
    return values;
}

const QByteArray sweepDone = "1\n"; // the analyser's answer to *OPC? once its sweep is over

// What the bench answers for one swept point: the generator on at `hz`, a sweep and the
// peak at `hz`, then each reading's sweep, X and Y, and the generator still on at `hz`.
void queuePoint(double hz, const QList<double> &levels)
{
    FakeGpib::queueGeneratorAt(hz);
    FakeGpib::replies << sweepDone << QByteArray::number(hz, 'E', 9) + '\n';
    for (double y : levels) {
        FakeGpib::replies << sweepDone;
        FakeGpib::queueReading(hz, y);
    }
    FakeGpib::queueGeneratorAt(hz);
}

} // namespace

class tst_WindowSweep : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void dockDefaults();
    void traffic();
    void stopKeepsFinishedPoints();
    void failedReadingEndsSweep();
    void closeAsksFirst_data();
    void closeAsksFirst();
    void stopAndClose();
    void bandOnSimulatedBus_data();
    void bandOnSimulatedBus();
    void generatorSwitchedOffMidSweep();
};

void tst_WindowSweep::init()
{
    FakeGpib::reset();
    clearSettings(); // a sweep set by the test before is remembered
}

void tst_WindowSweep::dockDefaults()
{
    MainWindow w;
    SweepUi s(w);
    QCOMPARE(s.generator->text(), QStringLiteral("GPIB0::19::INSTR"));
    QCOMPARE(s.start->value(), 1e6);
    QCOMPARE(s.stop->value(), 2.5e7);
    QCOMPARE(s.points->value(), 11);
    QVERIFY(s.log->isChecked());
    QCOMPARE(s.settle->value(), 200);
    QVERIFY(s.calculate->isChecked());
    QCOMPARE(s.run->text(), QStringLiteral("Run Sweep"));

    // Frequencies show with the unit that suits them, however they were typed.
    QCOMPARE(s.start->text(), QStringLiteral("1 MHz"));
    QCOMPARE(s.stop->text(), QStringLiteral("25 MHz"));
    s.start->selectAll();
    QTest::keyClicks(s.start, "2.5e5");
    s.start->interpretText();
    QCOMPARE(s.start->value(), 2.5e5);
    QCOMPARE(s.start->text(), QStringLiteral("250 kHz"));
    // The arrows step by a tenth, to a round frequency.
    s.stop->stepBy(1);
    QCOMPARE(s.stop->text(), QStringLiteral("27.5 MHz"));
    s.stop->stepBy(-2);
    QCOMPARE(s.stop->value(), 2.27e7);
}

void tst_WindowSweep::traffic()
{
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    measureWithoutIdentifying(w);
    SweepUi s(w);
    s.ui->sbPointsCount->setValue(1);
    s.points->setValue(2);
    s.settle->setValue(0);
    s.calculate->setChecked(false);
    queuePoint(1e6, {-30});
    queuePoint(2.5e7, {-44});
    QSignalSpy messages(s.ui->statusBar, &QStatusBar::messageChanged);

    s.run->click();
    QCOMPARE(s.run->text(), QStringLiteral("Stop Sweep"));
    QVERIFY(!s.ui->pbStartMeasure->isEnabled());
    QVERIFY(!s.ui->pbGetMarkerPos->isEnabled());
    waitForSweep(w);

    // A fresh sweep for the peak search and for each reading; the analyser's time-out
    // raised to 10 s (code 13) around them, and the generator checked before each point
    // and again after its readings.
    const QString gen = "ibdev 0 19 0 11 1 0", ana = "ibdev 0 21 0 11 1 0";
    const QStringList check = {gen, "ibclr 17", "ibwrt 17 :OUTP? 6", "ibrd 17 1024", "ibwrt 17 :FREQ? 6", "ibrd 17 1024",
                               "ibonl 17 0"};
    const auto point = [&](const QString &tuned, int length) {
        return QStringList{gen, "ibclr 17", QStringLiteral("ibwrt 17 :FREQ %1 %2").arg(tuned).arg(length), "ibonl 17 0"}
               + check
               + QStringList{ana, "ibclr 17", "ibtmo 17 13", "ibwrt 17 INIT:IMM;*OPC? 14", "ibrd 17 1024",
                             "ibwrt 17 CALC:MARK:MAX 13", "ibwrt 17 CALC:MARK:X? 12", "ibrd 17 1024", "ibtmo 17 11",
                             "ibonl 17 0", ana, "ibclr 17", "ibtmo 17 13", "ibwrt 17 INIT:IMM;*OPC? 14", "ibrd 17 1024",
                             "ibwrt 17 CALC:MARK:X? 12", "ibrd 17 1024", "ibwrt 17 CALC:MARK:Y? 12", "ibrd 17 1024",
                             "ibtmo 17 11", "ibonl 17 0"}
               + check;
    };
    const QStringList expected =
        QStringList{gen, "ibclr 17", "ibwrt 17 :POW -10 8", "ibwrt 17 :OUTP ON 8", "ibonl 17 0",
                    ana, "ibclr 17", "ibwrt 17 INIT:CONT OFF 13", "ibonl 17 0"}
        + point("1e+06", 11) + point("2.5e+07", 13)
        + QStringList{gen, "ibclr 17", "ibwrt 17 :OUTP OFF 9", "ibonl 17 0",
                      ana, "ibclr 17", "ibwrt 17 INIT:CONT ON 12", "ibonl 17 0"};
    QCOMPARE(FakeGpib::calls, expected);
    QCOMPARE(statusText(w), QStringLiteral("Sweep done: 2 points"));
    QVERIFY(messages.contains(QVariantList{QStringLiteral("Sweep: point 1 of 2 at 1 MHz")}));
    QVERIFY(messages.contains(QVariantList{QStringLiteral("Sweep: point 2 of 2 at 25 MHz")}));
    QCOMPARE(column(w, 0), (QList<double>{1e6, 2.5e7}));
    QCOMPARE(column(w, 1), (QList<double>{-30, -44}));
    QCOMPARE(s.run->text(), QStringLiteral("Run Sweep"));
    QVERIFY(s.ui->pbStartMeasure->isEnabled());
    QCOMPARE(s.progress->value(), 100); // done, until the next start
    QCOMPARE(s.ui->progressBar->value(), 100);
}

void tst_WindowSweep::stopKeepsFinishedPoints()
{
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    measureWithoutIdentifying(w);
    SweepUi s(w);
    s.ui->sbPointsCount->setValue(3);
    s.settle->setValue(0);
    queuePoint(1e6, {-30, -31, -32});
    queuePoint(1.379729661e6, {-30, -31, -32});
    FakeGpib::readDelayMs = 100; // time to press Stop while the second point reads

    s.run->click();
    QTRY_COMPARE_WITH_TIMEOUT(windowModel(w)->rowCount(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(FakeGpib::reads >= 19, 10000); // the second point's readings are under way
    s.run->click(); // Stop Sweep
    waitForSweep(w);

    QCOMPARE(statusText(w), QStringLiteral("Sweep stopped at point 2 of 11 (stopped); 1 point kept"));
    QCOMPARE(windowModel(w)->rowCount(), 1); // the point in progress is dropped
    // Neither bar claims more than was done: both back at 0, though a point was kept.
    QCOMPARE(s.progress->value(), 0);
    QCOMPARE(s.ui->progressBar->value(), 0);
    // The output goes off, then the analyser sweeps on its own again.
    QCOMPARE(FakeGpib::calls.mid(FakeGpib::calls.size() - 7),
             (QStringList{"ibclr 17", "ibwrt 17 :OUTP OFF 9", "ibonl 17 0", "ibdev 0 21 0 11 1 0", "ibclr 17",
                          "ibwrt 17 INIT:CONT ON 12", "ibonl 17 0"}));
    QCOMPARE(s.run->text(), QStringLiteral("Run Sweep"));
}

// What the close question shows, and the answer it is given once `ready` holds.
static ModalHandler answerStopQuestion(QStringList *seen, const QString &answer, const std::function<bool()> &ready)
{
    return [=](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY2(box, "expected the close question");
        QStringList buttons;
        for (QAbstractButton *button : box->buttons())
            buttons << button->text();
        buttons.sort();
        *seen << box->windowTitle() << box->text() << buttons.join(QLatin1Char('|'))
              << box->defaultButton()->text();
        QVERIFY(QTest::qWaitFor(ready, 20000));
        for (QAbstractButton *button : box->buttons())
            if (button->text() == answer)
                button->click();
    };
}

void tst_WindowSweep::closeAsksFirst_data()
{
    QTest::addColumn<bool>("answerWhileRunning");
    // The answer waits for the sweep's end: its points kept coming under the question.
    QTest::newRow("Cancel once the sweep is over") << false;
    // Cancel at once: the sweep is still running afterwards and ends on its own.
    QTest::newRow("Cancel while it runs") << true;
}

void tst_WindowSweep::closeAsksFirst()
{
    // Closing mid-sweep asks first; the sweep goes on meanwhile, and Cancel leaves it
    // to finish.
    QFETCH(bool, answerWhileRunning);
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    measureWithoutIdentifying(w);
    SweepUi s(w);
    s.ui->sbPointsCount->setValue(2);
    s.points->setValue(2);
    s.settle->setValue(0);
    s.calculate->setChecked(false);
    queuePoint(1e6, {-30, -30});
    queuePoint(2.5e7, {-44, -44});
    FakeGpib::readDelayMs = 20;
    ModalDriver modals;
    s.run->click();
    QTRY_COMPARE_WITH_TIMEOUT(windowModel(w)->rowCount(), 1, 10000);
    QVERIFY(sweepOf(w)->isRunning());

    // Answered at once, the second point's readings are certainly still to come.
    if (answerWhileRunning)
        FakeGpib::readDelayMs = 200;
    QStringList seen;
    bool closed = true;
    modals.run([&] { closed = w.close(); },
               {answerStopQuestion(&seen, QStringLiteral("Cancel"),
                                   [&] { return answerWhileRunning || !sweepOf(w)->isRunning(); })});
    QCOMPARE(seen, (QStringList{"Kestrame", "A sweep is running: stop it and close?", "Cancel|Stop and Close",
                                "Cancel"}));
    QVERIFY(!closed);
    QCOMPARE(modals.unexpected, 0);
    if (answerWhileRunning) {
        QVERIFY(sweepOf(w)->isRunning());
        QCOMPARE(FakeGpib::calls.filter(":OUTP OFF").size(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!sweepOf(w)->isRunning(), 10000);
    }
    // The second point came after the question was asked.
    QCOMPARE(windowModel(w)->rowCount(), 2);
    QCOMPARE(statusText(w), QStringLiteral("Sweep done: 2 points"));
    QCOMPARE(s.progress->value(), 100);
    QCOMPARE(FakeGpib::calls.filter(":OUTP OFF").size(), 1);
}

void tst_WindowSweep::stopAndClose()
{
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    measureWithoutIdentifying(w);
    SweepUi s(w);
    s.ui->sbPointsCount->setValue(3);
    s.settle->setValue(0);
    queuePoint(1e6, {-30, -31, -32});
    queuePoint(1.379729661e6, {-30, -31, -32});
    FakeGpib::readDelayMs = 50;
    ModalDriver modals;
    s.run->click();
    QTRY_COMPARE_WITH_TIMEOUT(windowModel(w)->rowCount(), 1, 10000);

    bool closed = false;
    bool runningAtQuestion = false;
    const ModalHandler stopAndClose = ModalDriver::pressText(QStringLiteral("Stop and Close"));
    modals.run([&] { closed = w.close(); }, {[&](QWidget *modal) {
                                                  runningAtQuestion = sweepOf(w)->isRunning();
                                                  stopAndClose(modal);
                                              },
                                              ModalDriver::press(QMessageBox::Discard)}); // then the unsaved point
    QVERIFY(runningAtQuestion); // nothing stopped before the answer
    QVERIFY(closed);
    QCOMPARE(modals.unexpected, 0);
    QVERIFY(!sweepOf(w)->isRunning());
    QCOMPARE(windowModel(w)->rowCount(), 1);
    // Stopped before the window went: the tone off, the analyser sweeping on its own.
    QCOMPARE(FakeGpib::calls.filter(":OUTP OFF").size(), 1);
    QCOMPARE(FakeGpib::calls.filter("INIT:CONT ON").size(), 1);
}

void tst_WindowSweep::failedReadingEndsSweep()
{
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    measureWithoutIdentifying(w);
    SweepUi s(w);
    s.ui->sbPointsCount->setValue(1);
    s.points->setValue(3);
    s.settle->setValue(0);
    s.calculate->setChecked(false);
    queuePoint(1e6, {-30});
    // The second point's sweep ends, but its marker never answers.
    FakeGpib::queueGeneratorAt(5e6);
    FakeGpib::replies << sweepDone << "5E+06\n" << sweepDone;

    s.run->click();
    waitForSweep(w);

    QCOMPARE(statusText(w), QStringLiteral("Sweep stopped at point 2 of 3 (no answer in time); 1 point kept"));
    QCOMPARE(windowModel(w)->rowCount(), 1);
    QCOMPARE(s.progress->value(), 0);
    QCOMPARE(s.ui->progressBar->value(), 0);
    QVERIFY(FakeGpib::calls.contains("ibwrt 17 :OUTP OFF 9"));
    QCOMPARE(FakeGpib::calls.filter("INIT:CONT ON").size(), 1);
    QVERIFY(s.ui->pbStartMeasure->isEnabled());
}

void tst_WindowSweep::bandOnSimulatedBus_data()
{
    QTest::addColumn<QByteArray>("sweepMs");
    QTest::newRow("analyser without sweep time") << QByteArray("0");
    QTest::newRow("sweeping analyser, fresh sweeps") << QByteArray("50");
}

void tst_WindowSweep::bandOnSimulatedBus()
{
    // The simulated analyser and generator on one driver; the sweep runs by itself and
    // the fit that follows finds the band the simulator was given.
    QFETCH(QByteArray, sweepMs);
    for (const char *name : {"KESTRAME_SIM_FAIL", "KESTRAME_SIM_IBERR", "KESTRAME_SIM_FAIL_COMMAND",
                             "KESTRAME_SIM_TIMEOUT_MS", "KESTRAME_SIM_A", "KESTRAME_SIM_FC", "KESTRAME_SIM_NOISE",
                             "KESTRAME_SIM_STEPS", "KESTRAME_SIM_GENERATOR_ADDRESS", "KESTRAME_SIM_DIALECT"})
        qunsetenv(name);
    qputenv("KESTRAME_GPIB_LIBRARY", KESTRAME_GPIBSIM_FILE);
    qputenv("KESTRAME_SIM_SEED", "20261216");
    qputenv("KESTRAME_SIM_SWEEP_MS", sweepMs);
    MainWindow w;
    SweepUi s(w);
    ModalDriver modals;
    s.ui->sbPointsCount->setValue(3);
    s.settle->setValue(0);
    s.ui->cbCalculationType->setCurrentText(QStringLiteral("LM; Log Scale"));
    QCOMPARE(s.ui->cbCalculationType->currentIndex(), 2);

    s.run->click();
    waitForSweep(w, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(statusText(w).startsWith(QLatin1String("Parameters")), 10000);

    QCOMPARE(modals.boxes.size(), 0);
    const QList<double> xs = column(w, 0);
    QCOMPARE(xs.size(), 11);
    QVERIFY(std::is_sorted(xs.begin(), xs.end()));
    QCOMPARE(xs.first(), 1e6);
    QCOMPARE(xs.last(), 2.5e7);

    static const QRegularExpression fit(
        QString::fromUtf8("^Parameters A = (\\S+) ± (\\S+); Fc = (\\S+) ± (\\S+);"));
    const QRegularExpressionMatch m = fit.match(statusText(w));
    QVERIFY2(m.hasMatch(), qPrintable(statusText(w)));
    const double a = m.captured(1).toDouble(), aError = m.captured(2).toDouble();
    const double fc = m.captured(3).toDouble(), fcError = m.captured(4).toDouble();
    QVERIFY2(std::abs(a + 30.0) <= 3 * aError, qPrintable(statusText(w)));
    QVERIFY2(std::abs(fc - 5e6) <= 3 * fcError, qPrintable(statusText(w)));
    qunsetenv("KESTRAME_GPIB_LIBRARY");
    qunsetenv("KESTRAME_SIM_SWEEP_MS");
}

void tst_WindowSweep::generatorSwitchedOffMidSweep()
{
    // Another client on the simulated bus switches the generator's output off once the
    // first point is in: the sweep ends there and keeps only the good point.
    qputenv("KESTRAME_GPIB_LIBRARY", KESTRAME_GPIBSIM_FILE);
    qputenv("KESTRAME_SIM_SWEEP_MS", "0");
    MainWindow w;
    SweepUi s(w);
    ModalDriver modals;
    s.ui->sbPointsCount->setValue(1);
    s.settle->setValue(300);
    s.calculate->setChecked(false);
    QLibrary bus(QStringLiteral(KESTRAME_GPIBSIM_FILE));
    QVERIFY(bus.load());
    const auto ibdev = reinterpret_cast<GpibDriver::IbdevFn>(bus.resolve("ibdev"));
    const auto ibwrt = reinterpret_cast<GpibDriver::IbwrtFn>(bus.resolve("ibwrt"));
    const auto ibonl = reinterpret_cast<GpibDriver::IbonlFn>(bus.resolve("ibonl"));
    QVERIFY(ibdev && ibwrt && ibonl);

    s.run->click();
    QTRY_COMPARE_WITH_TIMEOUT(windowModel(w)->rowCount(), 1, 10000);
    const int other = ibdev(0, 19, 0, 11, 1, 0);
    QVERIFY(other > 0);
    ibwrt(other, ":OUTP OFF", 9);
    ibonl(other, 0);
    waitForSweep(w);

    QCOMPARE(statusText(w), QStringLiteral("Sweep stopped at point 2 of 11 (generator output is off); 1 point kept"));
    QCOMPARE(windowModel(w)->rowCount(), 1);
    QCOMPARE(modals.boxes.size(), 0);
    qunsetenv("KESTRAME_GPIB_LIBRARY");
    qunsetenv("KESTRAME_SIM_SWEEP_MS");
}

QTEST_MAIN(tst_WindowSweep)
#include "tst_window_sweep.moc"
