#include "fit/bandlmsums.h"

#include "fit/ln10.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <cstring>

#include <xsimd/xsimd.hpp>

namespace {

constexpr double kDbPerNeper = 10.0 / kLn10; // 10*log10(z) = kDbPerNeper * ln(z)

// Above this (x/Fc)^2 the level is computed from log10|x| - log10 Fc.
constexpr double kLargeT = 1e30;

// Two lanes of partial sums: the loop body becomes plain SIMD arithmetic (SSE2 on the
// baseline x86-64), and the summation order is fixed by the code, not by the
// compiler's options.
typedef double Lanes __attribute__((vector_size(16)));

inline Lanes load(const double *p)
{
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline double total(Lanes v) { return v[0] + v[1]; }

// Points are taken in blocks: the logarithms of a block first, in a loop of nothing
// else (a call clobbers every vector register, so a call inside the sums would spill
// them all for each point), then the sums of the block.
constexpr std::size_t kBlock = 256;
using Batch = xsimd::batch<double>;
// Blocks are padded to whole batches and whole lane groups.
constexpr std::size_t kPad = Batch::size > 2 ? Batch::size : 2;
static_assert(kBlock % kPad == 0 && kPad % 2 == 0, "padding covers whole batches and lanes");

// The ordinary case: 10^-u and every (x/Fc)^2 well inside the range of doubles. The
// loops have no branch; tMax tells the caller whether its premise held.
template <bool Weighted, bool Jacobian>
cBandLmSums fastSums(const double *x, const double *y, const double *w, std::size_t n,
                     double a, double invFc, double &tMax)
{
    alignas(32) double tb[kBlock];
    alignas(32) double lb[kBlock];
    const Lanes zero = {0.0, 0.0};
    Lanes cost = zero, plain = zero, gA = zero, gU = zero, jAA = zero, jAu = zero, juu = zero;
    Lanes rUU = zero, jUxUU = zero, rUUU = zero;
    Lanes big = zero;
    for (std::size_t start = 0; start < n; start += kBlock) {
        // The last block is padded with points x = 0, y = a (and w = 0): residual 0.
        const std::size_t m = std::min(kBlock, n - start);
        const std::size_t padded = (m + kPad - 1) / kPad * kPad;
        alignas(32) double yb[kBlock];
        alignas(32) double wb[kBlock];
        for (std::size_t k = 0; k < m; ++k) {
            const double r = x[start + k] * invFc;
            tb[k] = r * r;
            yb[k] = y[start + k];
            wb[k] = Weighted ? w[start + k] : 1.0;
        }
        for (std::size_t k = m; k < padded; ++k) {
            tb[k] = 0.0;
            yb[k] = a;
            wb[k] = 0.0;
        }
        // ln(1 + t) to within 1e-16 absolute, which is all a level in dB needs; the
        // SIMD logarithm (within 1 ulp) does a block several times faster than libm.
        for (std::size_t k = 0; k < padded; k += Batch::size) {
            const Batch t = Batch::load_aligned(tb + k);
            xsimd::log(Batch(1.0) + t).store_aligned(lb + k);
        }
        for (std::size_t k = 0; k < padded; k += 2) {
            const Lanes t = load(tb + k);
            const Lanes wi = load(wb + k);
            big = t > big ? t : big;
            const Lanes d = (a - kDbPerNeper * load(lb + k)) - load(yb + k);
            const Lanes f = Weighted ? wi * d : d;
            cost += f * f;
            if (Weighted)
                plain += d * d;
            if (Jacobian) {
                const Lanes slope = 20.0 * t / (1.0 + t); // dL/du
                const Lanes jA = Weighted ? wi : wi * 0.0 + 1.0;
                const Lanes ju = Weighted ? wi * slope : slope;
                gA += jA * f;
                gU += ju * f;
                jAA += Weighted ? jA * jA : wi; // padding has wi = 0
                jAu += jA * ju;
                juu += ju * ju;
                // d2L/du2 = -2 ln10 * slope / (1 + t), and 1 / (1 + t) = 1 - slope / 20;
                // d3L/du3 = -2 ln10 * d2L/du2 * (1 - slope / 10).
                const Lanes curve = (-2.0 * kLn10) * slope * (1.0 - slope / 20.0);
                const Lanes third = (-2.0 * kLn10) * curve * (1.0 - slope / 10.0);
                const Lanes jc = Weighted ? wi * curve : curve;
                rUU += jc * f;
                jUxUU += ju * jc;
                rUUU += (Weighted ? wi * third : third) * f;
            }
        }
    }
    cBandLmSums s;
    s.cost = total(cost);
    s.plainCost = Weighted ? total(plain) : s.cost;
    if (Jacobian) {
        s.gA = total(gA);
        s.gU = total(gU);
        s.jAA = total(jAA);
        s.jAu = total(jAu);
        s.juu = total(juu);
        s.rUU = total(rUU);
        s.jUxUU = total(jUxUU);
        s.rUUU = total(rUUU);
    }
    tMax = std::max(big[0], big[1]);
    return s;
}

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
        cBandLmSums s;
        if (w)
            s = withJacobian ? fastSums<true, true>(x, y, w, n, a, invFc, tMax)
                             : fastSums<true, false>(x, y, w, n, a, invFc, tMax);
        else
            s = withJacobian ? fastSums<false, true>(x, y, w, n, a, invFc, tMax)
                             : fastSums<false, false>(x, y, w, n, a, invFc, tMax);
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
