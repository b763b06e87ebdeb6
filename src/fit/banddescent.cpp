#include "fit/banddescent.h"

#include "fit/bandestimate.h"
#include "fit/bandmodel.h"

#include <cmath>

// Steepest descent with a normalised direction and step halving: a trial is taken
// when its sum is not greater than the current one (an equal sum counts), then the
// next step starts with the same length; a failed trial halves the step, and the
// descent ends when the step is no longer greater than precision * h0. Fc is kept
// non-negative by taking |Fc - h*dF|. On top of that, so that a fit always ends:
//  - it ends when the current sum S0 is not finite (inf or nan: no trial can be
//    judged against it);
//  - it ends when the gradient gives no usable direction (g = 0, inf or nan makes
//    the unit vector nan or 0; every trial would then fail, or repeat the same
//    point for ever);
//  - a trial whose sum is nan counts as failed (a plain "S1 > S0" would take it);
//  - it ends after limits.maxTrials trials, and when a cancel is requested.
// The order of the arithmetic is kept so that results are reproducible. The sum at
// an accepted trial point is reused as the next S0 when Fc needed no absolute value,
// since it is then the same call with the same arguments.
cDescentStats steepestDescent(const BandSum &sum, const cFitPoints &points, double &a, double &fc,
                              double h0, const cDescentLimits &limits)
{
    cDescentStats stats;
    const double hmin = h0 * limits.precision;
    double h = h0;
    if (!(h > hmin)) {
        stats.end = cDescentStats::Skipped;
        return stats;
    }
    double s0 = 0.0;
    bool haveS0 = false;
    for (;;) {
        // The sum at the current point and the direction of steepest descent.
        if (!haveS0)
            s0 = sum(a, fc);
        if (!std::isfinite(s0)) {
            stats.end = cDescentStats::NonFiniteSum;
            return stats;
        }
        double gA = 0.0, gF = 0.0;
        bandGradient(points, a, fc, gA, gF);
        ++stats.iterations;
        const double g = std::sqrt(gA * gA + gF * gF);
        const double dA = gA / g;
        const double dF = gF / g;
        if (!std::isfinite(dA) || !std::isfinite(dF) || (dA == 0.0 && dF == 0.0)) {
            stats.end = cDescentStats::NoDirection;
            return stats;
        }
        // Trials along that direction, halving the step after each failed one.
        for (;;) {
            if (limits.cancelled()) {
                stats.end = cDescentStats::Cancelled;
                return stats;
            }
            if (stats.trials >= limits.maxTrials) {
                stats.end = cDescentStats::IterationCap;
                return stats;
            }
            ++stats.trials;
            const double aTrial = a - h * dA;
            const double fcTrial = fc - h * dF;
            const double s1 = sum(aTrial, fcTrial);
            if (s1 <= s0) {
                ++stats.accepted;
                a = aTrial;
                fc = std::fabs(fcTrial);
                haveS0 = fcTrial >= 0.0;
                s0 = s1;
                break;
            }
            ++stats.failed;
            h = h / 2;
            if (h <= hmin) {
                stats.end = cDescentStats::StepBelowMin;
                return stats;
            }
        }
    }
}

cBisection bisectBound(const BandSum &sum, double sMin, double a, double f1, double f2,
                       const cDescentLimits &limits)
{
    cBisection b;
    double lo = f1;
    double hi = f2;
    if (f1 > f2) {
        lo = f2;
        hi = f1;
    }
    const double t = 2 * sMin;
    const bool rising = sum(a, hi) > sum(a, lo);
    while (hi - lo > limits.precision) {
        // Above 2^36 the halving can stop making progress: bound it.
        if (b.halvings >= kMaxBoundHalvings)
            break;
        if (limits.cancelled()) {
            b.cancelled = true;
            break;
        }
        ++b.halvings;
        const double mid = (lo + hi) * 0.5;
        const bool above = sum(a, mid) > t;
        if (above == rising)
            hi = mid;
        else
            lo = mid;
    }
    b.f = lo;
    return b;
}

cDescentRefinement refineByDescent(const BandSum &sum, const cFitPoints &points, double a,
                                   double fc, const cDescentLimits &limits)
{
    cDescentRefinement r;
    const double h0 = std::sqrt(a * a + fc * fc) / 100;
    r.descent = steepestDescent(sum, points, a, fc, h0, limits);
    r.a = a;
    r.fc = fc;
    r.cancelled = r.descent.end == cDescentStats::Cancelled;
    if (r.cancelled)
        return r;
    const double sMin = sum(a, fc);
    const cBisection fb = bisectBound(sum, sMin, a, 0.01 * fc, fc, limits);
    r.fb = fb.f;
    r.lastHalvings = fb.halvings;
    r.cancelled = fb.cancelled;
    if (r.cancelled)
        return r;
    const cBisection ft = bisectBound(sum, sMin, a, fc, 2 * fc, limits);
    r.ft = ft.f;
    r.lastHalvings = ft.halvings;
    r.cancelled = ft.cancelled;
    return r;
}

cDescentRefinement fitBandByDescent(const cFitPoints &points, bool weighted,
                                    const cDescentLimits &limits)
{
    const cBandStart start = estimateBandStart(points.x.constData(), points.y.constData(), points.size());
    double (*const sumOf)(const cFitPoints &, double, double) =
        weighted ? weightedBandSumOfSquares : bandSumOfSquares;
    const BandSum sum = [&points, sumOf](double a, double fc) { return sumOf(points, a, fc); };
    cDescentRefinement r;
    if (limits.cancelled()) {
        r.cancelled = true;
        return r;
    }
    return refineByDescent(sum, points, start.a, start.fc, limits);
}
