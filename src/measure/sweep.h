#ifndef KESTRAME_SWEEP_H
#define KESTRAME_SWEEP_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class InstrumentSession;
class MeasurementRun;
class QTimer;
struct ExchangeResult;

struct SweepSettings
{
    double start = 1e6;   // Hz
    double stop = 2.5e7;  // Hz
    int points = 11;
    bool logSpacing = true;
    double level = -10.0; // dBm
    int settleMs = 200;
};

// The tone frequencies of a sweep, from start to stop with both ends exact.
QList<double> sweepFrequencies(const SweepSettings &settings);

// The shortest text that reads back to the same double, for SCPI commands.
QByteArray scpiNumber(double value);

// Measures a band unattended: the generator's output on at the set level, then for
// each frequency the tone set, the settle time, a peak search on the analyser and an
// averaged run; the output goes off at the end, however the sweep ends.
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

signals:
    void runningChanged(bool running);
    // Step `step` (1-based) of `steps` begins at `frequency`.
    void stepStarted(int step, int steps, double frequency);
    void finished(int points);
    void stopped(int step, int steps, const QString &reason, int pointsKept);

private:
    enum class State { Idle, Starting, Tuning, Settling, Peaking, Measuring, Ending };

    void exchangeDone(quint64 id, const ExchangeResult &result);
    void nextStep();
    void search();
    void pointMade();
    void runFailed(int reading, int total, const QString &reason);
    void end(const QString &reason);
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
    quint64 pending = 0;
    QString endReason; // empty: done
};

#endif
