#ifndef KESTRAME_BANDLMKERNEL_H
#define KESTRAME_BANDLMKERNEL_H

// The band fit's SIMD loops (bandlmsimdloops.h) as a table of functions, built for the
// baseline instruction set and, on x86-64, also for AVX2 with FMA, which does a pass
// in a little over half the time; the one the processor runs is chosen once, at the
// first call.

#include "fit/bandlmsums.h"
#include "fit/ln10.h"

#include <cstddef>

constexpr double kDbPerNeper = 10.0 / kLn10; // 10*log10(z) = kDbPerNeper * ln(z)

// Above this (x/Fc)^2 the level is computed from log10|x| - log10 Fc.
constexpr double kLargeT = 1e30;

// bandLmSums for 10^-u = invFc and every (x/Fc)^2 well inside the range of doubles,
// in loops without a branch; tMax, the largest (x/Fc)^2, tells the caller whether that
// premise held.
using BandLmFastSums = cBandLmSums (*)(const double *x, const double *y, const double *w,
                                       std::size_t n, double a, double invFc, bool jacobian,
                                       double &tMax);

// The first estimate's sums of u = x^2 and w = 10^(-y/10): over the first count
// points, a whole number of SIMD batches; the caller adds the rest.
struct cBandStartSums
{
    double suu = 0.0, su = 0.0, suw = 0.0, sw = 0.0;
    std::size_t count = 0;
};
using BandStartSums = cBandStartSums (*)(const double *x, const double *y, std::size_t n);

struct cBandLmKernel
{
    const char *name;
    BandLmFastSums sums;
    BandStartSums startSums;
};

// The baseline's loops, and the widest this processor runs.
const cBandLmKernel &baselineBandLmKernel();
const cBandLmKernel &bandLmKernel();

#endif
