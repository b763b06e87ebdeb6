#ifndef KESTRAME_SWEEP_H
#define KESTRAME_SWEEP_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include "instrument/commandset.h"

class InstrumentSession;
class MeasurementRun;
class QTimer;
struct ExchangeRequest;
struct ExchangeResult;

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
// under all of its readings); the output goes off and
// the analyser's "end" commands go out at the end, however the sweep ends.
class Sweep : public QObject
{
    Q_OBJECT

public:
    Sweep(InstrumentSession *generator, InstrumentSession *analyser, MeasurementRun *run,
          QObject *parent = nullptr);

    bool isRunning() const { return state != State::Idle; }

    void start(const SweepSettings &settings);
    // Ends the sweep after the reading in flight; the point in progress is dropped.
    void stop();
    // As the program ends: the run and the sweep end at once, the output goes off and
    // the analyser is told to sweep on its own again before this returns.
    void shutdown();

signals:
    void runningChanged(bool running);
    // Step `step` (1-based) of `steps` begins at `frequency`.
    void stepStarted(int step, int steps, double frequency);
    // A point of the sweep, checked on both sides of its readings. During a sweep this,
    // not the run's pointReady, is the point to keep.
    void pointReady(double x, double mean, double spread);
    void finished(int points);
    void stopped(int step, int steps, const QString &reason, int pointsKept);

private:
    enum class State { Idle, Starting, Preparing, Tuning, Settling, Checking, Peaking, Measuring, Rechecking, Ending };

    using Next = void (Sweep::*)(const ExchangeResult &result);
    // Sends `request` to `to`; its result goes to `next` unless it failed or a stop came.
    void ask(InstrumentSession *to, State asking, const ExchangeRequest &request, Next next);
    void answered(InstrumentSession *from, const ExchangeResult &result, Next next);
    void started(const ExchangeResult &);
    void prepared(const ExchangeResult &);
    void nextStep();
    void tuned(const ExchangeResult &);
    void check();
    void checked(const ExchangeResult &result);
    void peaked(const ExchangeResult &result);
    void pointMade(double x, double mean, double spread);
    void rechecked(const ExchangeResult &result);
    // What is wrong with the generator's output and frequency as asked back (empty:
    // nothing); `during` words it for a change while a point's readings were taken.
    QString generatorFault(const ExchangeResult &result, bool during) const;
    void runFailed(int reading, int total, const QString &reason);
    void end(const QString &reason);
    void outputOff(const ExchangeResult &);
    void report(); // the sweep is over: say how

    InstrumentSession *generator;
    InstrumentSession *analyser;
    MeasurementRun *run;
    QTimer *settle;
    State state = State::Idle;
    SweepSettings settings;
    QList<double> frequencies;
    int step = 0;   // 0-based index of the step in progress
    int kept = 0;
    double pointX = 0, pointMean = 0, pointSpread = 0; // the point awaiting its second check
    bool inFlight = false;
    bool sweepCommandsSent = false; // the analyser got its "before" commands
    bool generatorUnreachable = false; // its device could not be opened
    QString endReason; // empty: done
};

#endif
