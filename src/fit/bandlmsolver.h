#ifndef KESTRAME_BANDLMSOLVER_H
#define KESTRAME_BANDLMSOLVER_H

#include <QString>

#include "fit/bandestimate.h"

#include <atomic>
#include <functional>

// Least-squares fit of the IF band model L(x) = A - 10*log10(1 + (x/Fc)^2) in dB by
// Levenberg-Marquardt on the 2x2 normal equations, with standard errors.
//
// The solver works on (A, log10 Fc), so the unit of X (Hz, kHz, MHz) does not change
// the path it takes: the same data in another unit gives the same A and the same Fc
// in that unit.

// What the solver is allowed before it gives up.
constexpr int kBandLmMaxIterations = 200;

struct cBandLmResult
{
    bool ok = false;
    QString error;        // short reason when !ok, empty otherwise

    double a = 0.0;       // A, dB
    double fc = 0.0;      // Fc, unit of X
    // Standard errors from the covariance at the solution, scaled by the reduced
    // chi-square chiSquare / (n - 2): dY act as relative weights only, as in scipy's
    // curve_fit with its default absolute_sigma=False.
    double aError = 0.0;  // dB
    double fcError = 0.0; // unit of X
    double rms = 0.0;     // sqrt(mean squared residual), dB, unweighted
    double chiSquare = 0.0; // sum of squared residuals, each divided by its dY when weighted
    // chiSquare's first three derivatives in u = log10 Fc with A held, at the solution.
    double costSlope = 0.0, costCurvature = 0.0, costThird = 0.0;
    int iterations = 0;   // solver iterations taken (accepted steps; the last one may
                          // be a step too small to lower the cost, which ends the fit)
};


// Fits n points (x[i], y[i]) starting from (a0, fc0).
//
// dy == nullptr fits unweighted. Otherwise residual i is divided by |dy[i]|; a dY of 0
// counts as the smallest non-zero |dY| of the data, and when every dY is 0 the fit is
// unweighted.
//
// A start that is not usable (a0 not finite; fc0 not finite or not positive) is
// replaced by the mean of y and the geometric mean of the non-zero |x|.
//
// Fails (ok = false, error set) on fewer than 3 points, values that are not finite,
// fewer than 2 different |x|, no convergence within maxIterations, a solver that runs
// off to parameters that are not finite or to an Fc more than 1e6 times above every
// |x| or below every non-zero |x| (where the points cannot determine it: points that
// rise with |x|, or a start far from the data), and when *cancel becomes true (polled
// before every iteration, so another thread may set it).
cBandLmResult solveBandLm(const double *x, const double *y, const double *dy, int n,
                        double a0, double fc0,
                        const std::atomic<bool> *cancel = nullptr,
                        int maxIterations = kBandLmMaxIterations);

// The same, polling isCancelled() (may be empty) instead of a flag.
cBandLmResult solveBandLm(const double *x, const double *y, const double *dy, int n,
                        double a0, double fc0, const std::function<bool()> &isCancelled,
                        int maxIterations = kBandLmMaxIterations);

#endif
