#include "fit/bandestimate.h"

#include "fit/bandlmkernel.h"

#include <cmath>

namespace {

cBandStart startFromSums(const cBandStartSums &s, int n)
{
    const double d = n * s.suu - s.su * s.su;
    const double p = (n * s.suw - s.su * s.sw) / d;
    const double q = (s.suu * s.sw - s.su * s.suw) / d;
    return {-10.0 * std::log10(std::fabs(q)), std::sqrt(std::fabs(q / p))};
}

// The points from first on, one at a time with pow.
void addScalar(cBandStartSums &s, const double *x, const double *y, int first, int n)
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

cBandStart estimateBandStart(const double *x, const double *y, int n)
{
    cBandStartSums s;
    addScalar(s, x, y, 0, n);
    return startFromSums(s, n);
}

cBandStart estimateBandStartQuickly(const double *x, const double *y, int n)
{
    cBandStartSums s = bandLmKernel().startSums(x, y, n > 0 ? std::size_t(n) : 0);
    addScalar(s, x, y, int(s.count), n);
    return startFromSums(s, n);
}
