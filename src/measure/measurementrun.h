#ifndef KESTRAME_MEASUREMENTRUN_H
#define KESTRAME_MEASUREMENTRUN_H

#include <QObject>
#include <QVector>

#include <functional>
#include <optional>

#include "instrument/spectrumanalyser.h"
#include "measure/outcomes.h"

class QTimer;

// Where a run's outcome goes: to whoever started it.
using RunCallback = std::function<void(const RunOutcome &outcome)>;

// The averaged run: the first marker reading at once, then one every half second
// after the previous one came back. After the set number of readings, or with the
// first reading that comes back after stop(), the point (X of the last reading, mean
// Y, spread of the Ys) is handed out; a stopped run needs two readings for it, since
// one reading has no spread to tell. The first failed reading ends the run without a
// point, as does a marker that moves or a mean that is not finite. The progress goes
// back to 0 when a run ends without all its readings, and stays at 100 when it has them.
//
// With a fresh sweep, each reading first waits for one new sweep of the analyser, and
// the next reading follows as soon as one is back (the sweep is the wait). A run of
// its own sends the analyser's "before" commands with its first reading and its "end"
// commands once it ends, however it ends; a run inside a sweep leaves both to the sweep.
class MeasurementRun : public QObject
{
    Q_OBJECT

public:
    enum class State {
        Idle,
        Armed,       // the next reading waits for its time
        Reading,     // a reading is on its way to or from the analyser
        LastArmed,   // stopped: the armed reading is the run's last
        LastReading, // stopped: the reading on its way is the run's last
        Cancelling,  // the reading on its way is dropped when it comes back
        Ending       // the end commands are on their way
    };

    explicit MeasurementRun(SpectrumAnalyser *analyser, QObject *parent = nullptr);

    // Readings per point, read at every reading.
    void setReadingsPerPoint(int count) { readingsPerPoint = count; }
    // Takes effect with the next start.
    void setFreshSweep(bool on) { freshWanted = on; }
    bool freshSweep() const { return freshWanted; }
    void setSweepWaitMs(int ms) { waitMs = ms; }
    int sweepWaitMs() const { return waitMs; }
    // How far (in % of the first reading's X) the marker may drift within a run.
    void setTolerancePercent(double percent) { tolerance = percent / 100.0; }
    // The wait between one reading's return and the next one without a fresh sweep:
    // half a second, unless a test makes it shorter. Counts from the next reading back.
    void setReadingIntervalMs(int ms) { intervalMs = ms; }
    int readingIntervalMs() const { return intervalMs; }

    State state() const { return current; }
    // Not taking readings as a run: nothing to stop (a last reading may still be due).
    bool isIdle() const { return current != State::Armed && current != State::Reading; }
    // Anything at all in progress: a reading, one armed, the end commands.
    bool isActive() const { return current != State::Idle; }
    int tickCount() const { return ticks; }
    double ySum() const;
    // A reading is armed and waits for its time.
    bool tickPending() const { return current == State::Armed || current == State::LastArmed; }
    // A reading is on its way to or from the instrument.
    bool readingInFlight() const;
    // The run waits for its end commands to go out.
    bool isEnding() const { return current == State::Ending; }

    // Starts a run of its own; its outcome goes to `done`. A stopped run whose last
    // reading is still to come takes it first and ends, so the new run starts alone
    // with its own count and sums.
    void start(RunCallback done = {});
    // Starts a run within a sweep, which sends the fresh-sweep commands before and after.
    void startInSweep(bool freshSweep, RunCallback done);
    // Asks the run to end: the armed reading, or the one in flight, is its last. A
    // fresh sweep in progress is abandoned where the link allows it, and one not yet
    // begun is not taken.
    void stop();
    // Ends the run without a point. A run with a reading in flight ends as failed
    // ("stopped") when it comes back; one without ends at once, its callback dropped.
    void cancel();
    // As the program ends: the run ends at once without a point or a callback; what
    // comes back later finds nothing to do. The end commands are the analyser's to send.
    void shutdown();

public slots:
    // Takes the next reading now.
    void tick();

signals:
    void stateChanged(MeasurementRun::State state);
    void idleChanged(bool idle);
    void progress(int percent);
    // Stop came while the analyser sweeps and the link cannot give up the wait.
    void waitingForSweep();

private:
    void begin(bool ownSweepCommands, bool fresh, RunCallback done);
    void setState(State next);
    void readingDone(const InstrumentAnswer<MarkerReading> &answer);
    void finish(const RunOutcome &outcome);
    void deliver(const RunOutcome &outcome);
    // The run ends with the readings it has: all it asked for, or those before a stop.
    void pointFromReadings(double x);
    RunOutcome failed(ReadingFailure why, const QString &text) const;
    void abandonSweep();

    SpectrumAnalyser *analyser;
    QTimer *tickTimer;
    State current = State::Idle;
    int readingsPerPoint = 10;
    bool freshWanted = false;
    int waitMs = 10000;
    double tolerance = 0.02;
    int intervalMs = 500;
    // This run's mode, fixed at its start.
    bool fresh = false;             // each reading waits for a sweep
    bool ownsSweepCommands = false; // this run sends "before" and "end" itself
    RunCallback whenDone;
    std::optional<RunCallback> startNext; // a start() that came while the last reading was on its way
    unsigned generation = 0; // answers of an earlier generation find the run over
    QVector<double> levels;
    double firstX = 0;
    double lastX = 0;
    int ticks = 0;
};

#endif
