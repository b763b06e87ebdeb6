#ifndef KESTRAME_TESTS_SCRIPTEDBENCH_H
#define KESTRAME_TESTS_SCRIPTEDBENCH_H

// The averaged run and the bench over scripted links, and the lines an analyser and a
// generator exchange with them, as the measure suites script them. Nothing waits but
// the event loop: readings follow one another at once, and a sweep does not settle.

#include <QDeadlineTimer>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

#include "instrument/instrumentsession.h"
#include "measure/bench.h"
#include "support/exchange.h"
#include "support/scriptedtransport.h"

// Runs the event loop until `done()` holds, for at most `limitMs`: at once when it does,
// rather than in the 50 ms steps of QTRY_*, since a sweep is a chain of many exchanges.
inline bool eventsUntil(const std::function<bool()> &done, int limitMs = 10000)
{
    QDeadlineTimer deadline(limitMs);
    QTimer wake; // a link that starts to wait posts no event: look every millisecond
    wake.start(1);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs `act` the moment the run has armed the reading after reading `after`, before
// its timer can fire: with no wait between readings, a call from the event loop could
// find the next reading already on its way. *armed says that it ran, and on an armed run.
inline void whenArmed(MeasurementRun &run, int after, bool *armed, const std::function<void()> &act)
{
    auto done = std::make_shared<bool>(false);
    QObject::connect(&run, &MeasurementRun::stateChanged, &run, [&run, after, armed, act, done](MeasurementRun::State s) {
        if (s != MeasurementRun::State::Armed || run.tickCount() != after || *done)
            return;
        *done = true;
        *armed = run.tickPending();
        act();
    });
}

constexpr InstrumentRole analyserRole = InstrumentRole::Analyser;
constexpr InstrumentRole generatorRole = InstrumentRole::Generator;

// Where an instrument is. On the LAN a waiting read gives up at a stop; on GPIB it is
// waited out, and the device is closed after every exchange.
inline Resource resourceOf(InstrumentRole role, Resource::Kind kind)
{
    const bool analyser = role == analyserRole;
    if (kind != Resource::Gpib)
        return socketResource(QStringLiteral("127.0.0.1"), analyser ? 5025 : 5026);
    Resource r;
    r.address = analyser ? 21 : 19;
    return r;
}

// A number as the instruments put it.
inline QByteArray replyNumber(double value)
{
    return QByteArray::number(value, 'E', 9);
}

// One marker reading: with a fresh sweep it waits for the sweep first.
inline void expectReading(TransportScript &analyser, const AnalyserCommands &c, double x, double y, bool fresh)
{
    if (fresh)
        analyser.expect(analyserRole, c.sweepWait, "1");
    analyser.expect(analyserRole, c.markerX, replyNumber(x)).expect(analyserRole, c.markerY, replyNumber(y));
}

// The generator's answers to where it is: its output, then its frequency.
inline void expectGeneratorState(TransportScript &generator, const QByteArray &on, const QByteArray &hz)
{
    generator.expect(generatorRole, ":OUTP?", on).expect(generatorRole, ":FREQ?", hz);
}

// The output on at the sweep's level, then the analyser's "before" commands for fresh sweeps.
inline void expectSweepStart(TransportScript &generator, TransportScript &analyser, const AnalyserCommands &c,
                             bool fresh)
{
    generator.expect(generatorRole, ":POW -10").expect(generatorRole, ":OUTP ON");
    if (fresh)
        analyser.expect(analyserRole, c.sweepStart);
}

// The tone set and found where it was put.
inline void expectTuned(TransportScript &generator, double hz)
{
    generator.expect(generatorRole, ":FREQ " + scpiNumber(hz));
    expectGeneratorState(generator, "1", replyNumber(hz));
}

// The sweep's peak search at a step, X alone read back.
inline void expectPeak(TransportScript &analyser, const AnalyserCommands &c, const QByteArray &x, bool fresh)
{
    if (fresh)
        analyser.expect(analyserRole, c.sweepWait, "1");
    analyser.expect(analyserRole, c.peakSearch).expect(analyserRole, c.markerX, x);
}

// A step that goes well: the tone set and checked, the peak on it, a reading at each
// level, the tone checked again.
inline void expectStep(TransportScript &generator, TransportScript &analyser, const AnalyserCommands &c, double hz,
                       const QList<double> &levels, bool fresh)
{
    expectTuned(generator, hz);
    expectPeak(analyser, c, replyNumber(hz), fresh);
    for (double y : levels)
        expectReading(analyser, c, hz, y, fresh);
    expectGeneratorState(generator, "1", replyNumber(hz));
}

// However a sweep ends: the output off, then the analyser's "end" commands.
inline void expectSweepEnd(TransportScript &generator, TransportScript &analyser, const AnalyserCommands &c,
                           bool fresh)
{
    generator.expect(generatorRole, ":OUTP OFF");
    if (fresh)
        analyser.expect(analyserRole, c.sweepEnd);
}

// The averaged run on an analyser of its own.
struct ScriptedRun
{
    explicit ScriptedRun(Resource::Kind kind = Resource::Socket)
    {
        session.setResource(resourceOf(analyserRole, kind));
        session.setTransportMaker(scriptedLinks({{session.resource(), script}}));
        run.setReadingIntervalMs(0);
        QObject::connect(&run, &MeasurementRun::progress, &run, [this](int percent) { progress << percent; });
        QObject::connect(&run, &MeasurementRun::waitingForSweep, &run, [this] { ++sweepWaits; });
        QObject::connect(&session, &InstrumentSession::failed, &run,
                         [this](const QString &title, const QString &text) { reports << title + ": " + text; });
    }

    const AnalyserCommands &commands() const { return analyser.commands(); }
    void start()
    {
        run.start([this](const RunOutcome &outcome) { outcomes << outcome; });
    }
    // Starts the run and lets it end.
    bool runToEnd()
    {
        start();
        return eventsUntil([this] { return !outcomes.isEmpty(); });
    }

    std::shared_ptr<TransportScript> script = std::make_shared<TransportScript>();
    InstrumentSession session;
    SpectrumAnalyser analyser{&session};
    MeasurementRun run{&analyser};
    QList<RunOutcome> outcomes;
    QList<int> progress;
    QStringList reports;
    int sweepWaits = 0; // waitingForSweep
};

// The bench with both instruments, a script each or one for both (one bus: the order
// across the instruments is scripted too). A sweep of two points, 1 and 2 MHz.
struct ScriptedBench
{
    explicit ScriptedBench(Resource::Kind kind = Resource::Socket, bool oneBus = true)
    {
        if (oneBus)
            generator = analyser;
        bench.setAnalyserResource(resourceOf(analyserRole, kind));
        bench.setGeneratorResource(resourceOf(generatorRole, kind));
        bench.setTransportMaker(
            scriptedLinks({{resourceOf(analyserRole, kind), analyser}, {resourceOf(generatorRole, kind), generator}}));
        bench.run()->setReadingIntervalMs(0);
        settings.readingsPerPoint = 1;
        settings.sweep.start = 1e6;
        settings.sweep.stop = 2e6;
        settings.sweep.points = 2;
        settings.sweep.settleMs = 0;
        settings.sweep.freshSweep = false;
        QObject::connect(&bench, &Bench::pointMeasured, &bench, [this](const cPoint &p) { points << p; });
        QObject::connect(&bench, &Bench::runEnded, &bench, [this](const RunOutcome &o) { runs << o; });
        QObject::connect(&bench, &Bench::sweepEnded, &bench, [this](const SweepOutcome &o) { sweeps << o; });
        QObject::connect(&bench, &Bench::waitingForSweep, &bench, [this] { ++sweepWaits; });
        QObject::connect(&bench, &Bench::instrumentFailed, &bench,
                         [this](const QString &title, const QString &text) { reports << title + ": " + text; });
    }

    const AnalyserCommands &commands() const { return bench.analyserCommands(); }
    void startSweep()
    {
        bench.setSettings(settings);
        bench.startSweep();
    }
    void startRun(bool searchPeakFirst = false)
    {
        bench.setSettings(settings);
        bench.startRun(searchPeakFirst);
    }

    std::shared_ptr<TransportScript> analyser = std::make_shared<TransportScript>();
    std::shared_ptr<TransportScript> generator = std::make_shared<TransportScript>();
    Bench bench;
    BenchSettings settings;
    QList<cPoint> points;
    QList<RunOutcome> runs;
    QList<SweepOutcome> sweeps;
    QStringList reports;
    int sweepWaits = 0;
};

#endif
