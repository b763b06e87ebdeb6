#ifndef KESTRAME_BENCH_H
#define KESTRAME_BENCH_H

#include <QHash>
#include <QObject>

#include "data/measurementrecord.h"

#include "instrument/gpibdriver.h"
#include "instrument/resource.h"
#include "instrument/signalgenerator.h"
#include "instrument/spectrumanalyser.h"
#include "instrument/transportfactory.h"
#include "measure/measurementrun.h"
#include "measure/outcomes.h"
#include "measure/reference.h"
#include "measure/sweep.h"
#include "measure/tracecapture.h"

class InstrumentSession;

// How the bench measures, as the window's controls or the command line's options say.
struct BenchSettings
{
    int readingsPerPoint = 10;
    bool freshSweep = false;       // each reading of a single run from a sweep of its own
    int sweepWaitMs = 10000;       // how long a fresh sweep may take
    double tolerancePercent = 2.0; // how far the marker may drift within a single run
    SweepSettings sweep;
};

// The measurement bench: the analyser and the generator, each over a session of its
// own, the averaged run and the sweep. The window and the command line drive it and
// show what comes back; neither talks to an instrument itself.
class Bench : public QObject
{
    Q_OBJECT

public:
    explicit Bench(QObject *parent = nullptr);

    SpectrumAnalyser *analyser() const { return spectrumAnalyser; }
    SignalGenerator *generator() const { return signalGenerator; }
    MeasurementRun *run() const { return averagedRun; }
    Sweep *sweep() const { return bandSweep; }
    TraceCapture *capture() const { return traceCapture; }

    // Taken at the next start of a run or a sweep.
    void setSettings(const BenchSettings &chosen) { current = chosen; }
    const BenchSettings &settings() const { return current; }
    void setAnalyserCommands(const AnalyserCommands &commands);
    const AnalyserCommands &analyserCommands() const;

    void setAnalyserResource(const Resource &resource);
    Resource analyserResource() const;
    void setGeneratorResource(const Resource &resource);
    Resource generatorResource() const;
    // One bus: the generator hangs on the same GPIB driver as the analyser.
    void setGpibDriver(const GpibDriver &driver);
    // Loads the platform's GPIB driver for the analyser now, unless one is set, so that
    // it can say at once whether it is simulated; the generator's loads on first use.
    void loadDriver();
    // The links both sessions make (tests).
    void setTransportMaker(const TransportMaker &maker);

    // A run or a sweep, or their end commands, in progress.
    bool isMeasuring() const;
    // That, or an exchange of either instrument in flight.
    bool isBusy() const;
    bool instrumentsBusy() const;
    bool isSweeping() const { return bandSweep->isRunning(); }
    // A capture asked for is under way: its instruments are being identified or its
    // traces read. Stop Capture would end it.
    bool isCapturing() const
    {
        return traceCapture->isRunning() || (identifying != Identifying::None && pending == Start::Capture);
    }
    // The single run is taking readings: Stop would end it.
    bool runTakesReadings() const { return !averagedRun->isIdle(); }
    // A run asked for is under way: its instruments are being identified, its peak
    // searched or its readings taken. Stop would end it.
    bool runInProgress() const;
    // Likewise a sweep, from the identities asked before it to its last point.
    bool sweepInProgress() const;
    bool isSimulated() const;

    // A run of its own; with searchPeakFirst, the marker goes to the peak first. Its
    // point comes as pointMeasured, its end as runEnded.
    void startRun(bool searchPeakFirst = false);
    // The reading in flight, or the next, is the run's last.
    void stopRun();
    void startSweep();
    // The sweep ends after the exchange in flight. A sweep whose start or stop lies
    // outside the reference is refused before anything is sent (sweepEnded says so).
    void stopSweep();
    // The analyser's whole trace, read settings().readingsPerPoint times (0 counts as 1),
    // each from a fresh sweep when settings().freshSweep; its end comes as captureEnded,
    // its points, when it has them, in the outcome. A run, a sweep and a capture exclude
    // one another: whichever starts while another is in progress does nothing.
    void startCapture();
    // The capture ends after the trace in flight, with no points.
    void stopCapture();

    // Every point measured from now on (run, sweep, trace) is taken relative to it.
    // Points already in the table are not the bench's and are never changed.
    void setReference(const Reference &value);
    // The table's points as the reference, named "the table (<n> points)"; or a point file
    // read as Open Data reads it. False, with *why for a box titled "Reference", when
    // refused; the reference in place stays.
    bool setReferenceFromPoints(const QVector<cPoint> &points, QString *why);
    bool setReferenceFromFile(const QString &path, QString *why);
    void clearReference();
    const Reference &reference() const { return ref; }
    // Why a sweep with these settings would be refused by the reference; empty if it would not.
    QString sweepRefusal(const SweepSettings &settings) const;
    // The one way out, whatever ends the program: the run and sweep end at once, the
    // generator's output goes off, and the analyser is told to sweep on its own again,
    // all before this returns.
    void shutdown();

    // The analyser's identification; its reply (or why none came) is the identity the
    // record gives that resource from now on.
    bool identify(QObject *context, AnswerCallback<Identity> done);

    // With this on, the first run, sweep or capture on a resource whose identity is not
    // known yet asks for it first (the analyser's identification query, the generator's
    // *IDN?), once per resource; no reply is written "none (<reason>)" and the
    // measurement goes on all the same. Off (the default), nothing is sent that was not
    // asked for, and an identity not known is written "none (not asked)".
    void setIdentifyFirst(bool on) { identifyFirst = on; }
    bool identifiesFirst() const { return identifyFirst; }
    // The identity the record gives a resource (its canonical string); null when unknown.
    QString identityOf(const QString &resource) const { return identities.value(resource); }
    // A trace capture or a reference in use: their record values, for the setups made
    // from now on (empty: none).
    void setTraceRecord(const QString &value) { traceRecord = value; }
    void setReferenceRecord(const QString &value) { referenceRecord = value; }
    // The setup the points measured from now on are made under: one object for as long
    // as the conditions stay the same, its span growing with each point. Null before
    // the first start.
    SetupRef setup() const { return currentSetup; }
    bool readMarker(bool searchPeak, QObject *context, AnswerCallback<MarkerReading> done);

signals:
    // After any change of what is in progress; `busy` is isBusy().
    void busyChanged(bool busy);
    void simulatedChanged(bool simulated);
    // A link failed: the driver's or the network's report, for a box.
    void instrumentFailed(const QString &title, const QString &text);
    // Each point that enters the table, from a run or a sweep.
    void pointMeasured(const cPoint &point);
    // The same point with the setup it was made under (sent right after pointMeasured).
    void pointMeasuredUnder(const cPoint &point, const SetupRef &setup);
    void runEnded(const RunOutcome &outcome);
    void sweepEnded(const SweepOutcome &outcome);
    void readingProgress(int percent);
    void sweepStepStarted(int step, int steps, double frequency);
    void captureEnded(const CaptureOutcome &outcome);
    // Trace `trace` of `traces` is on its way (traceProgressText says so).
    void traceStarted(int trace, int traces);
    // `done` of `traces` traces are in: the progress bar's value and maximum.
    void captureProgress(int done, int traces);
    // Stop came while the analyser sweeps and the link cannot give up the wait.
    void waitingForSweep();
    // How the analyser is talked to changed, in words for a status line or standard error
    // ("no service request; waiting by *OPC? from now on").
    void analyserNotice(const QString &text);
    // The reference was set (`text`: "Relative to <name>") or cleared (`text` empty).
    void referenceChanged(const QString &text);

private:
    enum class Start { Run, RunAfterPeak, Sweep, Capture };
    void startCaptureNow();
    CaptureSettings captureSettings() const;
    void applyRunSettings();
    // Asks the identities still unknown, then starts; true when it is asking.
    bool identifyThenStart(Start what);
    void identifyNext();
    void startNow(Start what);
    void takeSetup(bool sweep);
    void emitPoint(const cPoint &point);
    void runDone(const RunOutcome &outcome);
    void changed();

    InstrumentSession *analyserSession;
    InstrumentSession *generatorSession;
    SpectrumAnalyser *spectrumAnalyser;
    SignalGenerator *signalGenerator;
    MeasurementRun *averagedRun;
    Sweep *bandSweep;
    TraceCapture *traceCapture;
    Reference ref;
    BenchSettings current;
    enum class PeakFirst { None, Asked, Stopped } peakFirst = PeakFirst::None;
    bool identifyFirst = false;
    QHash<QString, QString> identities; // resource -> identity as the record writes it
    // The identities asked for before a start: what starts after them, and whether a
    // stop came meanwhile.
    enum class Identifying { None, Asking, Stopped } identifying = Identifying::None;
    Start pending = Start::Run;
    unsigned identifyGeneration = 0;
    QString traceRecord;
    QString referenceRecord;
    SetupRef currentSetup;
};

#endif
