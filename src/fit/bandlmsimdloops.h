#ifndef KESTRAME_BANDLMSIMDLOOPS_H
#define KESTRAME_BANDLMSIMDLOOPS_H

// The SIMD loops of the band fit, included once for each instruction set they are
// built for (bandlmkernel_baseline.cpp, bandlmkernel_avx2.cpp): xsimd's batch takes
// the widest the file is compiled for. Everything here has internal linkage and calls
// nothing from the standard library out of line, so that no function compiled for a
// newer instruction set can stand in for the baseline's copy at link time.

#include "fit/bandlmkernel.h"
#include "fit/ln10.h"

#include <cstring>

#include <xsimd/xsimd.hpp>

namespace {

using Batch = xsimd::batch<double>;

// Lanes of partial sums, as many as a batch holds (at least two): the loop body becomes
// plain SIMD arithmetic, and the summation order is fixed by the code, not by the
// compiler's options.
constexpr std::size_t kLanes = Batch::size > 2 ? Batch::size : 2;
typedef double Lanes __attribute__((vector_size(kLanes * sizeof(double))));

inline Lanes load(const double *p)
{
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline double total(Lanes v)
{
    double s = 0.0;
    for (std::size_t i = 0; i < kLanes; ++i)
        s += v[i];
    return s;
}

// Points are taken in blocks: the logarithms of a block first, in a loop of nothing
// else (a call clobbers every vector register, so a call inside the sums would spill
// them all for each point), then the sums of the block.
constexpr std::size_t kBlock = 256;
// Blocks are padded to whole batches and whole lane groups.
constexpr std::size_t kPad = kLanes;
static_assert(kBlock % kPad == 0 && kPad % Batch::size == 0, "padding covers whole batches");

// The ordinary case: 10^-u and every (x/Fc)^2 well inside the range of doubles. The
// loops have no branch; tMax tells the caller whether its premise held.
template <bool Weighted, bool Jacobian>
cBandLmSums fastSums(const double *x, const double *y, const double *w, std::size_t n,
                     double a, double invFc, double &tMax)
{
    alignas(64) double tb[kBlock];
    alignas(64) double lb[kBlock];
    const Lanes zero = Lanes{} * 0.0;
    Lanes cost = zero, plain = zero, gA = zero, gU = zero, jAA = zero, jAu = zero, juu = zero;
    Lanes rUU = zero, jUxUU = zero, rUUU = zero;
    Lanes big = zero;
    for (std::size_t start = 0; start < n; start += kBlock) {
        // The last block is padded with points x = 0, y = a (and w = 0): residual 0.
        const std::size_t m = n - start < kBlock ? n - start : kBlock;
        const std::size_t padded = (m + kPad - 1) / kPad * kPad;
        alignas(64) double yb[kBlock];
        alignas(64) double wb[kBlock];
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
        for (std::size_t k = 0; k < padded; k += kLanes) {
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
    tMax = 0.0;
    for (std::size_t i = 0; i < kLanes; ++i)
        tMax = big[i] > tMax ? big[i] : tMax;
    return s;
}

// The sums for one of the four cases of the template.
cBandLmSums anySums(const double *x, const double *y, const double *w, std::size_t n,
                    double a, double invFc, bool jacobian, double &tMax)
{
    if (w)
        return jacobian ? fastSums<true, true>(x, y, w, n, a, invFc, tMax)
                        : fastSums<true, false>(x, y, w, n, a, invFc, tMax);
    return jacobian ? fastSums<false, true>(x, y, w, n, a, invFc, tMax)
                    : fastSums<false, false>(x, y, w, n, a, invFc, tMax);
}

// The first estimate's sums over the whole batches among the n points: 10^(-y/10) as
// exp(-y ln10/10), within an ulp or two of pow and several times faster.
cBandStartSums startSums(const double *x, const double *y, std::size_t n)
{
    const Batch scale(-kLn10 / 10.0);
    Batch suu(0.0), su(0.0), suw(0.0), sw(0.0);
    std::size_t i = 0;
    for (; i + Batch::size <= n; i += Batch::size) {
        const Batch xi = Batch::load_unaligned(x + i);
        const Batch u = xi * xi;
        const Batch w = xsimd::exp(Batch::load_unaligned(y + i) * scale);
        suu += u * u;
        su += u;
        suw += u * w;
        sw += w;
    }
    cBandStartSums s;
    s.suu = xsimd::hadd(suu);
    s.su = xsimd::hadd(su);
    s.suw = xsimd::hadd(suw);
    s.sw = xsimd::hadd(sw);
    s.count = i;
    return s;
}

} // namespace

#endif
