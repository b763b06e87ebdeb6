#ifndef KESTRAME_BANDLMMETHOD_H
#define KESTRAME_BANDLMMETHOD_H

#include <QVector>

#include <functional>

#include "fit/bandlmsolver.h"
#include "fit/fitpoints.h"
#include "fit/fitresult.h"

// The "LM; Log Scale" methods as functions of the points: the linearised first
// estimate in SIMD (bandestimate.h), the Levenberg-Marquardt solver for A and Fc with
// their standard errors (bandlmsolver.h), then Fb and Ft.

// The second stage and what it found.
struct cBandLmRefinement
{
    cBandLmResult lm;       // the solver's outcome; lm.ok is false when it failed
    double fb = 0.0;
    double ft = 0.0;
    bool cancelled = false; // then nothing here is to be used (lm says "cancelled" or
                            // holds a fit whose Fb and Ft were not found)

    // [A, Fc, Fb, Ft]; four nan when the solver failed.
    QVector<double> parameters() const;
};

// Fits from the first estimate (a0, fc0), then finds Fb in [Fc/100, Fc] and Ft in
// [Fc, 2 Fc], where the method's own sum of squares (weighted when weighted is set),
// with A held, reaches twice its minimum: Halley's method on log10 f (Brent's where it
// cannot go on), to 1e-12 relative, the lower end of the final bracket. Polls
// isCancelled (may be empty) before every iteration of the solver and of either search.
cBandLmRefinement refineByLm(const cFitPoints &points, bool weighted, double a0, double fc0,
                             const std::function<bool()> &isCancelled = {});

// The whole method: the first estimate in SIMD, then refineByLm.
cBandLmRefinement fitBandByLm(const cFitPoints &points, bool weighted,
                              const std::function<bool()> &isCancelled = {});

// Adds the solver's standard errors and RMS to a result, or marks it failed with the
// solver's reason.
void addLmOutcome(FitResult &result, const cBandLmResult &lm);

#endif
