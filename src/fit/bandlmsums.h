#ifndef KESTRAME_BANDLMSUMS_H
#define KESTRAME_BANDLMSUMS_H

#include <cstddef>
#include <vector>

// The sums the Levenberg-Marquardt band fit and its Fb/Ft search need, each in one
// pass over the points. The model is L(x) = A - 10*log10(1 + (x/Fc)^2), taken as a
// function of (A, u = log10 Fc); residual i is w[i] * (L(x[i]) - y[i]), or the plain
// difference when w is null.

struct cBandLmSums
{
    double cost = 0.0;      // sum of squared (weighted) residuals
    double plainCost = 0.0; // sum of squared unweighted residuals
    // With the Jacobian J (columns dL/dA = 1 and dL/du, each times w): g = J^T r and
    // the normal matrix J^T J = [[jAA, jAu], [jAu, juu]].
    double gA = 0.0, gU = 0.0;
    double jAA = 0.0, jAu = 0.0, juu = 0.0;
    // With L1, L2, L3 the first three derivatives of L in u: rUU = sum of r w L2,
    // jUxUU = sum of w L1 w L2, rUUU = sum of r w L3; they give the cost's own
    // derivatives in u (A held) below.
    double rUU = 0.0, jUxUU = 0.0, rUUU = 0.0;

    double costSlope() const { return 2.0 * gU; }
    double costCurvature() const { return 2.0 * (juu + rUU); }
    double costThird() const { return 6.0 * jUxUU + 2.0 * rUUU; }
};

// From this many points on, bandLmSums splits a pass over two threads.
constexpr std::size_t kBandLmSplitPoints = 32768;

// withJacobian = false leaves g and J^T J at 0. Every finite (a, u) gives finite sums
// for finite points, also where 10^u is far outside the range of doubles.
cBandLmSums bandLmSums(const double *x, const double *y, const double *w, std::size_t n,
                       double a, double u, bool withJacobian);

// The weights 1/|dY|, a dY of 0 standing for the smallest non-zero |dY|; empty when
// dy is null or every dY is 0 (unweighted). dY must be finite.
std::vector<double> bandLmWeights(const double *dy, std::size_t n);

#endif
