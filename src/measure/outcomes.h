#ifndef KESTRAME_OUTCOMES_H
#define KESTRAME_OUTCOMES_H

#include <QString>

#include "data/pointfile.h"
#include "instrument/reading.h"

// Why the readings of a run make no point though each of them was read.
enum class RunRefusal {
    None,
    MarkerMoved,     // "the marker moved from <first X> to <X>"
    MeanNotFinite,
    SpreadNotFinite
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
    RunRefused         // the readings made no point: the run's reason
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
    // "Sweep done: 11 points", "Sweep stopped at point 3 of 11 (stopped); 2 points kept"
    QString statusText() const;
};

#endif
