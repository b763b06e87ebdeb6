#ifndef KESTRAME_TRACECAPTURE_H
#define KESTRAME_TRACECAPTURE_H

#include <QObject>
#include <QVector>

#include <functional>

#include "instrument/spectrumanalyser.h"
#include "measure/outcomes.h"

class Reference;

struct CaptureSettings
{
    int traces = 10;        // 0 counts as 1
    bool freshSweep = true; // each trace from a sweep of its own, waited for as a run's reading is
    int sweepWaitMs = 10000;
};

// The bins of one span, as points: X the bin's frequency, Y the mean of its levels over
// the traces, dY their spread as a run computes it; bins at or below 0 Hz, and those
// outside `reference` (when set), are left out and counted. `sums` and `squares` hold
// each bin's sum of levels and of their squares over `traces` traces.
CaptureOutcome capturePoints(const TraceSpan &span, const QVector<double> &sums, const QVector<double> &squares,
                             int traces, const Reference *reference);

// Reads the analyser's whole trace a set number of times: the span first, then each trace
// (from a fresh sweep of its own, the "before" commands with the first, the "end"
// commands once it ends however it ends), then the span again, which must not have
// changed. A stop ends it after the trace in flight; a failure at once. Either way no
// points come out: only a capture that took all its traces makes them.
class TraceCapture : public QObject
{
    Q_OBJECT

public:
    enum class State { Idle, Spanning, Tracing, Respanning, Ending };

    explicit TraceCapture(SpectrumAnalyser *analyser, QObject *parent = nullptr);

    State state() const { return current; }
    bool isRunning() const { return current != State::Idle; }

    // Where the points are taken relative to (null: none); it must outlive the capture.
    void setReference(const Reference *value) { reference = value; }

    // Refused at once (an outcome of kind Refused, nothing sent) with more than one trace
    // and no fresh sweeps, or a command set without the trace queries.
    void start(const CaptureSettings &settings);
    // Why start() would refuse these settings; empty if it would not.
    QString refusal(const CaptureSettings &settings) const;
    // Ends the capture after the trace in flight.
    void stop();
    // As the program ends: at once, no outcome; the end commands are the analyser's to send.
    void shutdown();

signals:
    void runningChanged(bool running);
    // Trace `trace` (1-based) of `traces` is on its way.
    void traceStarted(int trace, int traces);
    // `done` traces of `traces` are in.
    void progress(int done, int traces);
    void ended(const CaptureOutcome &outcome);

private:
    void spanned(const InstrumentAnswer<TraceSpan> &answer);
    void nextTrace();
    void traced(const InstrumentAnswer<QVector<double>> &answer);
    void respanned(const InstrumentAnswer<TraceSpan> &answer);
    void fail(ReadingFailure why, const QString &reason);
    void end(const CaptureOutcome &outcome);
    void deliver(const CaptureOutcome &outcome);

    SpectrumAnalyser *analyser;
    const Reference *reference = nullptr;
    State current = State::Idle;
    CaptureSettings settings;
    bool fresh = false;
    bool stopAsked = false;
    int traces = 1;
    int taken = 0;
    TraceSpan span;
    QVector<double> sums, squares;
    unsigned generation = 0;
};

#endif
