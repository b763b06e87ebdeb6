// The averaged run and the sweep against an instrument session over the fake driver:
// what goes on the wire with a fresh sweep per reading, for the SCPI and the HP sets,
// and the checks that keep a point from claiming what it is not.
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <cmath>

#include "instrument/instrumentsession.h"
#include "measure/measurementrun.h"
#include "measure/sweep.h"
#include "support/fakegpib.h"

namespace {

const QString open = QStringLiteral("ibdev 0 21 0 11 1 0");
const QString generatorOpen = QStringLiteral("ibdev 0 19 0 11 1 0");

QString write(const QByteArray &command)
{
    return QStringLiteral("ibwrt 17 %1 %2").arg(QString::fromLatin1(command)).arg(command.size());
}

// Everything a finished run reports, in the order it came.
struct RunRecord
{
    explicit RunRecord(MeasurementRun &run)
    {
        QObject::connect(&run, &MeasurementRun::pointReady, &run,
                         [this](double x, double mean, double spread, int readings, int total) {
                             points << QList<double>{x, mean, spread};
                             texts << pointAddedText(x, mean, spread, readings, total);
                             ended = true;
                         });
        QObject::connect(&run, &MeasurementRun::runStopped, &run, [this](int readings) {
            texts << stoppedWithoutPointText(readings);
            ended = true;
        });
        QObject::connect(&run, &MeasurementRun::progress, &run, [this](int percent) { progress << percent; });
        QObject::connect(&run, &MeasurementRun::runFailed, &run, [this](int reading, int total, const QString &reason) {
            failures << QStringLiteral("reading %1 of %2: %3").arg(reading).arg(total).arg(reason);
            ended = true;
        });
        QObject::connect(&run, &MeasurementRun::runRefused, &run, [this](const QString &why) {
            failures << why;
            ended = true;
        });
    }
    QList<QList<double>> points;
    QStringList failures;
    QStringList texts; // of a point, or of a stop without one
    QList<int> progress;
    bool ended = false;
};

// A sweep of two points, 1 and 2 MHz, over two sessions on the fake bus.
struct TwoPointSweep
{
    explicit TwoPointSweep(int readingsPerPoint)
    {
        for (InstrumentSession *s : {analyser, generator})
            s->setDriver(FakeGpib::driver());
        run.setReadingsPerPoint(readingsPerPoint);
        settings.start = 1e6;
        settings.stop = 2e6;
        settings.points = 2;
        settings.settleMs = 0;
    }
    QObject owner;
    InstrumentSession *analyser = new InstrumentSession(&owner);
    InstrumentSession *generator = new InstrumentSession(&owner);
    MeasurementRun run{analyser};
    Sweep sweep{generator, analyser, &run};
    SweepSettings settings;
};

} // namespace

class tst_RunSweep : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void freshRunTraffic_data();
    void freshRunTraffic();
    void endCommandsWhateverEndsTheRun_data();
    void endCommandsWhateverEndsTheRun();
    void driverWithoutIbtmo();
    void unusableReplies_data();
    void unusableReplies();
    void markerMoves();
    void sweptPointOrder();
    void generatorChecks_data();
    void generatorChecks();
    void sweepSteps_data();
    void sweepSteps();
    void generatorUnreachable();

private:
    InstrumentSession *newSession(QObject *owner)
    {
        auto *session = new InstrumentSession(owner);
        session->setDriver(FakeGpib::driver());
        return session;
    }
};

void tst_RunSweep::init()
{
    FakeGpib::reset();
}

void tst_RunSweep::freshRunTraffic_data()
{
    QTest::addColumn<int>("preset");
    QTest::newRow("SCPI") << int(AnalyserCommands::Scpi);
    QTest::newRow("HP 8560") << int(AnalyserCommands::Hp856x);
}

void tst_RunSweep::freshRunTraffic()
{
    QFETCH(int, preset);
    const AnalyserCommands c = AnalyserCommands::preset(AnalyserCommands::Preset(preset));
    QObject owner;
    InstrumentSession *session = newSession(&owner);
    MeasurementRun run(session);
    run.setCommands(c);
    run.setReadingsPerPoint(2);
    run.setFreshSweep(true);
    run.setSweepWaitMs(25000); // T30s
    RunRecord record(run);
    FakeGpib::replies << "1\n";
    FakeGpib::queueReading(1e6, -30);
    FakeGpib::replies << "1\n";
    FakeGpib::queueReading(1e6, -32);

    run.start();
    QTRY_VERIFY_WITH_TIMEOUT(record.ended, 10000);

    // The device's time-out raised around the whole exchange (HP's TS may hold off a write).
    const QStringList reading = {write(c.sweepWait), "ibrd 17 1024", write(c.markerX), "ibrd 17 1024",
                                 write(c.markerY),   "ibrd 17 1024", "ibtmo 17 11",    "ibonl 17 0"};
    const QStringList expected = QStringList{open, "ibclr 17", "ibtmo 17 14", write(c.sweepStart)} + reading
                                 + QStringList{open, "ibclr 17", "ibtmo 17 14"} + reading
                                 + QStringList{open, "ibclr 17", write(c.sweepEnd), "ibonl 17 0"};
    QCOMPARE(FakeGpib::calls, expected);
    QCOMPARE(record.points, (QList<QList<double>>{{1e6, -31, 1}}));
    QCOMPARE(record.texts, QStringList{"Point added: X = 1e+06; Y = -31; dY = 1"});
    QCOMPARE(record.progress, (QList<int>{50, 100, 100})); // done: it stays at 100
    QVERIFY(run.isIdle());
    QVERIFY(!session->isBusy());
}

void tst_RunSweep::endCommandsWhateverEndsTheRun_data()
{
    QTest::addColumn<int>("stopIn"); // the reading on its way as Stop comes; 0: no Stop
    QTest::addColumn<QString>("outcome");
    // Stop gives up the sweep waited for: the readings before it are the run's.
    QTest::newRow("Stop in reading 1") << 1 << "Run stopped after 0 readings; no point added";
    QTest::newRow("Stop in reading 2") << 2 << "Run stopped after 1 reading; no point added";
    QTest::newRow("Stop in reading 5") << 5 << "Point added from 4 of 10 readings: X = 1e+06; Y = -31.5; dY = 1.11803";
    QTest::newRow("failed reading") << 0 << "reading 2 of 10: no sweep within 10 s";
}

void tst_RunSweep::endCommandsWhateverEndsTheRun()
{
    QFETCH(int, stopIn);
    QFETCH(QString, outcome);
    QObject owner;
    InstrumentSession *session = newSession(&owner);
    MeasurementRun run(session);
    run.setReadingsPerPoint(10);
    run.setFreshSweep(true);
    run.setSweepWaitMs(10000);
    RunRecord record(run);
    for (int i = 0; i < (stopIn ? 10 : 1); ++i) {
        FakeGpib::replies << "1\n";
        FakeGpib::queueReading(1e6, -30 - i);
    }
    if (stopIn)
        FakeGpib::readDelayMs = 100;

    run.start();
    if (stopIn) {
        // Three reads a reading: the sweep's end, X and Y.
        QTRY_VERIFY_WITH_TIMEOUT(FakeGpib::reads > 3 * (stopIn - 1), 10000);
        run.stop();
    }
    QTRY_VERIFY_WITH_TIMEOUT(record.ended, 20000);

    if (stopIn) {
        QCOMPARE(record.texts, QStringList{outcome});
        QVERIFY(record.failures.isEmpty());
    } else {
        QCOMPARE(record.failures, QStringList{outcome});
    }
    // However it ended, the run is not done: the bar goes back to 0.
    QCOMPARE(record.progress.last(), 0);
    // The analyser sweeps on its own again: once, at the very end.
    QCOMPARE(FakeGpib::calls.filter("INIT:CONT ON").size(), 1);
    QCOMPARE(FakeGpib::calls.mid(FakeGpib::calls.size() - 2),
             (QStringList{"ibwrt 17 INIT:CONT ON 12", "ibonl 17 0"}));
    QCOMPARE(FakeGpib::calls.filter("INIT:CONT OFF").size(), 1);
}

void tst_RunSweep::driverWithoutIbtmo()
{
    QObject owner;
    InstrumentSession *session = new InstrumentSession(&owner);
    GpibDriver driver = FakeGpib::driver();
    driver.ibtmo = nullptr;
    driver.ibtmoMissing = QStringLiteral("The GPIB driver libgpib.so.0 lacks the function ibtmo");
    session->setDriver(driver);
    QStringList reports;
    connect(session, &InstrumentSession::failed, &owner,
            [&reports](const QString &title, const QString &text) { reports << title + ": " + text; });
    MeasurementRun run(session);
    run.setReadingsPerPoint(1);
    RunRecord record(run);

    // Without a fresh sweep the call is not missed.
    FakeGpib::queueReading(1e6, -30);
    run.start();
    QTRY_VERIFY_WITH_TIMEOUT(record.ended, 10000);
    QCOMPARE(record.points.size(), 1);
    QVERIFY(reports.isEmpty());

    record.ended = false;
    run.setFreshSweep(true);
    run.start();
    QTRY_VERIFY_WITH_TIMEOUT(record.ended, 10000);
    QCOMPARE(reports, QStringList{"GPIB Error: The GPIB driver libgpib.so.0 lacks the function ibtmo"});
    QCOMPARE(record.failures.size(), 1);
    QVERIFY(FakeGpib::calls.filter("INIT:IMM").isEmpty());
}

void tst_RunSweep::unusableReplies_data()
{
    QTest::addColumn<QByteArray>("x");
    QTest::addColumn<QByteArray>("y");
    QTest::addColumn<QString>("failure");
    QTest::newRow("X of -0") << QByteArray("-0\n") << QByteArray("-30\n") << "reading 1 of 1: not a frequency ('-0')";
    QTest::newRow("X of inf") << QByteArray("inf\n") << QByteArray("-30\n") << "reading 1 of 1: not a frequency ('inf')";
    QTest::newRow("X beyond a double") << QByteArray("1E999\n") << QByteArray("-30\n")
                                       << "reading 1 of 1: not a frequency ('1E999')";
    QTest::newRow("Y of inf") << QByteArray("1E6\n") << QByteArray("-inf\n") << "reading 1 of 1: not a level ('-inf')";
    QTest::newRow("Y of nan") << QByteArray("1E6\n") << QByteArray("nan\n") << "reading 1 of 1: not a level ('nan')";
    // No analyser shows a level beyond ±1000 (dBm or dBuV): such a Y is a frequency read in
    // its place, or a value the analyser does not have.
    QTest::newRow("Y of 1.7e308 is no level") << QByteArray("1E6\n") << QByteArray("1.7e308\n")
                                              << "reading 1 of 1: not a level ('1.7e308')";
    QTest::newRow("Y of SCPI's not-a-number") << QByteArray("1E6\n") << QByteArray("9.91E37\n")
                                              << "reading 1 of 1: not a level ('9.91E37')";
    QTest::newRow("X of SCPI's not-a-number") << QByteArray("9.91E37\n") << QByteArray("-30\n")
                                              << "reading 1 of 1: not a frequency ('9.91E37')";
    QTest::newRow("X and Y swapped") << QByteArray("+10\n") << QByteArray("1e6\n")
                                     << "reading 1 of 1: not a level ('1e6')";
    QTest::newRow("Y of -1000 is a level") << QByteArray("1E6\n") << QByteArray("-1000\n") << QString();
}

void tst_RunSweep::unusableReplies()
{
    QFETCH(QByteArray, x);
    QFETCH(QByteArray, y);
    QFETCH(QString, failure);
    QObject owner;
    MeasurementRun run(newSession(&owner));
    run.setReadingsPerPoint(1);
    RunRecord record(run);
    FakeGpib::replies << x << y;

    run.start();
    QTRY_VERIFY_WITH_TIMEOUT(record.ended, 10000);
    if (failure.isEmpty()) {
        QCOMPARE(record.points, (QList<QList<double>>{{1e6, y.trimmed().toDouble(), 0}}));
    } else {
        QCOMPARE(record.failures, QStringList{failure});
        QVERIFY(record.points.isEmpty());
    }
}

void tst_RunSweep::markerMoves()
{
    QObject owner;
    MeasurementRun run(newSession(&owner));
    run.setReadingsPerPoint(3);
    run.setTolerancePercent(2);
    run.setFreshSweep(true);
    RunRecord record(run);
    for (double x : {1e6, 1.01e6, 1.5e6}) { // the second within 2 %, the third not
        FakeGpib::replies << "1\n";
        FakeGpib::queueReading(x, -30);
    }

    run.start();
    QTRY_VERIFY_WITH_TIMEOUT(record.ended, 10000);
    QCOMPARE(record.failures, QStringList{"the marker moved from 1e+06 to 1.5e+06"});
    QVERIFY(record.points.isEmpty());
    QCOMPARE(FakeGpib::calls.mid(FakeGpib::calls.size() - 2), (QStringList{"ibwrt 17 INIT:CONT ON 12", "ibonl 17 0"}));
}

void tst_RunSweep::sweptPointOrder()
{
    TwoPointSweep t(2);
    QSignalSpy done(&t.sweep, &Sweep::finished);
    for (double f : {1e6, 2e6}) {
        FakeGpib::queueGeneratorAt(f);
        FakeGpib::replies << "1\n" << QByteArray::number(f) + "\n";
        for (int i = 0; i < 2; ++i) {
            FakeGpib::replies << "1\n";
            FakeGpib::queueReading(f, -30);
        }
        FakeGpib::queueGeneratorAt(f); // asked again once the readings are in
    }

    t.sweep.start(t.settings);
    QVERIFY(done.wait(10000));
    QCOMPARE(done[0][0].toInt(), 2);

    // Only the lines written, in order: the tone, its check, a sweep, the peak, then
    // each reading after a sweep of its own, and the check again; "before" and "end"
    // once for the sweep.
    const QStringList writes = FakeGpib::calls.filter("ibwrt");
    const QStringList point = {":OUTP? 6", ":FREQ? 6",        "INIT:IMM;*OPC? 14", "CALC:MARK:MAX 13", "CALC:MARK:X? 12",
                               "INIT:IMM;*OPC? 14", "CALC:MARK:X? 12", "CALC:MARK:Y? 12", "INIT:IMM;*OPC? 14",
                               "CALC:MARK:X? 12",   "CALC:MARK:Y? 12", ":OUTP? 6",        ":FREQ? 6"};
    QStringList expected = {":POW -10 8", ":OUTP ON 8", "INIT:CONT OFF 13", ":FREQ 1e+06 11"};
    expected += point;
    expected << ":FREQ 2e+06 11";
    expected += point;
    expected << ":OUTP OFF 9" << "INIT:CONT ON 12";
    for (QString &line : expected)
        line.prepend(QStringLiteral("ibwrt 17 "));
    QCOMPARE(writes, expected);
}

void tst_RunSweep::generatorChecks_data()
{
    QTest::addColumn<QByteArrayList>("generatorReplies");
    QTest::addColumn<QByteArray>("peakX");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("duringPoint"); // the replies are those asked after the readings
    QTest::newRow("output off") << QByteArrayList{"0\n", "2E+06\n"} << QByteArray() << "generator output is off"
                                << false;
    QTest::newRow("reset to another frequency") << QByteArrayList{"1\n", "1.000000000E+06\n"} << QByteArray()
                                                << "generator at 1000000 Hz, not 2000000 Hz" << false;
    QTest::newRow("marker far from the tone") << QByteArrayList{"1\n", "2.000000001E+06\n"} << QByteArray("1.5E+06\n")
                                              << "marker at 1500000 Hz, not near 2000000 Hz" << false;
    QTest::newRow("output off during the point") << QByteArrayList{"0\n", "2E+06\n"} << QByteArray()
                                                 << "generator output went off during the point" << true;
    QTest::newRow("moved during the point") << QByteArrayList{"1\n", "3E+06\n"} << QByteArray()
                                            << "generator moved to 3000000 Hz during the point" << true;
}

void tst_RunSweep::generatorChecks()
{
    QFETCH(QByteArrayList, generatorReplies);
    QFETCH(QByteArray, peakX);
    QFETCH(QString, reason);
    QFETCH(bool, duringPoint);
    TwoPointSweep t(1);
    QSignalSpy stopped(&t.sweep, &Sweep::stopped);
    QSignalSpy points(&t.sweep, &Sweep::pointReady);
    t.settings.freshSweep = false;
    // The first point is good; the second finds the bench changed, before its readings
    // or after them.
    FakeGpib::queueGeneratorAt(1e6);
    FakeGpib::replies << "1E+06\n";
    FakeGpib::queueReading(1e6, -30);
    FakeGpib::queueGeneratorAt(1e6);
    if (duringPoint) {
        FakeGpib::queueGeneratorAt(2e6);
        FakeGpib::replies << "2E+06\n";
        FakeGpib::queueReading(2e6, -30);
    }
    FakeGpib::replies << generatorReplies;
    if (!peakX.isEmpty())
        FakeGpib::replies << peakX;

    t.sweep.start(t.settings);
    QVERIFY(stopped.wait(10000));
    QCOMPARE(stopped[0][0].toInt(), 2);
    QCOMPARE(stopped[0][2].toString(), reason);
    QCOMPARE(stopped[0][3].toInt(), 1); // the good point is kept, and only it
    QCOMPARE(points.size(), 1);
    QCOMPARE(points[0][0].toDouble(), 1e6);
    QVERIFY(FakeGpib::calls.contains("ibwrt 17 :OUTP OFF 9"));
}

void tst_RunSweep::sweepSteps_data()
{
    QTest::addColumn<bool>("log");
    QTest::addColumn<QList<double>>("expected");
    QTest::newRow("log") << true << QList<double>{1e6, 1e7, 1e8};
    QTest::newRow("linear") << false << QList<double>{1e6, 50.5e6, 1e8};
}

void tst_RunSweep::sweepSteps()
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

// A generator that cannot be reached gets one report, naming it, and nothing more: no
// output off that would fail again. The sweep's status gives the report's reason.
void tst_RunSweep::generatorUnreachable()
{
    quint16 port = 0;
    {
        QTcpServer server; // its port, free once it is gone
        QVERIFY(server.listen(QHostAddress::LocalHost));
        port = server.serverPort();
    }
    TwoPointSweep t(1);
    Resource r;
    QVERIFY(parseResource(QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(port), &r, nullptr));
    t.generator->setResource(r);
    t.generator->setRole(InstrumentRole::Generator);
    QStringList reports;
    connect(t.generator, &InstrumentSession::failed, this,
            [&reports](const QString &title, const QString &text) { reports << title + ": " + text; });
    QSignalSpy stopped(&t.sweep, &Sweep::stopped);

    t.sweep.start(t.settings);
    QVERIFY(stopped.wait(10000));
    QCOMPARE(reports.size(), 1);
    const QString head = QStringLiteral("Instrument Error: The generator at 127.0.0.1, port %1, cannot be reached:\n").arg(port);
    QVERIFY2(reports[0].startsWith(head), qPrintable(reports[0]));
    QCOMPARE(stopped[0][2].toString(), QStringLiteral("generator: ") + reports[0].mid(head.size()));
    QVERIFY(!t.sweep.isRunning());
    QVERIFY(FakeGpib::calls.isEmpty()); // nor did the analyser hear of it
}

QTEST_MAIN(tst_RunSweep)
#include "tst_runsweep.moc"
