// The sweep over a scripted analyser and generator on one bus: the lines of a whole
// sweep in order, the checks that keep a point from claiming a tone that was not
// there, a stop in each of its states, and the output off however it ends.
#include <QTcpServer>
#include <QtTest>

#include <cmath>

#include "measure/scriptedbench.h"

class tst_Sweep : public QObject
{
    Q_OBJECT

private slots:
    void sweepLines_data();
    void sweepLines();
    void generatorChecks_data();
    void generatorChecks();
    void analyserEndsTheSweep_data();
    void analyserEndsTheSweep();
    void stop_data();
    void stop();
    void generatorUnreachable();
    void sweepFrequencies_data();
    void sweepFrequencies();
};

void tst_Sweep::sweepLines_data()
{
    QTest::addColumn<int>("preset");
    QTest::addColumn<bool>("fresh");
    QTest::newRow("SCPI, fresh sweeps") << int(AnalyserCommands::Scpi) << true;
    QTest::newRow("HP 8560, fresh sweeps") << int(AnalyserCommands::Hp856x) << true;
    QTest::newRow("SCPI, free-running") << int(AnalyserCommands::Scpi) << false;
}

// The tone set, checked, found by the peak search (after a sweep of its own), each
// reading after a sweep of its own, the tone checked again; "before" and "end" once
// for the whole sweep, and the output off at the end.
void tst_Sweep::sweepLines()
{
    QFETCH(int, preset);
    QFETCH(bool, fresh);
    ScriptedBench t;
    t.bench.setAnalyserCommands(AnalyserCommands::preset(AnalyserCommands::Preset(preset)));
    t.settings.readingsPerPoint = 2;
    t.settings.sweep.freshSweep = fresh;
    QList<int> steps;
    connect(&t.bench, &Bench::sweepStepStarted, this, [&steps](int step, int count, double hz) {
        QCOMPARE(count, 2);
        QCOMPARE(hz, step == 1 ? 1e6 : 2e6);
        steps << step;
    });
    const AnalyserCommands &c = t.commands();
    expectSweepStart(*t.generator, *t.analyser, c, fresh);
    for (double hz : {1e6, 2e6})
        expectStep(*t.generator, *t.analyser, c, hz, {-30, -32}, fresh);
    expectSweepEnd(*t.generator, *t.analyser, c, fresh);

    t.startSweep();
    QVERIFY(t.bench.isBusy());
    QVERIFY(eventsUntil([&] { return t.sweeps.size() == 1; }));

    VERIFY_PLAYED(*t.analyser);
    const SweepOutcome &o = t.sweeps[0];
    QVERIFY(o.done());
    QCOMPARE(o.kept, 2);
    QCOMPARE(o.steps, 2);
    QCOMPARE(t.points.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(t.points[i].x, i == 0 ? 1e6 : 2e6);
        QCOMPARE(t.points[i].y, -31.0);
        QCOMPARE(t.points[i].dY, 1.0);
    }
    QCOMPARE(steps.last(), 2);
    QVERIFY(t.runs.isEmpty()); // the sweep's runs are its own
    QVERIFY(t.reports.isEmpty());
    QVERIFY(!t.bench.isBusy());
}

void tst_Sweep::generatorChecks_data()
{
    // What the generator says at point 2, before its readings and after them, and where
    // the peak is; an empty list or peak: not asked.
    QTest::addColumn<QByteArrayList>("check");
    QTest::addColumn<QByteArray>("peak");
    QTest::addColumn<QByteArrayList>("recheck");
    QTest::addColumn<int>("stop"); // SweepStop
    QTest::addColumn<double>("found");
    QTest::addColumn<double>("tuned");

    const QByteArrayList there{"1", "2E+06"};
    const QByteArray onTone("2E+06");
    const auto none = int(SweepStop::None);
    QTest::newRow("on as 1") << there << onTone << there << none << 0.0 << 0.0;
    QTest::newRow("on as ON") << QByteArrayList{"ON", "2E+06"} << onTone << QByteArrayList{"ON", "2E+06"} << none
                              << 0.0 << 0.0;
    QTest::newRow("on as +1") << QByteArrayList{"+1", "2E+06"} << onTone << QByteArrayList{"+1", "2E+06"} << none
                              << 0.0 << 0.0;
    QTest::newRow("off") << QByteArrayList{"0", "2E+06"} << QByteArray() << QByteArrayList()
                         << int(SweepStop::GeneratorOff) << 0.0 << 0.0;
    QTest::newRow("off as OFF") << QByteArrayList{"OFF", "2E+06"} << QByteArray() << QByteArrayList()
                                << int(SweepStop::GeneratorOff) << 0.0 << 0.0;
    QTest::newRow("neither on nor off") << QByteArrayList{"MAYBE", "2E+06"} << QByteArray() << QByteArrayList()
                                        << int(SweepStop::GeneratorFailed) << 0.0 << 0.0;
    QTest::newRow("reset to another frequency") << QByteArrayList{"1", "1.000000000E+06"} << QByteArray()
                                                << QByteArrayList() << int(SweepStop::GeneratorElsewhere) << 1e6 << 2e6;
    // A hair from the tuned frequency is on it; the peak is not.
    QTest::newRow("marker far from the tone") << QByteArrayList{"1", "2.000000001E+06"} << QByteArray("1.5E+06")
                                              << QByteArrayList() << int(SweepStop::MarkerNotNear) << 1.5e6 << 2e6;
    QTest::newRow("output off during the point") << there << onTone << QByteArrayList{"0", "2E+06"}
                                                 << int(SweepStop::GeneratorOffDuring) << 0.0 << 0.0;
    QTest::newRow("moved during the point") << there << onTone << QByteArrayList{"1", "3E+06"}
                                            << int(SweepStop::GeneratorMoved) << 3e6 << 2e6;
}

// Point 1 is good; point 2 finds the bench as the row has it. A point is kept only if
// the tone stood still under all of its readings, and the output goes off at the end.
void tst_Sweep::generatorChecks()
{
    QFETCH(QByteArrayList, check);
    QFETCH(QByteArray, peak);
    QFETCH(QByteArrayList, recheck);
    QFETCH(int, stop);
    QFETCH(double, found);
    QFETCH(double, tuned);
    ScriptedBench t;
    const AnalyserCommands &c = t.commands();
    TransportScript &bus = *t.analyser;
    expectSweepStart(bus, bus, c, false);
    expectStep(bus, bus, c, 1e6, {-30}, false);
    bus.expect(generatorRole, ":FREQ 2e+06");
    expectGeneratorState(bus, check[0], check[1]);
    if (!peak.isEmpty())
        expectPeak(bus, c, peak, false);
    if (!recheck.isEmpty()) {
        expectReading(bus, c, 2e6, -31, false);
        expectGeneratorState(bus, recheck[0], recheck[1]);
    }
    expectSweepEnd(bus, bus, c, false);

    t.startSweep();
    QVERIFY(eventsUntil([&] { return t.sweeps.size() == 1; }));

    VERIFY_PLAYED(bus);
    QCOMPARE(bus.written().last(), QByteArray(":OUTP OFF"));
    const SweepOutcome &o = t.sweeps[0];
    QCOMPARE(o.stop.kind, SweepStop(stop));
    QCOMPARE(o.stop.found, found);
    QCOMPARE(o.stop.tuned, tuned);
    QCOMPARE(o.stop.failure,
             o.stop.kind == SweepStop::GeneratorFailed ? ReadingFailure::NotANumber : ReadingFailure::None);
    QCOMPARE(o.step, 2);
    const int kept = o.done() ? 2 : 1;
    QCOMPARE(o.kept, kept);
    QCOMPARE(t.points.size(), kept); // the point measured under a change is not given out
    QCOMPARE(t.points[0].x, 1e6);
    QVERIFY(t.reports.isEmpty());
}

void tst_Sweep::analyserEndsTheSweep_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("stop"); // SweepStop
    QTest::addColumn<int>("failure");
    QTest::newRow("peak search silent") << "peak silent" << int(SweepStop::AnalyserFailed)
                                        << int(ReadingFailure::NoAnswer);
    QTest::newRow("no sweep for the peak") << "no sweep" << int(SweepStop::AnalyserFailed)
                                           << int(ReadingFailure::NoSweep);
    QTest::newRow("a reading fails") << "reading silent" << int(SweepStop::RunFailed) << int(ReadingFailure::NoAnswer);
    QTest::newRow("the marker moves") << "marker moves" << int(SweepStop::RunRefused) << int(ReadingFailure::None);
    QTest::newRow("analyser cannot be opened") << "unreachable" << int(SweepStop::AnalyserFailed)
                                               << int(ReadingFailure::NotOpen);
}

// Whatever the analyser does to the first point, the output goes off and the analyser
// gets its end commands, if it got the "before" ones.
void tst_Sweep::analyserEndsTheSweep()
{
    QFETCH(QString, fault);
    QFETCH(int, stop);
    QFETCH(int, failure);
    ScriptedBench t;
    t.settings.readingsPerPoint = 2;
    t.settings.sweep.freshSweep = true;
    const AnalyserCommands &c = t.commands();
    TransportScript &bus = *t.analyser;
    const bool reached = fault != QLatin1String("unreachable");
    if (reached) {
        expectSweepStart(bus, bus, c, true);
        expectTuned(bus, 1e6);
    } else {
        expectSweepStart(bus, bus, c, false);
        bus.refuseOpen(QStringLiteral("Connection refused"), analyserRole);
    }
    const auto silence = ScriptedReply::of(ScriptedReply::Silence);
    if (fault == QLatin1String("peak silent"))
        bus.expect(c.sweepWait, "1").expect(c.peakSearch).expect(c.markerX, silence);
    if (fault == QLatin1String("no sweep"))
        bus.expect(c.sweepWait, silence);
    if (fault == QLatin1String("reading silent") || fault == QLatin1String("marker moves"))
        expectPeak(bus, c, "1E+06", true);
    if (fault == QLatin1String("reading silent"))
        bus.expect(c.sweepWait, "1").expect(c.markerX, silence);
    if (fault == QLatin1String("marker moves")) {
        expectReading(bus, c, 1e6, -30, true);
        expectReading(bus, c, 1.5e6, -30, true);
    }
    expectSweepEnd(bus, bus, c, reached);

    t.startSweep();
    QVERIFY(eventsUntil([&] { return t.sweeps.size() == 1; }));

    VERIFY_PLAYED(bus);
    const SweepOutcome &o = t.sweeps[0];
    QCOMPARE(o.stop.kind, SweepStop(stop));
    QCOMPARE(o.stop.failure, ReadingFailure(failure));
    QCOMPARE(o.step, 1);
    QCOMPARE(o.kept, 0);
    QVERIFY(t.points.isEmpty());
    QCOMPARE(t.reports.size(), reached ? 0 : 1);
    if (!reached) // the cause the report gave, not only "device not open"
        QCOMPARE(o.stop.cause, QStringLiteral("Connection refused"));
    if (SweepStop(stop) == SweepStop::RunRefused)
        QCOMPARE(o.stop.cause, runRefusalText(RunRefusal::MarkerMoved, 1e6, 1.5e6));
    QVERIFY(!t.bench.isBusy());
}

void tst_Sweep::stop_data()
{
    QTest::addColumn<QString>("during");
    QTest::addColumn<int>("kind"); // Resource::Kind
    QTest::addColumn<bool>("begun"); // the analyser's "before" commands went out
    const int lan = Resource::Socket, gpib = Resource::Gpib;
    QTest::newRow("the start") << "start" << lan << false;
    QTest::newRow("the settling") << "settle" << lan << true;
    QTest::newRow("the generator's check") << "check" << lan << true;
    QTest::newRow("the peak's sweep, given up on the LAN") << "peak" << lan << true;
    QTest::newRow("the peak's sweep, waited out on GPIB") << "peak" << gpib << true;
    QTest::newRow("a reading's sweep, given up on the LAN") << "reading" << lan << true;
    QTest::newRow("a reading's sweep, waited out on GPIB") << "reading" << gpib << true;
    QTest::newRow("between a point's readings") << "between" << lan << true;
    QTest::newRow("the generator's second check") << "recheck" << lan << true;
}

// Stop Sweep ends the sweep after the exchange in flight, a sweep waited for given up
// where the link allows it; the point in progress is dropped, the output goes off and
// the analyser sweeps on its own again.
void tst_Sweep::stop()
{
    QFETCH(QString, during);
    QFETCH(int, kind);
    QFETCH(bool, begun);
    const bool gpib = kind == Resource::Gpib;
    ScriptedBench t{Resource::Kind(kind)};
    t.settings.sweep.freshSweep = true;
    const bool between = during == QLatin1String("between");
    if (during == QLatin1String("settle"))
        t.settings.sweep.settleMs = 60000; // Stop comes long before it is over
    if (between)
        t.settings.readingsPerPoint = 2;
    const AnalyserCommands &c = t.commands();
    TransportScript &bus = *t.analyser;
    const ScriptedReply sweepWaits = gpib ? ScriptedReply("1").held() : ScriptedReply::of(ScriptedReply::UntilStopped);
    expectSweepStart(bus, bus, c, begun);
    if (during == QLatin1String("check")) {
        bus.expect(generatorRole, ":FREQ 1e+06").expect(generatorRole, ":OUTP?", ScriptedReply("1").held());
        bus.expect(generatorRole, ":FREQ?", replyNumber(1e6));
    } else if (during != QLatin1String("start")) {
        bus.expect(generatorRole, ":FREQ 1e+06");
    }
    const bool peaked = during == QLatin1String("reading") || during == QLatin1String("recheck") || between;
    if (during == QLatin1String("peak") || peaked)
        expectGeneratorState(bus, "1", replyNumber(1e6));
    if (during == QLatin1String("peak"))
        bus.expect(c.sweepWait, sweepWaits);
    if (peaked)
        expectPeak(bus, c, replyNumber(1e6), true);
    if (during == QLatin1String("reading"))
        bus.expect(c.sweepWait, sweepWaits);
    if (between)
        expectReading(bus, c, 1e6, -30, true);
    if (during == QLatin1String("recheck")) {
        expectReading(bus, c, 1e6, -30, true);
        bus.expect(generatorRole, ":OUTP?", ScriptedReply("1").held()).expect(generatorRole, ":FREQ?", replyNumber(1e6));
    }
    expectSweepEnd(bus, bus, c, begun);

    bool armed = false;
    if (between)
        whenArmed(*t.bench.run(), 1, &armed, [&t] { t.bench.stopSweep(); });
    t.startSweep();
    if (during == QLatin1String("settle"))
        QVERIFY(eventsUntil([&] { return t.bench.sweep()->state() == Sweep::State::Settling; }));
    else if (during != QLatin1String("start") && !between)
        QVERIFY(eventsUntil([&] { return bus.waiting(); }));
    if (!between)
        t.bench.stopSweep();
    const bool held = during == QLatin1String("check") || during == QLatin1String("recheck") || gpib;
    if (held)
        bus.release();
    QVERIFY(eventsUntil([&] { return t.sweeps.size() == 1; }));

    QCOMPARE(armed, between);
    VERIFY_PLAYED(bus);
    const SweepOutcome &o = t.sweeps[0];
    QCOMPARE(o.stop.kind, SweepStop::Stopped);
    QCOMPARE(o.step, 1);
    QCOMPARE(o.kept, 0);
    QVERIFY(t.points.isEmpty());
    QVERIFY(t.reports.isEmpty());
    // Stop came while the analyser swept and the link could not give the wait up.
    QCOMPARE(t.sweepWaits, gpib ? 1 : 0);
    QVERIFY(!t.bench.isBusy());
}

// A generator that cannot be reached gets one report, naming it, and nothing more: no
// output off that would fail again; nor does the analyser hear of the sweep. The
// sweep's stop gives the report's reason.
void tst_Sweep::generatorUnreachable()
{
    quint16 port = 0;
    {
        QTcpServer server; // its port, free once it is gone
        QVERIFY(server.listen(QHostAddress::LocalHost));
        port = server.serverPort();
    }
    ScriptedBench t(Resource::Socket, false);
    t.settings.sweep.freshSweep = true;
    const Resource generator = socketResource(QStringLiteral("127.0.0.1"), port);
    t.bench.setGeneratorResource(generator);
    const TransportMaker scripted = scriptedLinks({{resourceOf(analyserRole, Resource::Socket), t.analyser}});
    t.bench.setTransportMaker([scripted, generator](const Resource &resource) {
        return resource == generator ? makeTransport(resource, nullptr, lookupHost) : scripted(resource);
    });

    t.startSweep();
    QVERIFY(eventsUntil([&] { return t.sweeps.size() == 1; }));

    QCOMPARE(t.reports.size(), 1);
    const QString head =
        QStringLiteral("Instrument Error: The generator at 127.0.0.1, port %1, cannot be reached:\n").arg(port);
    QVERIFY2(t.reports[0].startsWith(head), qPrintable(t.reports[0]));
    const SweepOutcome &o = t.sweeps[0];
    QCOMPARE(o.stop.kind, SweepStop::GeneratorFailed);
    QCOMPARE(o.stop.failure, ReadingFailure::NotOpen);
    QCOMPARE(o.stop.cause, t.reports[0].mid(head.size()));
    QVERIFY(t.analyser->written().isEmpty());
    QCOMPARE(t.analyser->opens(), 0);
    QVERIFY(!t.bench.isBusy());
}

void tst_Sweep::sweepFrequencies_data()
{
    QTest::addColumn<bool>("log");
    QTest::addColumn<double>("middle");
    QTest::newRow("log") << true << 1e7;
    QTest::newRow("linear") << false << 50.5e6;
}

void tst_Sweep::sweepFrequencies()
{
    QFETCH(bool, log);
    QFETCH(double, middle);
    SweepSettings s;
    s.start = 1e6;
    s.stop = 1e8;
    s.points = 3;
    s.logSpacing = log;
    const QList<double> f = ::sweepFrequencies(s);
    QCOMPARE(f.size(), 3);
    QCOMPARE(f.first(), 1e6); // both ends exact
    QCOMPARE(f.last(), 1e8);
    QVERIFY(std::abs(f[1] / middle - 1) < 1e-12);

    s.stop = 2.5e7;
    s.points = 11;
    QCOMPARE(::sweepFrequencies(s).last(), 2.5e7);
    QCOMPARE(scpiNumber(2.5e7), QByteArray("2.5e+07"));
    QCOMPARE(scpiNumber(1234567.5), QByteArray("1234567.5"));
}

QTEST_GUILESS_MAIN(tst_Sweep)
#include "tst_sweep.moc"
