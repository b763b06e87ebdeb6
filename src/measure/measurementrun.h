#ifndef KESTRAME_MEASUREMENTRUN_H
#define KESTRAME_MEASUREMENTRUN_H

#include <QObject>
#include <QString>
#include <QVector>

#include "instrument/commandset.h"

class InstrumentSession;
class QTimer;
struct ExchangeRequest;
struct ExchangeResult;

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
    explicit MeasurementRun(InstrumentSession *session, QObject *parent = nullptr);

    // Readings per point, read at every reading.
    void setReadingsPerPoint(int count) { readingsPerPoint = count; }
    void setCommands(const AnalyserCommands &set) { analyser = set; }
    const AnalyserCommands &commands() const { return analyser; }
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

    bool isIdle() const { return idle; }
    int tickCount() const { return ticks; }
    double ySum() const;
    // A reading is armed and waits for its time.
    bool tickPending() const;
    // A reading is on its way to or from the instrument.
    bool readingInFlight() const { return inFlight; }
    // The run waits for its end commands to go out.
    bool isEnding() const { return ending; }

    // Starts a run of its own. A stopped run whose last reading is still to come takes
    // it first and adds its point, so the new run starts alone with its own count and sums.
    void start();
    // Starts a run within a sweep, which sends the fresh-sweep commands before and after.
    void startInSweep(bool freshSweep);
    // Asks the run to end: the armed reading, or the one in flight, is its last. A
    // fresh sweep in progress is abandoned where the link allows it, and one not yet
    // begun is not taken.
    void stop();
    // Ends the run without a point. A reading in flight is dropped when it comes back,
    // and the run then reports itself failed as "stopped".
    void cancel();
    // As the program ends: the run ends without a point, and an analyser told to stop
    // its continuous sweep is told to resume it before this returns.
    void shutdown();

public slots:
    // Takes the next reading now.
    void tick();

signals:
    void idleChanged(bool idle);
    void progress(int percent);
    // The point, from `readings` of the `total` asked for (fewer when stopped).
    void pointReady(double x, double mean, double spread, int readings = 1, int total = 1);
    // Stopped with `readings` readings, too few for a point.
    void runStopped(int readings);
    // The run ended without a point: reading `reading` of `total` failed.
    void runFailed(int reading, int total, const QString &reason);
    // The run ended without a point because the readings do not make one (`why`).
    void runRefused(const QString &why);
    // Stop came while the analyser sweeps and the link cannot give up the wait.
    void waitingForSweep();

private:
    struct Outcome
    {
        enum Kind { Point, Failed, Refused, Stopped, Nothing } kind = Nothing;
        double x = 0, mean = 0, spread = 0;
        int reading = 0, total = 0; // Point, Stopped: `reading` readings made it
        QString reason;
    };

    void begin(bool ownSweepCommands, bool fresh);
    void readingDone(const ExchangeResult &result);
    void finish(const Outcome &outcome);
    void deliver(const Outcome &outcome);
    // The run ends with the readings it has: all it asked for, or those before a stop.
    void pointFromReadings(double x);
    void setIdle(bool isIdle);
    void abandonSweep();

    InstrumentSession *session;
    QTimer *tickTimer;
    AnalyserCommands analyser = AnalyserCommands::preset(AnalyserCommands::Scpi);
    int readingsPerPoint = 10;
    bool freshWanted = false;
    int waitMs = 10000;
    double tolerance = 0.02;
    int intervalMs = 500;
    bool idle = true;
    bool startWhenDone = false;
    bool cancelled = false;
    bool inFlight = false;
    bool ending = false;
    bool fresh = false;         // this run's readings each wait for a sweep
    bool ownsSweepCommands = false; // this run sends "before" and "end" itself
    QVector<double> levels;
    double firstX = 0;
    double lastX = 0;
    int ticks = 0;
};

// The status text of a point made from `readings` of `total` readings: the plain
// "Point added: …" when it had them all, how many made it when stopped early.
QString pointAddedText(double x, double y, double dY, int readings, int total);

// The status text of a run stopped with too few readings for a point.
QString stoppedWithoutPointText(int readings);

#endif
