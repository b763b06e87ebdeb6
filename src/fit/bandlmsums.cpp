#include "fit/bandlmsums.h"

#include "fit/bandlmkernel.h"

#include <algorithm>
#include <cmath>
#include <future>

namespace {

// Anywhere else: invFc may have overflowed to inf or underflowed to 0, and (x/Fc)^2
// may overflow; the level stays finite for every finite u.
cBandLmSums carefulSums(const double *x, const double *y, const double *w, std::size_t n,
                        double a, double u, bool jacobian)
{
    const double invFc = std::pow(10.0, -u);
    cBandLmSums s;
    for (std::size_t i = 0; i < n; ++i) {
        double level = a;
        double slope = 0.0;
        double curve = 0.0;
        double third = 0.0;
        if (x[i] != 0.0) {
            const double r = x[i] * invFc;
            const double t = r * r;
            if (t > kLargeT) { // 1 + t is t to the last bit, and t itself may have overflowed
                level = a - 20.0 * (std::log10(std::fabs(x[i])) - u);
                slope = 20.0;
            } else {
                level = a - kDbPerNeper * std::log1p(t);
                slope = 20.0 * t / (1.0 + t);
                curve = -2.0 * kLn10 * slope / (1.0 + t);
                third = -2.0 * kLn10 * curve * (1.0 - slope / 10.0);
            }
        }
        const double d = level - y[i];
        const double wi = w ? w[i] : 1.0;
        const double f = wi * d;
        s.cost += f * f;
        s.plainCost += d * d;
        if (jacobian) {
            const double ju = wi * slope;
            s.gA += wi * f;
            s.gU += ju * f;
            s.jAA += wi * wi;
            s.jAu += wi * ju;
            s.juu += ju * ju;
            s.rUU += wi * curve * f;
            s.jUxUU += ju * wi * curve;
            s.rUUU += wi * third * f;
        }
    }
    return s;
}

cBandLmSums oneThreadSums(const double *x, const double *y, const double *w, std::size_t n, double a, double u,
                          bool withJacobian)
{
    const double invFc = std::pow(10.0, -u);
    if (std::isfinite(invFc) && invFc > 0.0) {
        double tMax = 0.0;
        const cBandLmSums s = bandLmKernel().sums(x, y, w, n, a, invFc, withJacobian, tMax);
        if (tMax <= kLargeT)
            return s;
    }
    return carefulSums(x, y, w, n, a, u, withJacobian);
}

// From kBandLmSplitPoints on, a pass is split in two halves, the second on a thread of
// its own: at 100,000 points that halves a pass of about a millisecond, against some
// tens of microseconds to start the thread; far below, the thread would cost more.

} // namespace

cBandLmSums bandLmSums(const double *x, const double *y, const double *w, std::size_t n,
                       double a, double u, bool withJacobian)
{
    if (n < kBandLmSplitPoints)
        return oneThreadSums(x, y, w, n, a, u, withJacobian);
    // A fixed split, so the same points always give the same sums.
    const std::size_t half = n / 2;
    auto second = std::async(std::launch::async, [=] {
        return oneThreadSums(x + half, y + half, w ? w + half : nullptr, n - half, a, u, withJacobian);
    });
    cBandLmSums s = oneThreadSums(x, y, w, half, a, u, withJacobian);
    const cBandLmSums t = second.get();
    s.cost += t.cost;
    s.plainCost += t.plainCost;
    s.gA += t.gA;
    s.gU += t.gU;
    s.jAA += t.jAA;
    s.jAu += t.jAu;
    s.juu += t.juu;
    s.rUU += t.rUU;
    s.jUxUU += t.jUxUU;
    s.rUUU += t.rUUU;
    return s;
}

std::vector<double> bandLmWeights(const double *dy, std::size_t n)
{
    std::vector<double> w;
    if (!dy)
        return w;
    double smallest = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double s = std::fabs(dy[i]);
        if (s > 0.0 && (smallest == 0.0 || s < smallest))
            smallest = s;
    }
    if (smallest == 0.0)
        return w;
    w.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double s = std::fabs(dy[i]);
        w[i] = 1.0 / (s > 0.0 ? s : smallest);
    }
    return w;
}
