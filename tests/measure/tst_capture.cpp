// The trace capture on the bench over a scripted analyser: the lines it sends, the points
// it makes of the bins, the captures it refuses, stops and fails, and the reference each
// measured point is taken relative to (trace, run and sweep).
#include <QtEndian>
#include <QtTest>

#include <cstring>

#include "measure/runstatistics.h"
#include "measure/scriptedbench.h"

// Plays scripted analyser conversations against the bench and checks both the commands sent and
// the outcome reported. A test queues the expected lines with expectSpan and expectTrace, starts a
// capture through the Capture fixture, turns the event loop until an outcome arrives, then asks
// VERIFY_PLAYED about the script. The order of queueing matters, since it is the order in which
// the bench has to speak: span, traces, span again, then the end of fresh sweeping. The last tests
// set a reference on the bench and follow its effect on a trace, a run and a sweep.
Q_DECLARE_METATYPE(cPoint)
Q_DECLARE_METATYPE(ScriptedReply)

namespace {

// A REAL,32 block, little-endian, as FORM:BORD SWAP asks.
QByteArray realBlock(const QVector<double> &levels)
{
    // Levels pass through single precision because that is what the block carries. The bits are
    // copied into an integer so that qToLittleEndian gives the same bytes on a host of either byte
    // order.
    QByteArray data;
    for (double v : levels) {
        const float single = float(v);
        quint32 word;
        std::memcpy(&word, &single, 4);
        char bytes[4];
        qToLittleEndian(word, bytes);
        data.append(bytes, 4);
    }
    // The header is '#', the number of digits in the length, then the length in bytes. Three
    // levels make 12 bytes, so the block starts with #212.
    const QByteArray length = QByteArray::number(data.size());
    return '#' + QByteArray::number(length.size()) + length + data;
}

// Queues the three span queries in the order the bench asks them. A completed capture asks them
// twice, before the first trace and after the last, so tests call this once for each; a different
// answer the second time fails the capture.
void expectSpan(TransportScript &s, const AnalyserCommands &c, double start, double stop, int points)
{
    s.expect(c.startQuery, replyNumber(start)).expect(c.stopQuery, replyNumber(stop)).expect(c.pointsQuery,
                                                                                              QByteArray::number(points));
}

// One trace: its sweep first when fresh (the "before" commands with the first), the
// format lines, the query.
void expectTrace(TransportScript &s, const AnalyserCommands &c, const ScriptedReply &reply, bool fresh, bool first)
{
    // The sweep start goes out once for a whole capture, while the wait and the format lines below
    // are repeated for each trace. Three fresh traces thus give one sweepStart and three
    // sweepWait.
    if (fresh && first)
        s.expect(c.sweepStart);
    if (fresh)
        s.expect(c.sweepWait, "1");
    for (const QByteArray &line : c.traceFormatLines())
        s.expect(line);
    s.expect(c.traceQuery, reply);
}

// Records what the bench signals during a capture, on top of what ScriptedBench already offers.
// The lists keep the order of arrival, so last() on progress or started is the state the user was
// left with.
struct Capture : ScriptedBench
{
    Capture()
    {
        QObject::connect(&bench, &Bench::captureEnded, &bench, [this](const CaptureOutcome &o) { outcomes << o; });
        QObject::connect(&bench, &Bench::traceStarted, &bench, [this](int k, int n) { started << traceProgressText(k, n); });
        QObject::connect(&bench, &Bench::captureProgress, &bench, [this](int done, int) { progress << done; });
    }
    // Starts a capture and waits for its outcome; false means that none came in time. The wait
    // ends as soon as outcomes holds anything, so a test that captures twice has to clear outcomes
    // in between, or the second call returns on the old entry.
    bool capture(int traces, bool fresh)
    {
        settings.readingsPerPoint = traces;
        settings.freshSweep = fresh;
        bench.setSettings(settings);
        bench.startCapture();
        return eventsUntil([this] { return !outcomes.isEmpty(); });
    }
    QList<CaptureOutcome> outcomes;
    QStringList started;
    QList<int> progress;
};

} // namespace

class tst_Capture : public QObject
{
    Q_OBJECT

private slots:
    void captured_data();
    void captured();
    void failed_data();
    void failed();
    void refusedWithoutFreshSweeps();
    void stopAfterTraceInFlight();
    void excludesRunAndSweep();
    void referenceOnTrace();
    void referenceOnRun();
    void sweepOutsideReferenceRefused();
};

void tst_Capture::captured_data()
{
    QTest::addColumn<QList<QVector<double>>>("traces");
    QTest::addColumn<bool>("fresh");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("stop");
    QTest::addColumn<QString>("status");

    QTest::newRow("one trace, as it is: dY 0") << QList<QVector<double>>{{-30, -31, -40}} << false << 1e6 << 3e6
                                               << QStringLiteral("Trace captured: 3 points from 1 MHz to 3 MHz");
    // The first bin reads -30, -30.5 and -29.5, mean -30; the third reads -40, -41 and -42, mean
    // -41. The spread differs between bins, so a dY taken from the wrong bin shows.
    QTest::newRow("three fresh traces") << QList<QVector<double>>{{-30, -31, -40}, {-30.5, -31, -41}, {-29.5, -31.5, -42}}
                                        << true << 1e6 << 3e6
                                        << QStringLiteral("Trace captured: 3 points from 1 MHz to 3 MHz");
    // Four bins from -1 MHz to 2 MHz are 1 MHz apart: -1, 0, 1 and 2 MHz. The bin at exactly 0 Hz
    // goes too, which leaves two points and makes the status name 1 MHz as the start.
    QTest::newRow("bins at or below 0 Hz left out") << QList<QVector<double>>{{-1, -2, -3, -4}} << false << -1e6 << 2e6
                                                    << QStringLiteral("Trace captured: 2 points from 1 MHz to 2 MHz; "
                                                                      "2 bins at or below 0 Hz left out");
}

void tst_Capture::captured()
{
    QFETCH(QList<QVector<double>>, traces);
    QFETCH(bool, fresh);
    QFETCH(double, start);
    QFETCH(double, stop);
    QFETCH(QString, status);
    Capture t;
    const AnalyserCommands &c = t.commands();
    const int bins = traces.first().size();
    expectSpan(*t.analyser, c, start, stop, bins);
    for (int k = 0; k < traces.size(); ++k)
        expectTrace(*t.analyser, c, realBlock(traces[k]), fresh, k == 0);
    // The span is read again after the last trace, and with fresh sweeps sweepEnd follows that
    // second reading, not the last trace.
    expectSpan(*t.analyser, c, start, stop, bins);
    if (fresh)
        t.analyser->expect(c.sweepEnd);

    QVERIFY(t.capture(traces.size(), fresh));
    VERIFY_PLAYED(*t.analyser);
    const CaptureOutcome &o = t.outcomes.first();
    QCOMPARE(o.statusText(), status);
    QCOMPARE(t.started.size(), traces.size());
    QCOMPARE(t.started.last(), traceProgressText(traces.size(), traces.size()));
    QCOMPARE(t.progress.last(), traces.size());
    // Each bin as a run of the same readings would make it.
    const double step = (stop - start) / (bins - 1);
    // Counts the points kept, apart from the bin index i. With two bins left out, bin 2 is point
    // 0.
    int at = 0;
    for (int i = 0; i < bins; ++i) {
        const double x = start + i * step;
        if (x <= 0)
            continue;
        QVector<double> readings;
        // The expected readings take the same trip through float as the block. The levels in the
        // present rows are exact in single precision, but one such as -30.1 would differ by more
        // than QCOMPARE allows without the cast.
        for (const QVector<double> &trace : traces)
            readings << double(float(trace[i]));
        const RunStatistics s = runStatistics(readings);
        const cPoint &p = o.points.at(at++);
        QCOMPARE(p.x, x);
        QCOMPARE(p.y, s.mean);
        QCOMPARE(p.dY, s.spread);
    }
    // The loop looks at as many points as there are bins above 0 Hz; surplus points at the end
    // would show up here alone.
    QCOMPARE(o.points.size(), at);
    QVERIFY(!t.bench.isBusy());
}

void tst_Capture::failed_data()
{
    QTest::addColumn<int>("points");      // the count asked
    QTest::addColumn<ScriptedReply>("reply"); // the trace's; None: the trace is not asked
    QTest::addColumn<double>("stopAfter");    // the span's stop asked again; 0: not asked again
    QTest::addColumn<QString>("status");

    const QByteArray three = realBlock({-1, -2, -3});
    // The trace itself is good: the stop moves from 3 MHz to 4 MHz between the two span readings,
    // and that is enough to discard it.
    QTest::newRow("span changed") << 3 << ScriptedReply(three) << 4e6
                                  << QStringLiteral("Capture failed: the analyser's span changed during the capture; no "
                                                    "points added");
    QTest::newRow("one point") << 1 << ScriptedReply() << 0.0
                               << QStringLiteral("Capture failed: a trace of fewer than 2 points; no points added");
    // The analyser reports 4 points but its block holds 3 levels. No second span is queued, as the
    // capture ends at the bad trace.
    QTest::newRow("count mismatch") << 4 << ScriptedReply(three) << 0.0
                                    << QStringLiteral("Capture failed: 3 values for 4 trace points; no points added");
    QTest::newRow("cut short") << 3 << ScriptedReply(three.left(10)) << 0.0
                               << QStringLiteral("Capture failed: block cut short: 7 of 12 bytes; no points added");
    QTest::newRow("silent") << 3 << ScriptedReply::of(ScriptedReply::Silence) << 0.0
                            << QStringLiteral("Capture failed: no answer in time; no points added");
    // A reply without the '#' header is read as comma-separated text, so the third word is what
    // fails.
    QTest::newRow("ascii word") << 3 << ScriptedReply("1,2,x") << 0.0
                                << QStringLiteral("Capture failed: not a number ('x'); no points added");
}

// Queues the conversation only as far as the failing step gets: no trace for a reply of kind None,
// no second span when stopAfter is 0. Every failure has to yield an empty point list and put the
// progress back to 0, even when the trace had already arrived.
void tst_Capture::failed()
{
    QFETCH(int, points);
    QFETCH(ScriptedReply, reply);
    QFETCH(double, stopAfter);
    QFETCH(QString, status);
    Capture t;
    const AnalyserCommands &c = t.commands();
    expectSpan(*t.analyser, c, 1e6, 3e6, points);
    if (reply.kind != ScriptedReply::None)
        expectTrace(*t.analyser, c, reply, false, true);
    if (stopAfter > 0)
        expectSpan(*t.analyser, c, 1e6, stopAfter, points);
    QVERIFY(t.capture(1, false));
    VERIFY_PLAYED(*t.analyser);
    QCOMPARE(t.outcomes.first().kind, CaptureOutcome::Failed);
    QCOMPARE(t.outcomes.first().statusText(), status);
    QVERIFY(t.outcomes.first().points.isEmpty());
    QCOMPARE(t.progress.last(), 0);
}

void tst_Capture::refusedWithoutFreshSweeps()
{
    Capture t;
    QVERIFY(t.capture(2, false));
    QCOMPARE(t.outcomes.first().statusText(),
             QStringLiteral("Capture refused: more than one trace needs \"Fresh sweep per reading\""));
    QVERIFY(t.analyser->written().isEmpty());
    // A set whose fresh sweep has no query is refused the same way.
    AnalyserCommands noWait = t.commands();
    // An empty sweepWait leaves no way to know when a sweep is done, so fresh sweeps are refused
    // although the setting is on. Nothing may have been written in either case.
    noWait.sweepWait.clear();
    t.bench.setAnalyserCommands(noWait);
    t.outcomes.clear();
    QVERIFY(t.capture(3, true));
    QCOMPARE(t.outcomes.first().kind, CaptureOutcome::Refused);
    QVERIFY(t.analyser->written().isEmpty());
}

// The script holds two traces of the three asked and no second span, since a stopped capture has
// no points to vouch for. It does hold sweepEnd: stopping must still end the fresh sweeping that
// sweepStart began.
void tst_Capture::stopAfterTraceInFlight()
{
    Capture t;
    const AnalyserCommands &c = t.commands();
    expectSpan(*t.analyser, c, 1e6, 3e6, 3);
    expectTrace(*t.analyser, c, realBlock({-1, -2, -3}), true, true);
    expectTrace(*t.analyser, c, realBlock({-1, -2, -3}), true, false);
    t.analyser->expect(c.sweepEnd);
    // Stop while trace 2 is on its way: it is taken, and no third one is asked.
    QObject::connect(&t.bench, &Bench::traceStarted, &t.bench, [&t](int k, int) {
        if (k == 2)
            t.bench.stopCapture();
    });
    QVERIFY(t.capture(3, true));
    VERIFY_PLAYED(*t.analyser);
    QCOMPARE(t.outcomes.first().statusText(), QStringLiteral("Capture stopped after trace 2 of 3; no points added"));
    QVERIFY(t.outcomes.first().points.isEmpty());
    QCOMPARE(t.progress.last(), 0);
}

void tst_Capture::excludesRunAndSweep()
{
    Capture t;
    const AnalyserCommands &c = t.commands();
    expectSpan(*t.analyser, c, 1e6, 3e6, 2);
    expectTrace(*t.analyser, c, realBlock({-1, -2}), false, true);
    expectSpan(*t.analyser, c, 1e6, 3e6, 2);
    t.settings.readingsPerPoint = 1;
    t.bench.setSettings(t.settings);
    // Started by hand instead of through capture(), because the other starts have to come while
    // this one is still waiting for its answers.
    t.bench.startCapture();
    QVERIFY(t.bench.isCapturing() && t.bench.isMeasuring());
    // Neither starts while the capture runs; nothing of theirs goes out.
    t.bench.startRun();
    t.bench.startSweep();
    t.bench.startCapture();
    QVERIFY(eventsUntil([&t] { return !t.outcomes.isEmpty(); }));
    VERIFY_PLAYED(*t.analyser);
    // The rejected starts leave no outcome of their own, neither a second capture nor a run or
    // sweep.
    QCOMPARE(t.outcomes.size(), 1);
    QVERIFY(t.runs.isEmpty() && t.sweeps.isEmpty());
}

// The reference spans 2 to 4 MHz, so the bins at 1 and 5 MHz fall away while those on its two ends
// stay. At 2 MHz the level is -20 - (-1) = -19, at 4 MHz -40 - (-3) = -37. A single trace has dY
// 0, which leaves the reference's own 0.3 at 2 MHz.
void tst_Capture::referenceOnTrace()
{
    Capture t;
    const AnalyserCommands &c = t.commands();
    Reference through;
    QVERIFY(through.set({{2e6, -1.0, 0.3}, {4e6, -3.0, 0.4}}, QStringLiteral("through.txt"), nullptr));
    t.bench.setReference(through);
    expectSpan(*t.analyser, c, 1e6, 5e6, 5);
    expectTrace(*t.analyser, c, realBlock({-10, -20, -30, -40, -50}), false, true);
    expectSpan(*t.analyser, c, 1e6, 5e6, 5);
    QVERIFY(t.capture(1, false));
    VERIFY_PLAYED(*t.analyser);
    const CaptureOutcome &o = t.outcomes.first();
    QCOMPARE(o.statusText(), QStringLiteral("Trace captured: 3 points from 2 MHz to 4 MHz; 2 bins outside the "
                                            "reference left out"));
    QCOMPARE(o.points.first().y, -19.0);
    QCOMPARE(o.points.first().dY, 0.3);
    QCOMPARE(o.points.last().y, -37.0);
}

void tst_Capture::referenceOnRun()
{
    Capture t;
    const AnalyserCommands &c = t.commands();
    Reference through;
    QVERIFY(through.set({{1e6, -1.0, 0.0}, {2e6, -2.0, 0.0}}, QStringLiteral("through.txt"), nullptr));
    t.bench.setReference(through);
    t.settings.readingsPerPoint = 1;
    // The first run lands on the upper end of the reference and gives -22 - (-2) = -20. The second
    // is scripted with a full reading too: the run is stopped after the analyser has answered, and
    // the point from the first run stays.
    expectReading(*t.analyser, c, 2e6, -22.0, false);
    expectReading(*t.analyser, c, 3e6, -22.0, false);
    t.startRun();
    QVERIFY(eventsUntil([&t] { return t.runs.size() == 1; }));
    QCOMPARE(t.runs[0].statusText(), QStringLiteral("Point added: X = 2e+06; Y = -20; dY = 0"));
    t.startRun();
    QVERIFY(eventsUntil([&t] { return t.runs.size() == 2; }));
    VERIFY_PLAYED(*t.analyser);
    QCOMPARE(t.runs[1].statusText(),
             QStringLiteral("Run stopped: 3 MHz is outside the reference (1 MHz to 2 MHz); no point added"));
    QCOMPARE(t.points.size(), 1);
    QCOMPARE(t.points[0].y, -20.0);
}

void tst_Capture::sweepOutsideReferenceRefused()
{
    Capture t;
    QStringList shown;
    QObject::connect(&t.bench, &Bench::referenceChanged, &t.bench, [&shown](const QString &text) { shown << text; });
    QString why;
    QVERIFY(!t.bench.setReferenceFromPoints({{1.5e6, -1.0, 0.0}}, &why));
    QCOMPARE(why, QStringLiteral("a reference needs at least two points; it has 1"));
    QVERIFY(t.bench.setReferenceFromPoints({{1.5e6, -1.0, 0.0}, {2e6, -2.0, 0.0}}, &why));
    // One entry after two calls: the refused set of one point did not signal a change.
    QCOMPARE(shown, QStringList{QStringLiteral("Relative to the table (2 points)")});
    t.startSweep(); // 1 MHz to 2 MHz
    // The refusal is there as soon as startSweep returns, with no event loop turned. The sweep
    // starts at 1 MHz, below the reference's 1.5 MHz, and is turned down before a single line goes
    // out.
    QCOMPARE(t.sweeps.size(), 1);
    QCOMPARE(t.sweeps[0].statusText(),
             QStringLiteral("Sweep refused: 1 MHz is outside the reference (1.5 MHz to 2 MHz)"));
    QVERIFY(t.analyser->written().isEmpty());
    QVERIFY(!t.bench.isBusy());
    t.bench.clearReference();
    QCOMPARE(shown.last(), QString());
    // The same sweep settings are acceptable once the reference is gone.
    QVERIFY(t.bench.sweepRefusal(t.settings.sweep).isEmpty());
}

// An application object is needed here, as the tests wait on the event loop.
QTEST_MAIN(tst_Capture)
#include "tst_capture.moc"
