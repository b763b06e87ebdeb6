#ifndef KESTRAME_SWEEP_H
#define KESTRAME_SWEEP_H

#include <QList>
#include <QObject>

#include <functional>

#include "instrument/signalgenerator.h"
#include "instrument/spectrumanalyser.h"
#include "measure/outcomes.h"

class MeasurementRun;
class QTimer;

struct SweepSettings
{
    // Readings of a point each from a sweep of their own; the commands are the run's.
    double start = 1e6;   // Hz
    double stop = 2.5e7;  // Hz
    int points = 11;
    bool logSpacing = true;
    double level = -10.0; // dBm
    int settleMs = 200;
    bool freshSweep = true;
    double tolerancePercent = 2.0; // how near the tuned frequency the peak must be
};

// The tone frequencies of a sweep, from start to stop with both ends exact.
QList<double> sweepFrequencies(const SweepSettings &settings);

// Measures a band unattended: the generator's output on at the set level (and the
// analyser's "before" commands for a fresh sweep), then for each frequency the tone
// set, the settle time, a check that the generator is where it was put, a fresh sweep,
// a peak search that must find the tone, an averaged run, and the generator checked
// again before the point is given out (a point is true only if the tone stood still
// under all of its readings); the output goes off and the analyser's "end" commands
// go out at the end, however the sweep ends.
class Sweep : public QObject
{
    Q_OBJECT

public:
    enum class State { Idle, Starting, Preparing, Tuning, Settling, Checking, Peaking, Measuring, Rechecking, Ending };

    Sweep(SignalGenerator *generator, SpectrumAnalyser *analyser, MeasurementRun *run, QObject *parent = nullptr);

    State state() const { return current; }
    bool isRunning() const { return current != State::Idle; }

    // Looks at each point before it is given out: it may change it (to a reference's
    // terms) or refuse it, which ends the sweep with *why.
    using PointCheck = std::function<bool(cPoint *point, QString *why)>;
    void setPointCheck(PointCheck check) { pointCheck = std::move(check); }

    void start(const SweepSettings &settings);
    // Ends the sweep after the reading in flight; the point in progress is dropped.
    void stop();
    // As the program ends: the run and the sweep end at once and the output goes off
    // before this returns; the analyser's end commands are its driver's to send.
    void shutdown();

signals:
    void runningChanged(bool running);
    // Step `step` (1-based) of `steps` begins at `frequency`.
    void stepStarted(int step, int steps, double frequency);
    // A point of the sweep, checked on both sides of its readings.
    void pointReady(const cPoint &point);
    void ended(const SweepOutcome &outcome);
    // Stop came while the analyser sweeps for the peak search and the link cannot give
    // up the wait.
    void waitingForSweep();

private:
    // Sends through `send` (a driver call); its answer goes to `next` unless it failed
    // or a stop came.
    template <typename T, typename Send>
    void ask(bool toGenerator, State asking, Send send, void (Sweep::*next)(const T &value));
    template <typename T>
    void answered(bool fromGenerator, const InstrumentAnswer<T> &answer, void (Sweep::*next)(const T &value));
    void started(const NoValue &);
    void prepared(const NoValue &);
    void nextStep();
    void tuned(const NoValue &);
    void check();
    void checked(const GeneratorState &state);
    void peaked(const MarkerReading &marker);
    void runEnded(const RunOutcome &outcome);
    void rechecked(const GeneratorState &state);
    // What is wrong with the generator's output and frequency as asked back (kind None:
    // nothing); `during` is for a change while a point's readings were taken.
    SweepStopReason generatorFault(const GeneratorState &state, bool during) const;
    void end(const SweepStopReason &reason);
    void outputOff();
    void report(); // the sweep is over: say how

    SignalGenerator *generator;
    SpectrumAnalyser *analyser;
    MeasurementRun *run;
    PointCheck pointCheck;
    QTimer *settle;
    State current = State::Idle;
    SweepSettings settings;
    QList<double> frequencies;
    int step = 0; // 0-based index of the step in progress
    int kept = 0;
    cPoint point; // the point awaiting its second check
    bool generatorUnreachable = false; // its device could not be opened
    SweepStopReason endReason; // kind None: done, or no stop asked yet
    unsigned generation = 0;
};

#endif
