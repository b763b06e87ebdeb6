// The bench over scripted instruments: identification with its one fallback, the run
// that searches the peak first, the shutdown that leaves both instruments as it found
// them before it returns; fresh sweeps by service request, what a missing request is
// said as and a stop in their wait; and the status texts of every outcome, in one table.
#include <QSignalSpy>
#include <QtTest>

#include "measure/scriptedbench.h"
#include "measure/setuprecord.h"

class tst_Bench : public QObject
{
    Q_OBJECT

private slots:
    void identify_data();
    void identify();
    void identifiesOnceBeforeMeasuring_data();
    void identifiesOnceBeforeMeasuring();
    void stopWhileIdentifying_data();
    void stopWhileIdentifying();
    void pointsCarryTheirSetup();
    void peakFirst_data();
    void peakFirst();
    void shutdown_data();
    void shutdown();
    void serviceRequests_data();
    void serviceRequests();
    void texts_data();
    void texts();
};

void tst_Bench::identify_data()
{
    QTest::addColumn<QByteArray>("query"); // the set's; empty: it has none
    QTest::addColumn<QByteArray>("reply"); // empty: silent
    QTest::addColumn<QByteArray>("fallback"); // the query asked next; empty: none
    QTest::addColumn<QByteArray>("fallbackReply");
    QTest::addColumn<int>("preset"); // that the identity names; -1: none, nothing answered
    QTest::addColumn<bool>("simulated");

    const int none = -1, scpi = AnalyserCommands::Scpi, hp = AnalyserCommands::Hp856x, custom = AnalyserCommands::Custom;
    const QByteArray sim("Kestrame,Simulated Analyser,0,1.0");
    QTest::newRow("SCPI answers") << QByteArray("*IDN?") << QByteArray("ACME,SA1,0,1") << QByteArray() << QByteArray()
                                  << scpi << false;
    QTest::newRow("our simulator") << QByteArray("*IDN?") << sim << QByteArray() << QByteArray() << scpi << true;
    QTest::newRow("SCPI silent: ID? once") << QByteArray("*IDN?") << QByteArray() << QByteArray("ID?")
                                           << QByteArray("HP8563E") << hp << false;
    QTest::newRow("both silent") << QByteArray("*IDN?") << QByteArray() << QByteArray("ID?") << QByteArray() << none
                                 << false;
    QTest::newRow("HP silent: *IDN? once") << QByteArray("ID?") << QByteArray() << QByteArray("*IDN?")
                                           << QByteArray("ACME,SA1,0,1") << scpi << false;
    QTest::newRow("a set without a query asks *IDN?") << QByteArray() << QByteArray("HP8560A") << QByteArray("")
                                                      << QByteArray() << hp << false;
    QTest::newRow("a Custom query answered") << QByteArray("MYID?") << QByteArray("ACME SA1") << QByteArray()
                                             << QByteArray() << custom << false;
    QTest::newRow("a Custom query is asked once only") << QByteArray("MYID?") << QByteArray() << QByteArray()
                                                       << QByteArray() << none << false;
}

void tst_Bench::identify()
{
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, fallback);
    QFETCH(QByteArray, fallbackReply);
    QFETCH(int, preset);
    QFETCH(bool, simulated);
    ScriptedBench t;
    AnalyserCommands c = AnalyserCommands::preset(AnalyserCommands::Scpi);
    c.identify = query;
    t.bench.setAnalyserCommands(c);
    const auto answer = [](const QByteArray &text) {
        return text.isEmpty() ? ScriptedReply::of(ScriptedReply::Silence) : ScriptedReply(text);
    };
    t.analyser->expect(query.isEmpty() ? QByteArray("*IDN?") : query, answer(reply));
    if (!fallback.isEmpty())
        t.analyser->expect(fallback, answer(fallbackReply));

    QObject context;
    QList<InstrumentAnswer<Identity>> answers;
    QVERIFY(t.bench.identify(&context, [&answers](const InstrumentAnswer<Identity> &a) { answers << a; }));
    QVERIFY(eventsUntil([&] { return answers.size() == 1; }));

    VERIFY_PLAYED(*t.analyser);
    const InstrumentAnswer<Identity> &a = answers[0];
    QCOMPARE(a.ok, preset != -1);
    if (a.ok) {
        QCOMPARE(a.value.preset, AnalyserCommands::Preset(preset));
        QCOMPARE(a.value.reply, QString::fromLatin1(fallback.isEmpty() ? reply : fallbackReply));
    } else {
        QCOMPARE(a.why, ReadingFailure::NoAnswer);
    }
    QCOMPARE(t.bench.isSimulated(), simulated);
    QVERIFY(!t.bench.isBusy());
}

void tst_Bench::identifiesOnceBeforeMeasuring_data()
{
    QTest::addColumn<bool>("sweep");
    QTest::addColumn<QByteArray>("analyserReply"); // empty: silent (and silent to ID? too)
    QTest::addColumn<QByteArray>("generatorReply");
    QTest::newRow("a run") << false << QByteArray("ACME,SA1,7,1.2") << QByteArray();
    QTest::newRow("a run on a silent analyser") << false << QByteArray() << QByteArray();
    QTest::newRow("a sweep asks both") << true << QByteArray("ACME,SA1,7,1.2") << QByteArray("ACME,SG2,9,3.4");
    QTest::newRow("a sweep with a silent generator") << true << QByteArray("ACME,SA1,7,1.2") << QByteArray();
}

void tst_Bench::identifiesOnceBeforeMeasuring()
{
    QFETCH(bool, sweep);
    QFETCH(QByteArray, analyserReply);
    QFETCH(QByteArray, generatorReply);
    ScriptedBench t;
    t.bench.setIdentifyFirst(true);
    const AnalyserCommands &c = t.commands();
    TransportScript &bus = *t.analyser;
    const auto answer = [](const QByteArray &text) {
        return text.isEmpty() ? ScriptedReply::of(ScriptedReply::Silence) : ScriptedReply(text);
    };
    bus.expect(analyserRole, "*IDN?", answer(analyserReply));
    if (analyserReply.isEmpty())
        bus.expect(analyserRole, "ID?", answer(analyserReply));
    const auto measure = [&] {
        if (sweep) {
            expectSweepStart(bus, bus, c, false);
            for (double hz : {1e6, 2e6})
                expectStep(bus, bus, c, hz, {-30}, false);
            expectSweepEnd(bus, bus, c, false);
        } else {
            expectReading(bus, c, 1e6, -30, false);
        }
    };
    if (sweep)
        bus.expect(generatorRole, "*IDN?", answer(generatorReply));
    measure();
    // The second start finds both known: nothing is asked again.
    measure();
    for (int i = 1; i <= 2; ++i) {
        if (sweep)
            t.startSweep();
        else
            t.startRun();
        QVERIFY(t.bench.isMeasuring());
        QVERIFY(eventsUntil([&] { return t.sweeps.size() + t.runs.size() == i; }));
    }
    VERIFY_PLAYED(bus);
    // Without a reply the measurement went on all the same.
    QCOMPARE(t.points.size(), sweep ? 4 : 2);
    const SetupRef setup = t.bench.setup();
    QVERIFY(setup);
    const QString analyser = setup->value(RecordKey::analyserIdentity);
    if (analyserReply.isEmpty())
        QVERIFY2(analyser.startsWith("none (") && analyser.endsWith(')') && analyser.size() > 7, qPrintable(analyser));
    else
        QCOMPARE(analyser, QString::fromLatin1(analyserReply));
    QCOMPARE(setup->value(RecordKey::generatorIdentity).isNull(), !sweep);
    if (sweep && !generatorReply.isEmpty())
        QCOMPARE(setup->value(RecordKey::generatorIdentity), QString::fromLatin1(generatorReply));
    if (sweep && generatorReply.isEmpty())
        QVERIFY(setup->value(RecordKey::generatorIdentity).startsWith("none ("));
}

void tst_Bench::stopWhileIdentifying_data()
{
    QTest::addColumn<bool>("sweep");
    QTest::newRow("a run") << false;
    QTest::newRow("a sweep") << true;
}

void tst_Bench::stopWhileIdentifying()
{
    // Stop before the identities are back: nothing is measured, and the end says stopped.
    QFETCH(bool, sweep);
    ScriptedBench t;
    t.bench.setIdentifyFirst(true);
    // The generator is not asked once the stop has come.
    t.analyser->expect(analyserRole, "*IDN?", "ACME,SA1,7,1.2");
    if (sweep) {
        t.startSweep();
        t.bench.stopSweep();
    } else {
        t.startRun();
        t.bench.stopRun();
    }
    QVERIFY(t.bench.isMeasuring());
    QVERIFY(eventsUntil([&] { return t.sweeps.size() + t.runs.size() == 1; }));
    VERIFY_PLAYED(*t.analyser);
    QVERIFY(!t.bench.isMeasuring());
    QVERIFY(t.points.isEmpty());
    if (sweep)
        QCOMPARE(t.sweeps[0].stop.kind, SweepStop::Stopped);
    else
        QCOMPARE(t.runs[0].kind, RunOutcome::Stopped);
    QVERIFY(t.bench.identityOf(QStringLiteral("TCPIP0::127.0.0.1::5026::SOCKET")).isNull());
    QCOMPARE(t.bench.identityOf(QStringLiteral("TCPIP0::127.0.0.1::5025::SOCKET")), QStringLiteral("ACME,SA1,7,1.2"));
}

void tst_Bench::pointsCarryTheirSetup()
{
    // Off, the bench sends only what it was asked for: the identity is not known.
    ScriptedBench t;
    const AnalyserCommands &c = t.commands();
    QList<SetupRef> setups;
    QObject::connect(&t.bench, &Bench::pointMeasuredUnder, &t.bench,
                     [&](const cPoint &, const SetupRef &s) { setups << s; });
    for (int i = 0; i < 3; ++i)
        expectReading(*t.analyser, c, 1e6, -30, false);
    t.startRun();
    QVERIFY(eventsUntil([&] { return t.runs.size() == 1; }));
    t.startRun();
    QVERIFY(eventsUntil([&] { return t.runs.size() == 2; }));
    // Other conditions: another setup.
    t.settings.tolerancePercent = 5;
    t.startRun();
    QVERIFY(eventsUntil([&] { return t.runs.size() == 3; }));
    VERIFY_PLAYED(*t.analyser);
    QCOMPARE(setups.size(), 3);
    QCOMPARE(setups[0], setups[1]);
    QVERIFY(setups[2] != setups[0]);
    QCOMPARE(setups[0]->value(RecordKey::analyserIdentity), QStringLiteral("none (not asked)"));
    QCOMPARE(setups[0]->value(RecordKey::tolerance), QStringLiteral("2 %"));
    QCOMPARE(setups[2]->value(RecordKey::tolerance), QStringLiteral("5 %"));
    QCOMPARE(setups[0]->value(RecordKey::analyser), QStringLiteral("TCPIP0::127.0.0.1::5025::SOCKET"));
    // Its span holds both of its points.
    QVERIFY(setups[0]->firstPoint.isValid());
    QVERIFY(setups[0]->firstPoint <= setups[0]->lastPoint);
}

void tst_Bench::peakFirst_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("outcome"); // RunOutcome::Kind
    QTest::addColumn<int>("failure");
    QTest::newRow("peak, then the run") << "run" << int(RunOutcome::Point) << int(ReadingFailure::None);
    QTest::newRow("stopped during the peak search") << "stop" << int(RunOutcome::Stopped) << int(ReadingFailure::None);
    QTest::newRow("analyser cannot be opened") << "unreachable" << int(RunOutcome::PeakFailed)
                                               << int(ReadingFailure::NotOpen);
}

// The marker goes to the peak before the first reading; a stop or a failure then ends
// the run before it has one.
void tst_Bench::peakFirst()
{
    QFETCH(QString, how);
    QFETCH(int, outcome);
    QFETCH(int, failure);
    ScriptedBench t;
    t.settings.readingsPerPoint = 2;
    const AnalyserCommands &c = t.commands();
    if (how == QLatin1String("unreachable"))
        t.analyser->refuseOpen(QStringLiteral("Connection refused"));
    else
        t.analyser->expect(c.peakSearch);
    if (how == QLatin1String("run")) {
        expectReading(*t.analyser, c, 1e6, -30, false);
        expectReading(*t.analyser, c, 1e6, -32, false);
    }

    t.startRun(true);
    QVERIFY(t.bench.isMeasuring());
    if (how == QLatin1String("stop"))
        t.bench.stopRun();
    QVERIFY(eventsUntil([&] { return t.runs.size() == 1; }));

    VERIFY_PLAYED(*t.analyser);
    const RunOutcome &o = t.runs[0];
    QCOMPARE(o.kind, RunOutcome::Kind(outcome));
    QCOMPARE(o.failure, ReadingFailure(failure));
    QCOMPARE(o.total, 2);
    QCOMPARE(t.points.size(), o.kind == RunOutcome::Point ? 1 : 0);
    if (o.kind == RunOutcome::Point) {
        QCOMPARE(o.point.y, -31.0);
        QCOMPARE(t.points[0].y, -31.0);
    } else {
        QCOMPARE(o.readings, 0);
    }
    QCOMPARE(t.reports.size(), how == QLatin1String("unreachable") ? 1 : 0);
    QVERIFY(!t.bench.isMeasuring());
    QVERIFY(!t.bench.isBusy());
}

void tst_Bench::shutdown_data()
{
    QTest::addColumn<bool>("sweep"); // else a run of its own
    QTest::addColumn<bool>("fresh");
    QTest::addColumn<int>("kind"); // Resource::Kind
    QTest::addColumn<bool>("peakFirst"); // shutdown comes as the run's peak search is on its way
    const int lan = Resource::Socket;
    QTest::newRow("sweep, a reading's sweep on the LAN") << true << true << lan << false;
    // The read cannot be given up: shutdown waits it out, then sends what is owed.
    QTest::newRow("sweep, a reading's sweep on GPIB") << true << true << int(Resource::Gpib) << false;
    QTest::newRow("sweep, free-running") << true << false << lan << false;
    QTest::newRow("run, fresh sweeps") << false << true << lan << false;
    QTest::newRow("run, free-running: nothing owed") << false << false << lan << false;
    QTest::newRow("run, during its peak search") << false << false << lan << true;
}

// However the program ends, the run and the sweep end at once; before shutdown returns,
// the generator's output is off (after a sweep) and the analyser sweeps on its own again
// (when it was told not to). What comes back later starts nothing.
void tst_Bench::shutdown()
{
    QFETCH(bool, sweep);
    QFETCH(bool, fresh);
    QFETCH(int, kind);
    QFETCH(bool, peakFirst);
    const bool gpib = kind == Resource::Gpib;
    ScriptedBench t{Resource::Kind(kind)};
    t.settings.readingsPerPoint = 3;
    t.settings.freshSweep = fresh;
    t.settings.sweep.freshSweep = fresh;
    const AnalyserCommands &c = t.commands();
    TransportScript &bus = *t.analyser;
    // The first reading's first line waits: the LAN gives it up at the stop; GPIB ends
    // it a little later, and shutdown waits for that.
    const ScriptedReply waits = gpib ? ScriptedReply("1").afterStop(20) : ScriptedReply::of(ScriptedReply::UntilStopped);
    if (sweep) {
        expectSweepStart(bus, bus, c, fresh);
        expectTuned(bus, 1e6);
        expectPeak(bus, c, replyNumber(1e6), fresh);
    } else if (fresh) {
        bus.expect(c.sweepStart);
    }
    if (peakFirst)
        bus.expect(c.peakSearch);
    else
        bus.expect(fresh ? c.sweepWait : c.markerX, waits);
    if (sweep)
        bus.expect(generatorRole, ":OUTP OFF");
    if (fresh)
        bus.expect(c.sweepEnd);

    sweep ? t.startSweep() : t.startRun(peakFirst);
    // The peak search is a command alone: its answer is on its way until the event loop runs.
    QVERIFY(peakFirst || eventsUntil([&] { return bus.waiting(); }));
    t.bench.shutdown();

    if (!peakFirst) // nothing is owed after a peak search alone: it may still be going out
        VERIFY_PLAYED(bus); // all of it before shutdown returned
    QVERIFY(!t.bench.isMeasuring());
    // The reading given up comes back to nothing.
    QVERIFY(eventsUntil([&] { return !t.bench.isBusy(); }));
    QCoreApplication::processEvents();
    QVERIFY(t.runs.isEmpty());
    QVERIFY(t.sweeps.isEmpty());
    QVERIFY(t.points.isEmpty());
    VERIFY_PLAYED(bus);
    QVERIFY(!t.bench.analyser()->owesFreeRun());
}

void tst_Bench::serviceRequests_data()
{
    QTest::addColumn<bool>("stop");
    QTest::newRow("no request: by *OPC? from then on") << false;
    QTest::newRow("stop in mid-wait") << true;
}

// A run of fresh sweeps on GPIB, waited for by service request. A request that does not
// come while the status byte shows the sweep done is said once, and the next sweep is
// asked for by *OPC?; a stop in mid-wait ends it at once (nothing to wait out), and the
// end commands follow.
void tst_Bench::serviceRequests()
{
    QFETCH(bool, stop);
    ScriptedBench t{Resource::Gpib};
    QSignalSpy notices(&t.bench, &Bench::analyserNotice);
    t.analyser->takeServiceRequests();
    t.settings.readingsPerPoint = 2;
    t.settings.freshSweep = true;
    const AnalyserCommands &c = t.commands();
    TransportScript &bus = *t.analyser;
    bus.expect(c.sweepStart).expect(c.requestStart);
    if (stop) {
        bus.expect(c.requestSweep, ScriptedReply::of(ScriptedReply::UntilStopped));
    } else {
        bus.expect(c.requestSweep, ScriptedReply::of(ScriptedReply::Silence)).expectStatusByte(0x20).expect(c.eventStatus, "1");
        bus.expect(c.markerX, replyNumber(1e6)).expect(c.markerY, replyNumber(-30));
        expectReading(bus, c, 1e6, -32, true);
    }
    bus.expect(c.requestEnd).expect(c.sweepEnd);

    t.startRun();
    if (stop) {
        QVERIFY(eventsUntil([&] { return bus.waiting(); }));
        t.bench.stopRun();
    }
    QVERIFY(eventsUntil([&] { return t.runs.size() == 1 && !t.bench.isBusy(); }));

    VERIFY_PLAYED(bus);
    QCOMPARE(t.runs[0].kind, stop ? RunOutcome::Stopped : RunOutcome::Point);
    QCOMPARE(t.sweepWaits, 0);
    QCOMPARE(notices.count(), stop ? 0 : 1);
    if (!stop)
        QCOMPARE(notices[0][0].toString(), SpectrumAnalyser::noServiceRequestText());
}

namespace {

SweepStopReason stopReason(SweepStop kind, double found = 0, double tuned = 0, const QString &cause = QString())
{
    return SweepStopReason{kind, found, tuned, ReadingFailure::None, cause};
}

} // namespace

void tst_Bench::texts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // Why a reading has no value, for every failure.
    const auto reading = [](const char *name, ReadingFailure why, const QString &expected, const QByteArray &reply = {},
                            int waitMs = 0) {
        QTest::newRow(name) << readingFailureText(why, reply, waitMs) << expected;
    };
    reading("None", ReadingFailure::None, QString());
    reading("NoAnswer", ReadingFailure::NoAnswer, "no answer in time");
    reading("NoLineFeed", ReadingFailure::NoLineFeed, "no line feed");
    reading("TooLong", ReadingFailure::TooLong, "reply too long");
    reading("WriteFailed", ReadingFailure::WriteFailed, "write failed");
    reading("NotOpen", ReadingFailure::NotOpen, "device not open");
    reading("Stopped", ReadingFailure::Stopped, "stopped");
    reading("ConnectionLost", ReadingFailure::ConnectionLost, "connection lost");
    reading("NotANumber", ReadingFailure::NotANumber, "not a number ('OVERLOAD')", "OVERLOAD");
    reading("NotANumber, control bytes escaped", ReadingFailure::NotANumber, "not a number ('-30.5\\x00\\x7f')",
            QByteArray("-30.5\0\x7f", 7));
    reading("NotANumber, cut at 40", ReadingFailure::NotANumber, "not a number ('" + QString(40, 'x') + "')",
            QByteArray(60, 'x'));
    reading("NotAFrequency", ReadingFailure::NotAFrequency, "not a frequency ('-0')", "-0");
    reading("NotALevel", ReadingFailure::NotALevel, "not a level ('1e6')", "1e6");
    reading("NoSweep", ReadingFailure::NoSweep, "no sweep within 10 s", {}, 10000);
    reading("NoSweep, in tenths of a second", ReadingFailure::NoSweep, "no sweep within 2.5 s", {}, 2500);
    reading("CannotWaitForSweep", ReadingFailure::CannotWaitForSweep, "the link cannot wait for a sweep");
    reading("Busy", ReadingFailure::Busy, "the instrument is busy");

    QTest::newRow("refusal: none") << runRefusalText(RunRefusal::None) << QString();
    QTest::newRow("refusal: MarkerMoved") << runRefusalText(RunRefusal::MarkerMoved, 1e6, 1.5e6)
                                          << "the marker moved from 1e+06 to 1.5e+06";
    QTest::newRow("refusal: MeanNotFinite") << runRefusalText(RunRefusal::MeanNotFinite)
                                            << "the readings' mean is not finite";
    QTest::newRow("refusal: SpreadNotFinite") << runRefusalText(RunRefusal::SpreadNotFinite)
                                              << "the readings' spread is not finite";

    // Why a sweep stopped, for every stop.
    const auto stop = [](const char *name, const SweepStopReason &r, const QString &expected) {
        QTest::newRow(name) << r.text() << expected;
    };
    stop("stop: None", stopReason(SweepStop::None), QString());
    stop("stop: Stopped", stopReason(SweepStop::Stopped), "stopped");
    stop("stop: GeneratorBusy", stopReason(SweepStop::GeneratorBusy), "the generator is busy");
    stop("stop: AnalyserBusy", stopReason(SweepStop::AnalyserBusy), "the analyser is busy");
    stop("stop: GeneratorFailed", stopReason(SweepStop::GeneratorFailed, 0, 0, "Connection refused"),
         "generator: Connection refused");
    stop("stop: AnalyserFailed", stopReason(SweepStop::AnalyserFailed, 0, 0, "no answer in time"),
         "analyser: no answer in time");
    stop("stop: GeneratorOff", stopReason(SweepStop::GeneratorOff), "generator output is off");
    stop("stop: GeneratorElsewhere", stopReason(SweepStop::GeneratorElsewhere, 1e6, 2e6),
         "generator at 1000000 Hz, not 2000000 Hz");
    // Enough digits to tell a small miss from a hit.
    stop("stop: GeneratorElsewhere, a small miss", stopReason(SweepStop::GeneratorElsewhere, 2000000.5, 2e6),
         "generator at 2000000.5 Hz, not 2000000 Hz");
    stop("stop: GeneratorOffDuring", stopReason(SweepStop::GeneratorOffDuring),
         "generator output went off during the point");
    stop("stop: GeneratorMoved", stopReason(SweepStop::GeneratorMoved, 3e6, 2e6),
         "generator moved to 3000000 Hz during the point");
    stop("stop: MarkerNotNear", stopReason(SweepStop::MarkerNotNear, 1.5e6, 2e6),
         "marker at 1500000 Hz, not near 2000000 Hz");
    stop("stop: RunFailed", stopReason(SweepStop::RunFailed, 0, 0, "no answer in time"), "no answer in time");
    stop("stop: RunRefused", stopReason(SweepStop::RunRefused, 0, 0, "the marker moved from 1e+06 to 1.5e+06"),
         "the marker moved from 1e+06 to 1.5e+06");

    // A run's status line: kind, point, readings of total, failed reading, failure, its
    // text, refusal, first and moved X.
    using R = RunOutcome;
    const auto run = [](const char *name, const RunOutcome &o, const QString &expected) {
        QTest::newRow(name) << o.statusText() << expected;
    };
    const ReadingFailure none = ReadingFailure::None;
    run("run: point", R{R::Point, cPoint{1e6, -31, 1}, 2, 2, 0, none, {}}, "Point added: X = 1e+06; Y = -31; dY = 1");
    run("run: point from fewer readings", R{R::Point, cPoint{1e6, -31.5, 1.118034}, 4, 10, 0, none, {}},
        "Point added from 4 of 10 readings: X = 1e+06; Y = -31.5; dY = 1.11803");
    run("run: stopped, 0 readings", R{R::Stopped, {}, 0, 10, 0, none, {}},
        "Run stopped after 0 readings; no point added");
    run("run: stopped, 1 reading", R{R::Stopped, {}, 1, 10, 0, none, {}},
        "Run stopped after 1 reading; no point added");
    run("run: failed", R{R::Failed, {}, 0, 10, 2, ReadingFailure::NoSweep, "no sweep within 10 s"},
        "Run stopped: reading 2 of 10 failed (no sweep within 10 s); no point added");
    run("run: refused", R{R::Refused, {}, 0, 3, 0, none, {}, RunRefusal::MarkerMoved, 1e6, 1.5e6},
        "Run stopped: the marker moved from 1e+06 to 1.5e+06; no point added");
    run("run: peak failed", R{R::PeakFailed, {}, 0, 10, 0, ReadingFailure::NotOpen, "device not open"},
        "Search Peak: device not open");

    // A sweep's status line.
    QTest::newRow("sweep: done") << SweepOutcome{stopReason(SweepStop::None), 11, 11, 11}.statusText()
                                 << "Sweep done: 11 points";
    QTest::newRow("sweep: done, 1 point") << SweepOutcome{stopReason(SweepStop::None), 2, 2, 1}.statusText()
                                          << "Sweep done: 1 point";
    QTest::newRow("sweep: stopped") << SweepOutcome{stopReason(SweepStop::Stopped), 2, 11, 1}.statusText()
                                    << "Sweep stopped at point 2 of 11 (stopped); 1 point kept";
    QTest::newRow("sweep: generator off") << SweepOutcome{stopReason(SweepStop::GeneratorOff), 1, 2, 0}.statusText()
                                          << "Sweep stopped at point 1 of 2 (generator output is off); 0 points kept";
}

void tst_Bench::texts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

QTEST_GUILESS_MAIN(tst_Bench)
#include "tst_bench.moc"
