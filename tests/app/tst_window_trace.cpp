// Capture Trace and the reference, through the window as a user reaches them: the
// analyser's whole trace from kestrame-simulator over the raw socket, a run on the fake
// GPIB driver measured against the table, the reference offered at the next start.
#include <QCheckBox>
#include <QLabel>
#include <QtTest>

#include <cmath>

#include "app/mainwindow.h"
#include "support/fakegpib.h"
#include "support/journalfiles.h"
#include "support/modaldriver.h"
#include "support/simulatorprocess.h"
#include "support/windowui.h"

namespace {

// The simulator's span with its SimulatorProcess's Fc of 4 MHz: 0.2·Fc to 5·Fc.
constexpr double spanStart = 0.8e6, spanStop = 20e6;
constexpr int tracePoints = 101; // the simulator's fewest, set with SWE:POIN

// Its band with A -20 dB, no noise: what the tracking generator shows in each bin.
double bandLevel(double hz)
{
    const double f = hz / 4e6;
    return -20.0 - 10.0 * std::log10(1.0 + f * f);
}

QLabel *referenceLabel(QMainWindow &w) { return WindowUi(w).child<QLabel>("lbReference"); }
QString levelAxisTitle(QMainWindow &w) { return WindowUi(w)->wPlot->yAxis->label(); }

// The window on the simulator's analyser, `traces` traces each from a fresh sweep.
void useSimulator(MainWindow &w, const SimulatorProcess &simulator, int traces)
{
    QVERIFY(w.setResource(QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(simulator.port)));
    WindowUi(w).child<QCheckBox>("chkFreshSweep")->setChecked(true);
    WindowUi(w)->sbPointsCount->setValue(traces);
}

// Answers a message box with `answer` once its text is `text`.
ModalHandler answerAfter(const QString &text, const ModalHandler &answer)
{
    return [=](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY2(box, "expected a message box");
        QCOMPARE(box->text(), text);
        answer(modal);
    };
}

ModalHandler pressAfter(const QString &text, const QString &button)
{
    return answerAfter(text, ModalDriver::pressText(button));
}

// Points left by a window destroyed without closing would be offered for recovery first.
void removeJournals()
{
    for (const QString &name : journalFiles())
        QVERIFY(QFile::remove(QDir(PointJournal::defaultFolder()).filePath(name)));
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
}

} // namespace

Q_DECLARE_METATYPE(TableRow)

class tst_WindowTrace : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void capture_data();
    void capture();
    void refusedWithoutFreshSweeps();
    void measuredAgainstTheTable();
    void tooFewPointsRefused_data();
    void tooFewPointsRefused();
    void offeredAtTheNextStart_data();
    void offeredAtTheNextStart();
    void missingFileDropped();
    void closeAsksDuringCapture_data();
    void closeAsksDuringCapture();
};

void tst_WindowTrace::init()
{
    FakeGpib::reset();
    clearSettings();
    removeJournals();
}

void tst_WindowTrace::capture_data()
{
    QTest::addColumn<int>("stopAtTrace"); // -1: not stopped; 0: as it starts
    QTest::addColumn<QString>("status");
    QTest::newRow("three traces") << -1 << "Trace captured: 101 points from 800 kHz to 20 MHz";
    QTest::newRow("stopped after the first") << 1 << "Capture stopped after trace 1 of 3; no points added";
    // Before the first trace: while the analyser is still asked who it is.
    QTest::newRow("stopped at once") << 0 << "Capture stopped after trace 0 of 3; no points added";
}

void tst_WindowTrace::capture()
{
    QFETCH(int, stopAtTrace);
    QFETCH(QString, status);
    SimulatorProcess simulator({"KESTRAME_SIM_SWEEP_MS=5"});
    QString error;
    QVERIFY2(simulator.start({"--port", "0"}, &error), qPrintable(error));
    ScpiClient other;
    QVERIFY(other.connectTo(simulator.port));
    other.send("SWE:POIN " + QByteArray::number(tracePoints) + '\n');
    QCOMPARE(other.query("SWE:POIN?").trimmed(), QByteArray::number(tracePoints));
    other.send("OUTP ON\n"); // the analyser's tracking generator: the band on its screen
    QCOMPARE(other.query("OUTP?").trimmed(), QByteArray("1"));

    MainWindow w;
    WindowUi ui(w);
    useSimulator(w, simulator, 3);
    auto *capture = ui.child<QPushButton>("pbCaptureTrace");
    auto *sweep = ui.child<QPushButton>("pbSweep");
    auto *scaleX = ui.child<QAction>("actionScaleX");
    // What the user sees as each trace starts, the asking of identities included.
    const auto checkCapturing = [&] {
        QCOMPARE(capture->text(), QStringLiteral("Stop Capture"));
        QVERIFY(capture->isEnabled());
        QVERIFY(!ui->pbStartMeasure->isEnabled());
        QVERIFY(!sweep->isEnabled());
        QVERIFY(!scaleX->isEnabled()); // the trace's points come in Hz
    };
    Bench *bench = w.findChild<Bench *>();
    QVERIFY(bench);
    int tracesStarted = 0;
    connect(bench, &Bench::traceStarted, this, [&] {
        ++tracesStarted;
        checkCapturing();
    });
    // Stop as the bar shows that trace in.
    connect(ui->progressBar, &QProgressBar::valueChanged, this, [&](int value) {
        if (stopAtTrace > 0 && value == stopAtTrace && capture->text() == QLatin1String("Stop Capture"))
            capture->click();
    });

    capture->click();
    checkCapturing();
    if (stopAtTrace == 0)
        capture->click();
    QTRY_COMPARE_WITH_TIMEOUT(statusText(w), status, 20000);
    QCOMPARE(capture->text(), QStringLiteral("Capture Trace"));
    QVERIFY(ui->pbStartMeasure->isEnabled());
    QVERIFY(sweep->isEnabled());
    QVERIFY(scaleX->isEnabled());
    QVERIFY(!QTest::currentTestFailed());

    auto *undo = ui.child<QAction>("actionUndo");
    if (stopAtTrace >= 0) {
        QCOMPARE(tracesStarted, stopAtTrace);
        QCOMPARE(windowModel(w)->rowCount(), 0);
        QCOMPARE(ui->progressBar->value(), 0);
        QVERIFY(!undo->isEnabled());
        return;
    }
    QCOMPARE(tracesStarted, 3);
    QCOMPARE(ui->progressBar->value(), ui->progressBar->maximum());
    QCOMPARE(ui->progressBar->maximum(), 3);
    const QVector<TableRow> rows = tableRows(w);
    QCOMPARE(rows.size(), tracePoints);
    for (int i = 0; i < rows.size(); ++i) {
        const double x = spanStart + i * (spanStop - spanStart) / (tracePoints - 1);
        QVERIFY2(std::abs(rows[i].x - x) <= 1e-9 * x, qPrintable(QString::number(i)));
        QVERIFY2(std::abs(rows[i].y - bandLevel(rows[i].x)) < 1e-5, qPrintable(QString::number(rows[i].y)));
        QCOMPARE(rows[i].dy, 0.0); // the same trace three times: no noise
    }

    QCOMPARE(undo->text(), QStringLiteral("Undo Capture Trace"));
    undo->trigger();
    QCOMPARE(windowModel(w)->rowCount(), 0);
}

void tst_WindowTrace::refusedWithoutFreshSweeps()
{
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    WindowUi ui(w);
    ui.child<QCheckBox>("chkFreshSweep")->setChecked(false);
    ui->sbPointsCount->setValue(2);
    FakeGpib::calls.clear();

    ui.child<QPushButton>("pbCaptureTrace")->click();
    QCOMPARE(statusText(w), // at once, before any exchange
             QStringLiteral("Capture refused: more than one trace needs \"Fresh sweep per reading\""));
    QCOMPARE(FakeGpib::calls.filter(QStringLiteral("ibwrt")), QStringList());
    QCOMPARE(ui.child<QPushButton>("pbCaptureTrace")->text(), QStringLiteral("Capture Trace"));
    QCOMPARE(windowModel(w)->rowCount(), 0);
}

void tst_WindowTrace::measuredAgainstTheTable()
{
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    measureWithoutIdentifying(w);
    WindowUi ui(w);
    ui->sbPointsCount->setValue(1);
    addPoint(w, 1e6, -1, 0.1);
    addPoint(w, 1e7, -3, 0.3);
    QCOMPARE(levelAxisTitle(w), QStringLiteral("Level (dB)"));

    ModalDriver modals;
    ui.child<QAction>("actionUseAsReference")->trigger();
    QCOMPARE(modals.unexpected, 0);
    QVERIFY(!referenceLabel(w)->isHidden());
    QCOMPARE(referenceLabel(w)->text(), QStringLiteral("Relative to the table (2 points)"));
    QCOMPARE(levelAxisTitle(w), QStringLiteral("Level relative to reference (dB)"));

    // A quarter of the way from 1 MHz to 10 MHz in log10 f.
    FakeGpib::queueReading(std::pow(10.0, 6.25), -5);
    ui->pbStartMeasure->click();
    QTRY_COMPARE_WITH_TIMEOUT(windowModel(w)->rowCount(), 3, 10000);
    QVector<TableRow> rows = tableRows(w);
    const auto measured = std::find_if(rows.cbegin(), rows.cend(), [](const TableRow &r) { return r.x != 1e6 && r.x != 1e7; });
    QVERIFY(measured != rows.cend());
    const double t = std::log10(measured->x) - 6; // of the decade
    QVERIFY(std::abs(t - 0.25) < 1e-6);
    QVERIFY(std::abs(measured->y - (-5 - (-1 - 2 * t))) < 1e-12);
    QVERIFY(std::abs(measured->dy - (0.1 + 0.2 * t)) < 1e-12); // a single reading's dY is 0
    // The table's own points stay as they were.
    QVERIFY(rows.contains(TableRow{1e6, -1, 0.1}));
    QVERIFY(rows.contains(TableRow{1e7, -3, 0.3}));

    ui.child<QAction>("actionClearReference")->trigger();
    QVERIFY(referenceLabel(w)->isHidden());
    QCOMPARE(levelAxisTitle(w), QStringLiteral("Level (dB)"));
}

void tst_WindowTrace::tooFewPointsRefused_data()
{
    QTest::addColumn<QVector<TableRow>>("points");
    QTest::newRow("empty table") << QVector<TableRow>{};
    QTest::newRow("one point") << QVector<TableRow>{{1e6, -1, 0}};
    QTest::newRow("two at one frequency") << QVector<TableRow>{{1e6, -1, 0}, {1e6, -2, 0}};
}

void tst_WindowTrace::tooFewPointsRefused()
{
    QFETCH(QVector<TableRow>, points);
    MainWindow w;
    for (const TableRow &p : points)
        addPoint(w, p.x, p.y, p.dy);
    ModalDriver modals;
    modals.run([&] { WindowUi(w).child<QAction>("actionUseAsReference")->trigger(); }, {modals.closeMessage()});
    QCOMPARE(modals.unexpected, 0);
    QCOMPARE(modals.boxes.size(), 1);
    QCOMPARE(modals.boxes.first().title, QStringLiteral("Reference"));
    QVERIFY(!modals.boxes.first().text.isEmpty());
    QVERIFY(referenceLabel(w)->isHidden());
    QCOMPARE(levelAxisTitle(w), QStringLiteral("Level (dB)"));
    QCOMPARE(tableRows(w), points);
}

void tst_WindowTrace::offeredAtTheNextStart_data()
{
    QTest::addColumn<bool>("set");
    QTest::newRow("Use Reference") << true;
    QTest::newRow("No") << false;
}

void tst_WindowTrace::offeredAtTheNextStart()
{
    QFETCH(bool, set);
    const ModalHandler answer = set ? ModalDriver::pressText(QStringLiteral("Use Reference"))
                                    : ModalDriver::press(QMessageBox::No);
    {
        MainWindow first;
        addPoint(first, 1e6, -1, 0.1);
        addPoint(first, 1e7, -3, 0.3);
        WindowUi(first).child<QAction>("actionUseAsReference")->trigger();
        QVERIFY(!referenceLabel(first)->isHidden());
        ModalDriver modals;
        modals.run([&] { QVERIFY(first.close()); }, {ModalDriver::press(QMessageBox::Discard)});
        QCOMPARE(modals.unexpected, 0);
    }

    MainWindow next;
    QVERIFY(referenceLabel(next)->isHidden()); // nothing until it is offered
    ModalDriver modals;
    modals.run([&] { next.offerRecovery(); },
               {answerAfter(QStringLiteral("Measure relative to the reference the table (2 points) again?"), answer)});
    QCOMPARE(modals.unexpected, 0);
    QCOMPARE(referenceLabel(next)->isHidden(), !set);
    if (set)
        QCOMPARE(referenceLabel(next)->text(), QStringLiteral("Relative to the table (2 points)"));
    QCOMPARE(levelAxisTitle(next),
             set ? QStringLiteral("Level relative to reference (dB)") : QStringLiteral("Level (dB)"));
    QCOMPARE(windowModel(next)->rowCount(), 0); // the reference is no table
    next.close();

    // Kept for the start after when taken, not offered again when declined.
    MainWindow third;
    ModalDriver again;
    again.run([&] { third.offerRecovery(); }, set ? QList<ModalHandler>{ModalDriver::press(QMessageBox::No)} : QList<ModalHandler>{});
    QCOMPARE(again.unexpected, 0);
    QVERIFY(referenceLabel(third)->isHidden());
}

void tst_WindowTrace::missingFileDropped()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("through.txt"));
    writeFile(path, "1e6\t-1\t0\n1e7\t-2\t0\n");
    {
        MainWindow first;
        ModalDriver modals;
        modals.run([&] { WindowUi(first).child<QAction>("actionOpenReference")->trigger(); },
                   {ModalDriver::chooseFile(path)});
        QCOMPARE(modals.unexpected, 0);
        QCOMPARE(referenceLabel(first)->text(), QStringLiteral("Relative to through.txt"));
        QVERIFY(first.close());
    }
    QVERIFY(QFile::remove(path));

    MainWindow next;
    ModalDriver modals;
    // Not offered: it says at once that the file is gone.
    modals.run([&] { next.offerRecovery(); }, {modals.closeMessage()});
    QCOMPARE(modals.unexpected, 0);
    QCOMPARE(modals.boxes.size(), 1);
    QCOMPARE(modals.boxes.first().title, QStringLiteral("Reference"));
    QVERIFY2(modals.boxes.first().text.contains(QLatin1String("through.txt")), qPrintable(modals.boxes.first().text));
    QVERIFY(referenceLabel(next)->isHidden());
    next.close();

    // Dropped: not offered again.
    MainWindow third;
    ModalDriver again;
    third.offerRecovery();
    QCOMPARE(again.unexpected, 0);
}

void tst_WindowTrace::closeAsksDuringCapture_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("atOnce"); // while the analyser is still asked who it is
    QTest::newRow("Cancel") << "Cancel" << false;
    QTest::newRow("Stop and Close") << "Stop and Close" << false;
    QTest::newRow("Stop and Close at once") << "Stop and Close" << true;
}

void tst_WindowTrace::closeAsksDuringCapture()
{
    QFETCH(QString, answer);
    QFETCH(bool, atOnce);
    // A sweep that outlasts the test: the capture is still on its first trace.
    SimulatorProcess simulator({"KESTRAME_SIM_SWEEP_MS=600000"});
    QString error;
    QVERIFY2(simulator.start({"--port", "0"}, &error), qPrintable(error));
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    useSimulator(w, simulator, 2);
    auto *capture = WindowUi(w).child<QPushButton>("pbCaptureTrace");
    capture->click();
    if (!atOnce)
        QTRY_COMPARE_WITH_TIMEOUT(statusText(w), QStringLiteral("Trace 1 of 2"), 10000);

    ModalDriver modals;
    bool closed = false;
    modals.run([&] { closed = w.close(); },
               {pressAfter(QStringLiteral("A trace capture is running: stop it and close?"), answer)});
    QCOMPARE(modals.unexpected, 0);
    const bool stop = answer == QLatin1String("Stop and Close");
    QCOMPARE(closed, stop);
    QCOMPARE(capture->text(), stop ? QStringLiteral("Capture Trace") : QStringLiteral("Stop Capture"));
    QCOMPARE(windowModel(w)->rowCount(), 0);
}

QTEST_MAIN(tst_WindowTrace)
#include "tst_window_trace.moc"
