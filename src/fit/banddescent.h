#ifndef KESTRAME_BANDDESCENT_H
#define KESTRAME_BANDDESCENT_H

#include <QtGlobal>

#include <atomic>
#include <functional>

#include "fit/fitpoints.h"

// The two-stage regression of the "1-Time; 2-Log Scale" methods as functions of the
// points: the linearised first estimate (bandestimate.h), then a steepest descent on
// the sum of squares, then the bisection that brackets Fc by Fb and Ft. The sum is a
// parameter (the plain or the weighted one, or a test's own); the descent's direction
// always comes from the unweighted gradient of the points.

// The sum of squares at (A, Fc).
using BandSum = std::function<double(double a, double fc)>;

// The fit's precision: the smallest descent step is this times the first step, and
// the bisection stops at a bracket no wider than this.
constexpr double kDescentPrecision = 0.00001;
// The descent ends after this many trials (accepted + failed) at the latest.
// Most noisy bands need tens of trials, but the step never grows and the descent
// zig-zags across narrow valleys, so some small tables whose X and Fc are numbers
// of a few thousand (e.g. Fc = 10.7 kHz given in Hz) take 3e7 to 4.5e7 trials,
// and tens of seconds, before the step shrinks and the descent ends by itself.
// The cap sits well above that, so ordinary data keeps its exact result; it ends
// only a descent that would never end (a sum that stays the same, or equal-sum
// trials that make no progress). A long fit can be cancelled from the dialog.
constexpr qint64 kMaxDescentTrials = 200000000;
// The bisection makes at most this many halvings. 200 halvings shrink any bracket
// narrower than 2^200 * 0.00001 (about 1.6e55) to the tolerance; above 2^36 the
// spacing of doubles exceeds 0.00001 and the halving can stall for ever.
constexpr int kMaxBoundHalvings = 200;

// What bounds a descent and a bisection: the precision, the trial cap, and a cancel
// flag (may be null) that another thread may set, polled before every trial and
// every halving.
struct cDescentLimits
{
    double precision = kDescentPrecision;
    qint64 maxTrials = kMaxDescentTrials;
    const std::atomic<bool> *cancel = nullptr;

    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
};

// How a descent went (for tests, benchmarks and diagnostics).
struct cDescentStats
{
    enum End {
        NotRun,         // no descent yet
        Skipped,        // the first step h0 is not greater than hmin (0, inf or nan)
        StepBelowMin,   // the ordinary end: the halved step reached hmin
        NonFiniteSum,   // the current sum S0 is inf or nan
        NoDirection,    // the gradient gives no finite, non-zero direction
        IterationCap,   // the trial limit was reached
        Cancelled       // the cancel flag was seen
    };
    End end = NotRun;
    qint64 iterations = 0; // gradient evaluations: at the start and at each accepted point
    qint64 trials = 0;     // trial points, accepted + failed
    qint64 accepted = 0;
    qint64 failed = 0;
};

// The steepest descent on sum from (a, fc) with first step h0; (a, fc) end where the
// descent ends.
cDescentStats steepestDescent(const BandSum &sum, const cFitPoints &points, double &a, double &fc,
                              double h0, const cDescentLimits &limits);

// Where sum(a, f), with a held, crosses 2 * sMin between f1 and f2 (either order), by
// halving the bracket: the lower end of the last bracket.
struct cBisection
{
    double f = 0.0;
    int halvings = 0;
    bool cancelled = false; // stopped by the cancel flag; f is then not the crossing
};
cBisection bisectBound(const BandSum &sum, double sMin, double a, double f1, double f2,
                       const cDescentLimits &limits);

// The second stage from the first estimate (a, fc): the descent with first step
// |(A, Fc)| / 100, then Fb in [Fc/100, Fc] and Ft in [Fc, 2 Fc] by bisection.
struct cDescentRefinement
{
    double a = 0.0, fc = 0.0, fb = 0.0, ft = 0.0;
    cDescentStats descent;
    int lastHalvings = 0;   // the halvings of the last bisection run (Ft's, when both ran)
    bool cancelled = false; // then the values are incomplete and must not be used
};
cDescentRefinement refineByDescent(const BandSum &sum, const cFitPoints &points, double a,
                                   double fc, const cDescentLimits &limits);

// The whole method on the points, with the plain sum or the weighted one.
cDescentRefinement fitBandByDescent(const cFitPoints &points, bool weighted,
                                    const cDescentLimits &limits = cDescentLimits());

#endif
