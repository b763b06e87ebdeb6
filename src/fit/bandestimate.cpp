#include "fit/bandestimate.h"

#include "fit/ln10.h"

#include <cmath>

#include <xsimd/xsimd.hpp>

namespace {

using Batch = xsimd::batch<double>;

struct Sums
{
    double suu = 0.0, su = 0.0, suw = 0.0, sw = 0.0;
};

// The sums by whole batches: 10^(-y/10) as exp(-y ln10/10) in SIMD (within an ulp or
// two of pow, several times faster than a pow for each point).
Sums batchSums(const double *x, const double *y, std::size_t n)
{
    const Batch scale(-kLn10 / 10.0);
    Batch suu(0.0), su(0.0), suw(0.0), sw(0.0);
    for (std::size_t i = 0; i < n; i += Batch::size) {
        const Batch xi = Batch::load_unaligned(x + i);
        const Batch u = xi * xi;
        const Batch w = xsimd::exp(Batch::load_unaligned(y + i) * scale);
        suu += u * u;
        su += u;
        suw += u * w;
        sw += w;
    }
    return {xsimd::hadd(suu), xsimd::hadd(su), xsimd::hadd(suw),
            xsimd::hadd(sw)};
}

cBandLmStart startFromSums(const Sums &s, int n)
{
    const double d = n * s.suu - s.su * s.su;
    const double p = (n * s.suw - s.su * s.sw) / d;
    const double q = (s.suu * s.sw - s.su * s.suw) / d;
    return {-10.0 * std::log10(std::fabs(q)), std::sqrt(std::fabs(q / p))};
}

// The points from first on, one at a time with pow.
void addScalar(Sums &s, const double *x, const double *y, int first, int n)
{
    for (int i = first; i < n; ++i) {
        const double u = x[i] * x[i];
        const double w = std::pow(10.0, -y[i] / 10.0);
        s.suu += u * u;
        s.su += u;
        s.suw += u * w;
        s.sw += w;
    }
}

} // namespace

cBandLmStart estimateBandStart(const double *x, const double *y, int n)
{
    Sums s;
    addScalar(s, x, y, 0, n);
    return startFromSums(s, n);
}

cBandLmStart estimateBandStartQuickly(const double *x, const double *y, int n)
{
    const std::size_t whole = n > 0 ? std::size_t(n) / Batch::size * Batch::size : 0;
    Sums s = batchSums(x, y, whole);
    addScalar(s, x, y, int(whole), n);
    return startFromSums(s, n);
}
