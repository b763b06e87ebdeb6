#ifndef KESTRAME_OUTCOMES_H
#define KESTRAME_OUTCOMES_H

#include <QString>
#include <QVector>

#include "data/measurementrecord.h"
#include "data/pointfile.h"
#include "instrument/reading.h"

// Why the readings of a run make no point though each of them was read.
enum class RunRefusal {
    None,
    MarkerMoved,     // "the marker moved from <first X> to <X>"
    MeanNotFinite,
    SpreadNotFinite,
    OutsideReference // "<f> is outside the reference (<a> to <b>)", in failureText
};

// How an averaged run ended, with the status text the user is shown.
struct RunOutcome
{
    enum Kind {
        Point,      // `point`, from `readings` of `total` readings (fewer when stopped)
        Stopped,    // stopped with `readings` readings, too few for a point
        Failed,     // reading `failedReading` of `total` failed: `failure`
        Refused,    // the readings make no point: `refusal`
        PeakFailed  // the peak search before the run failed: `failure`
    };
    Kind kind = Stopped;
    cPoint point;
    int readings = 0;
    int total = 0;
    int failedReading = 0;
    ReadingFailure failure = ReadingFailure::None;
    QString failureText; // the text of `failure`, with its values
    RunRefusal refusal = RunRefusal::None;
    double firstX = 0, movedX = 0; // of MarkerMoved

    // The reason a run without a point gives: the failure's or the refusal's text.
    QString reason() const;
    // "Point added: …", "Run stopped after 1 reading; no point added",
    // "Run stopped: reading 2 of 10 failed (no answer in time); no point added", …
    QString statusText() const;
};

// The text of a refusal, with the frequencies of a marker that moved.
QString runRefusalText(RunRefusal refusal, double firstX = 0, double movedX = 0);

// The status text of a point made from `readings` of `total` readings: the plain
// "Point added: …" when it had them all, how many made it when stopped early.
QString pointAddedText(double x, double y, double dY, int readings, int total);

// The status text of a run stopped with too few readings for a point.
QString stoppedWithoutPointText(int readings);

// Why a sweep ended before its last point.
enum class SweepStop {
    None,              // it did not: every point was measured
    Stopped,           // the user, or a signal, stopped it
    GeneratorBusy,
    AnalyserBusy,
    GeneratorFailed,   // an exchange with the generator failed: "generator: <cause>"
    AnalyserFailed,    // "analyser: <cause>"
    GeneratorOff,      // the output was off when the point was to be measured
    GeneratorElsewhere, // "generator at <hz> Hz, not <tuned> Hz"
    GeneratorOffDuring, // the output went off while the point's readings were taken
    GeneratorMoved,    // "generator moved to <hz> Hz during the point"
    MarkerNotNear,     // "marker at <x> Hz, not near <tuned> Hz"
    RunFailed,         // a reading failed: the run's reason
    RunRefused,        // the readings made no point: the run's reason
    OutsideReference   // the sweep's start or stop, or a point, lies outside the reference: `cause`
};

// Why a sweep stopped, with what its text shows.
struct SweepStopReason
{
    SweepStop kind = SweepStop::None;
    double found = 0; // Hz: where the generator or the marker was
    double tuned = 0; // Hz: where it should have been
    ReadingFailure failure = ReadingFailure::None; // of GeneratorFailed, AnalyserFailed, RunFailed
    QString cause; // the failure's text (or the link's own cause), or the run's reason

    QString text() const;
};

// How a sweep ended, with the status text the user is shown.
struct SweepOutcome
{
    SweepStopReason stop; // kind None: done
    int step = 0;         // 1-based: the point it stopped at
    int steps = 0;
    int kept = 0;

    bool done() const { return stop.kind == SweepStop::None; }
    // Refused before anything was sent: its start or stop lies outside the reference.
    bool refused() const { return stop.kind == SweepStop::OutsideReference && step == 0; }
    // "Sweep done: 11 points", "Sweep stopped at point 3 of 11 (stopped); 2 points kept",
    // "Sweep refused: <f> is outside the reference (<a> to <b>)"
    QString statusText() const;
};

// How a trace capture ended, with the status text the user is shown.
struct CaptureOutcome
{
    enum Kind {
        Captured, // `points`, one per bin of the analyser's span
        Stopped,  // stopped after trace `trace` of `traces`: no points
        Failed,   // `reason`: no points
        Refused   // nothing was sent: `reason`
    };
    Kind kind = Failed;
    QVector<cPoint> points;
    SetupRef setup;     // of Captured: the conditions the points were measured under
    int tracePoints = 0; // the analyser's bins in a trace
    int trace = 0;  // traces taken (the one that failed among them)
    int traces = 0;
    ReadingFailure failure = ReadingFailure::None; // of Failed, where a reading failed
    QString reason;
    double start = 0, stop = 0; // Hz: the span the points cover
    int belowZero = 0;          // bins at or below 0 Hz, left out
    int outsideReference = 0;   // bins outside the reference, left out

    // "Trace captured: 1001 points from 1 MHz to 25 MHz", with the bins left out after it;
    // "Capture stopped after trace 2 of 10; no points added"; "Capture failed: <reason>;
    // no points added"; "Capture refused: <reason>".
    QString statusText() const;
};

// "Trace <k> of <n>", while trace k is on its way.
QString traceProgressText(int trace, int traces);

// Why a capture of more than one trace is refused without fresh sweeps.
QString captureNeedsFreshSweepText();

#endif
