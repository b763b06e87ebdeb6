// The averaged run over a scripted analyser: the lines it puts on the wire with and
// without a fresh sweep per reading, how a stop ends it in each of its states, and the
// readings that end it without a point.
#include <QtTest>

#include <cmath>

#include "measure/scriptedbench.h"

Q_DECLARE_METATYPE(ScriptedReply)

namespace {

// The run's readings are at -30, -31, -32, ...: the point of the first n has this mean
// and spread.
double meanOfFirst(int n)
{
    return -30.0 - (n - 1) / 2.0;
}

double spreadOfFirst(int n)
{
    return std::sqrt((n * n - 1) / 12.0);
}

} // namespace

class tst_Run : public QObject
{
    Q_OBJECT

private slots:
    void freshSweepLines_data();
    void freshSweepLines();
    void stop_data();
    void stop();
    void startWhileStopping();
    void failedReading_data();
    void failedReading();
    void markerMoves();
    void unusableReplies_data();
    void unusableReplies();
};

void tst_Run::freshSweepLines_data()
{
    QTest::addColumn<int>("preset");
    QTest::addColumn<QString>("without"); // a command the set lacks
    QTest::addColumn<bool>("fresh");
    QTest::newRow("SCPI") << int(AnalyserCommands::Scpi) << QString() << true;
    QTest::newRow("HP 8560") << int(AnalyserCommands::Hp856x) << QString() << true;
    QTest::newRow("no before commands") << int(AnalyserCommands::Scpi) << "before" << true;
    QTest::newRow("no end commands") << int(AnalyserCommands::Scpi) << "end" << true;
    QTest::newRow("no sweep query: plain readings") << int(AnalyserCommands::Scpi) << "sweep query" << true;
    QTest::newRow("fresh sweep off") << int(AnalyserCommands::Scpi) << QString() << false;
}

void tst_Run::freshSweepLines()
{
    QFETCH(int, preset);
    QFETCH(QString, without);
    QFETCH(bool, fresh);
    AnalyserCommands c = AnalyserCommands::preset(AnalyserCommands::Preset(preset));
    if (without == QLatin1String("before"))
        c.sweepStart.clear();
    if (without == QLatin1String("end"))
        c.sweepEnd.clear();
    if (without == QLatin1String("sweep query"))
        c.sweepWait.clear();
    ScriptedRun t;
    t.analyser.setCommands(c);
    t.run.setReadingsPerPoint(2);
    t.run.setFreshSweep(fresh);
    // "Before" once ahead of the first reading, each reading after a sweep of its own,
    // "end" once at the end.
    const bool sweeps = fresh && c.canFreshSweep();
    if (sweeps && !c.sweepStart.isEmpty())
        t.script->expect(c.sweepStart);
    expectReading(*t.script, c, 1e6, -30, sweeps);
    expectReading(*t.script, c, 1e6, -32, sweeps);
    if (sweeps && !c.sweepEnd.isEmpty())
        t.script->expect(c.sweepEnd);

    QVERIFY(t.runToEnd());

    VERIFY_PLAYED(*t.script);
    const RunOutcome &o = t.outcomes[0];
    QCOMPARE(o.kind, RunOutcome::Point);
    QCOMPARE(o.point.x, 1e6);
    QCOMPARE(o.point.y, -31.0);
    QCOMPARE(o.point.dY, 1.0);
    QCOMPARE(o.readings, 2);
    QCOMPARE(o.total, 2);
    QCOMPARE(t.progress, (QList<int>{50, 100, 100})); // done: it stays at 100
    QCOMPARE(t.run.state(), MeasurementRun::State::Idle);
    QVERIFY(!t.session.isBusy());
    QVERIFY(t.session.isDeviceOpen()); // a LAN link is kept
}

void tst_Run::stop_data()
{
    QTest::addColumn<bool>("fresh");
    QTest::addColumn<int>("kind");  // Resource::Kind
    QTest::addColumn<int>("back");  // readings back as Stop comes
    QTest::addColumn<bool>("armed"); // the next one is armed; else it is on its way

    const int lan = Resource::Socket;
    // Without a fresh sweep the armed reading, or the one on its way, is the run's last.
    QTest::newRow("armed after 1") << false << lan << 1 << true;
    QTest::newRow("armed after 4") << false << lan << 4 << true;
    QTest::newRow("reading 1 on its way") << false << lan << 0 << false;
    QTest::newRow("reading 3 on its way") << false << lan << 2 << false;
    // A fresh reading would first wait a whole sweep: the run ends with those it has.
    QTest::newRow("fresh, armed after 2") << true << lan << 2 << true;
    QTest::newRow("fresh, sweep 1 given up on the LAN") << true << lan << 0 << false;
    QTest::newRow("fresh, sweep 2 given up on the LAN") << true << lan << 1 << false;
    QTest::newRow("fresh, sweep 5 given up on the LAN") << true << lan << 4 << false;
    // GPIB cannot give the read up: the run says it waits for the sweep, then ends.
    QTest::newRow("fresh, sweep 3 waited out on GPIB") << true << int(Resource::Gpib) << 2 << false;
}

void tst_Run::stop()
{
    QFETCH(bool, fresh);
    QFETCH(int, kind);
    QFETCH(int, back);
    QFETCH(bool, armed);
    const bool gpib = kind == Resource::Gpib;
    ScriptedRun t{Resource::Kind(kind)};
    t.run.setReadingsPerPoint(10);
    t.run.setFreshSweep(fresh);
    const AnalyserCommands &c = t.commands();
    if (fresh)
        t.script->expect(c.sweepStart);
    for (int i = 0; i < back; ++i)
        expectReading(*t.script, c, 1e6, -30 - i, fresh);
    if (!fresh) {
        // The armed reading still comes, as does the one on its way.
        const QByteArray x = replyNumber(1e6);
        t.script->expect(c.markerX, armed ? ScriptedReply(x) : ScriptedReply(x).held())
            .expect(c.markerY, replyNumber(-30 - back));
    } else if (!armed) {
        t.script->expect(c.sweepWait, gpib ? ScriptedReply("1").held() : ScriptedReply::of(ScriptedReply::UntilStopped));
    }
    if (fresh)
        t.script->expect(c.sweepEnd);

    bool stoppedArmed = false;
    if (armed)
        whenArmed(t.run, back, &stoppedArmed, [&t] { t.run.stop(); });
    t.start();
    if (!armed) {
        QVERIFY(eventsUntil([&] { return t.script->waiting(); }));
        t.run.stop();
        QCOMPARE(t.sweepWaits, fresh && gpib ? 1 : 0);
        if (!fresh || gpib)
            t.script->release();
    }
    QVERIFY(eventsUntil([&] { return t.outcomes.size() == 1; }));

    QCOMPARE(stoppedArmed, armed);
    VERIFY_PLAYED(*t.script);
    const int readings = fresh ? back : back + 1;
    const RunOutcome &o = t.outcomes[0];
    QCOMPARE(o.kind, readings >= 2 ? RunOutcome::Point : RunOutcome::Stopped);
    QCOMPARE(o.readings, readings);
    QCOMPARE(o.total, 10);
    if (readings >= 2) {
        QCOMPARE(o.point.x, 1e6);
        QCOMPARE(o.point.y, meanOfFirst(readings));
        QVERIFY(std::abs(o.point.dY - spreadOfFirst(readings)) < 1e-12);
    }
    QVERIFY(t.reports.isEmpty());
    // However it was stopped, the run is not done: the bar goes back to 0.
    QCOMPARE(t.progress.last(), 0);
    QCOMPARE(t.run.state(), MeasurementRun::State::Idle);
    QCOMPARE(t.run.tickCount(), 0);
    QCOMPARE(t.sweepWaits, fresh && gpib && !armed ? 1 : 0);
    // The link a stop gave up is made again for the end commands.
    if (fresh && !armed && !gpib)
        QCOMPARE(t.script->opens(), 2);
}

// Start again before a stopped run's armed reading: that reading comes first and ends
// the old run with its point; the new run starts alone, with its own count and sums.
void tst_Run::startWhileStopping()
{
    ScriptedRun t;
    t.run.setReadingsPerPoint(4);
    const AnalyserCommands &c = t.commands();
    for (int i = 1; i <= 7; ++i)
        expectReading(*t.script, c, 1e6 + i * 1e3, i, false); // a marker that drifts, within the tolerance
    bool stoppedArmed = false;
    QList<RunOutcome> second;
    whenArmed(t.run, 2, &stoppedArmed, [&] {
        t.run.stop();
        t.run.start([&second](const RunOutcome &outcome) { second << outcome; });
    });

    t.start();
    QVERIFY(eventsUntil([&] { return second.size() == 1; }));

    QVERIFY(stoppedArmed);
    VERIFY_PLAYED(*t.script);
    QCOMPARE(t.outcomes.size(), 1);
    QCOMPARE(t.outcomes[0].kind, RunOutcome::Point);
    QCOMPARE(t.outcomes[0].readings, 3);
    QCOMPARE(t.outcomes[0].point.x, 1.003e6); // X of the last reading, not averaged
    QCOMPARE(t.outcomes[0].point.y, 2.0);
    QCOMPARE(second[0].kind, RunOutcome::Point);
    QCOMPARE(second[0].readings, 4);
    QCOMPARE(second[0].point.x, 1.007e6);
    QCOMPARE(second[0].point.y, 5.5);
    QCOMPARE(t.progress.last(), 100);
}

void tst_Run::failedReading_data()
{
    QTest::addColumn<bool>("fresh");
    QTest::addColumn<ScriptedReply>("reply"); // to reading 2's first line
    QTest::addColumn<int>("failure");
    QTest::addColumn<QByteArray>("quoted"); // the reply the reason quotes
    QTest::addColumn<int>("reports");
    const auto of = &ScriptedReply::of;
    QTest::newRow("silent") << false << of(ScriptedReply::Silence) << int(ReadingFailure::NoAnswer) << QByteArray() << 0;
    QTest::newRow("link lost") << false << of(ScriptedReply::Lost) << int(ReadingFailure::ConnectionLost)
                               << QByteArray() << 1;
    QTest::newRow("text") << false << ScriptedReply("OVERLOAD") << int(ReadingFailure::NotANumber)
                          << QByteArray("OVERLOAD") << 0;
    QTest::newRow("no sweep") << true << of(ScriptedReply::Silence) << int(ReadingFailure::NoSweep) << QByteArray() << 0;
    QTest::newRow("link lost in the sweep") << true << of(ScriptedReply::Lost) << int(ReadingFailure::ConnectionLost)
                                            << QByteArray() << 1;
}

// The first failed reading ends the run without a point; a fresh run still lets the
// analyser sweep on its own again.
void tst_Run::failedReading()
{
    QFETCH(bool, fresh);
    QFETCH(ScriptedReply, reply);
    QFETCH(int, failure);
    QFETCH(QByteArray, quoted);
    QFETCH(int, reports);
    ScriptedRun t;
    t.run.setReadingsPerPoint(3);
    t.run.setFreshSweep(fresh);
    const AnalyserCommands &c = t.commands();
    if (fresh)
        t.script->expect(c.sweepStart);
    expectReading(*t.script, c, 1e6, -30, fresh);
    t.script->expect(fresh ? c.sweepWait : c.markerX, reply);
    if (fresh)
        t.script->expect(c.sweepEnd);

    QVERIFY(t.runToEnd());

    VERIFY_PLAYED(*t.script);
    const RunOutcome &o = t.outcomes[0];
    QCOMPARE(o.kind, RunOutcome::Failed);
    QCOMPARE(o.failure, ReadingFailure(failure));
    QCOMPARE(o.failedReading, 2);
    QCOMPARE(o.total, 3);
    // The reason names the reply, or the sweep wait it gave up after.
    QCOMPARE(o.failureText, readingFailureText(o.failure, quoted, t.run.sweepWaitMs()));
    QCOMPARE(t.reports.size(), reports);
    QCOMPARE(t.progress, (QList<int>{33, 0}));
    QCOMPARE(t.run.state(), MeasurementRun::State::Idle);
}

// A point must not mix frequencies: a marker that moves beyond the tolerance ends the run.
void tst_Run::markerMoves()
{
    ScriptedRun t;
    t.run.setReadingsPerPoint(3);
    t.run.setTolerancePercent(2);
    t.run.setFreshSweep(true);
    const AnalyserCommands &c = t.commands();
    t.script->expect(c.sweepStart);
    for (double x : {1e6, 1.01e6, 1.5e6}) // the second within 2 %, the third not
        expectReading(*t.script, c, x, -30, true);
    t.script->expect(c.sweepEnd);

    QVERIFY(t.runToEnd());

    VERIFY_PLAYED(*t.script);
    const RunOutcome &o = t.outcomes[0];
    QCOMPARE(o.kind, RunOutcome::Refused);
    QCOMPARE(o.refusal, RunRefusal::MarkerMoved);
    QCOMPARE(o.firstX, 1e6);
    QCOMPARE(o.movedX, 1.5e6);
    QCOMPARE(t.progress.last(), 0);
}

void tst_Run::unusableReplies_data()
{
    QTest::addColumn<QByteArray>("x");
    QTest::addColumn<QByteArray>("y");
    QTest::addColumn<int>("failure"); // None: the reading makes the point
    QTest::addColumn<QByteArray>("quoted");
    const int frequency = int(ReadingFailure::NotAFrequency), level = int(ReadingFailure::NotALevel);
    QTest::newRow("X of -0") << QByteArray("-0") << QByteArray("-30") << frequency << QByteArray("-0");
    QTest::newRow("X of inf") << QByteArray("inf") << QByteArray("-30") << frequency << QByteArray("inf");
    QTest::newRow("X beyond a double") << QByteArray("1E999") << QByteArray("-30") << frequency << QByteArray("1E999");
    QTest::newRow("X of SCPI's not-a-number") << QByteArray("9.91E37") << QByteArray("-30") << frequency
                                              << QByteArray("9.91E37");
    QTest::newRow("Y of inf") << QByteArray("1E6") << QByteArray("-inf") << level << QByteArray("-inf");
    QTest::newRow("Y of nan") << QByteArray("1E6") << QByteArray("nan") << level << QByteArray("nan");
    // No analyser shows a level beyond ±1000 (dBm or dBuV): such a Y is a frequency read in
    // its place, or a value the analyser does not have.
    QTest::newRow("Y of 1.7e308 is no level") << QByteArray("1E6") << QByteArray("1.7e308") << level
                                              << QByteArray("1.7e308");
    QTest::newRow("Y of SCPI's not-a-number") << QByteArray("1E6") << QByteArray("9.91E37") << level
                                              << QByteArray("9.91E37");
    QTest::newRow("X and Y swapped") << QByteArray("+10") << QByteArray("1e6") << level << QByteArray("1e6");
    QTest::newRow("Y of -1000 is a level") << QByteArray("1E6") << QByteArray("-1000") << int(ReadingFailure::None)
                                           << QByteArray();
}

// X is read as a frequency and Y as a level; a reading that is neither makes no point.
void tst_Run::unusableReplies()
{
    QFETCH(QByteArray, x);
    QFETCH(QByteArray, y);
    QFETCH(int, failure);
    QFETCH(QByteArray, quoted);
    ScriptedRun t;
    t.run.setReadingsPerPoint(1);
    // X that fails ends the exchange: Y is not asked.
    t.script->expect(t.commands().markerX, x);
    if (ReadingFailure(failure) != ReadingFailure::NotAFrequency)
        t.script->expect(t.commands().markerY, y);

    QVERIFY(t.runToEnd());

    VERIFY_PLAYED(*t.script);
    const RunOutcome &o = t.outcomes[0];
    if (ReadingFailure(failure) == ReadingFailure::None) {
        QCOMPARE(o.kind, RunOutcome::Point);
        QCOMPARE(o.point.x, 1e6);
        QCOMPARE(o.point.y, y.toDouble());
        QCOMPARE(o.point.dY, 0.0);
    } else {
        QCOMPARE(o.kind, RunOutcome::Failed);
        QCOMPARE(o.failure, ReadingFailure(failure));
        QCOMPARE(o.failedReading, 1);
        QCOMPARE(o.failureText, readingFailureText(o.failure, quoted));
    }
}

QTEST_GUILESS_MAIN(tst_Run)
#include "tst_run.moc"
