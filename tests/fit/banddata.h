#ifndef KESTRAME_TESTS_BANDDATA_H
#define KESTRAME_TESTS_BANDDATA_H

// Synthetic IF band measurements for the fit tests and the benchmark.

#include <QVector>

#include <cmath>
#include <cstdint>
#include <random>

struct BandData
{
    QVector<double> x, y, dy;
};

// n points of L(x) = a - 10*log10(1 + (x/fc)^2) with X spread log-uniformly over
// [xLow, xHigh], Gaussian noise of the given sigma (dB) on Y, and dY drawn around
// the noise sigma (a plausible measured spread, never 0 unless sigma is 0). The
// generator is seeded, so the same arguments give the same points.
inline BandData makeBand(int n, double a, double fc, double xLow, double xHigh, double sigma,
                         std::uint64_t seed = 20240607)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> logX(std::log(xLow), std::log(xHigh));
    std::normal_distribution<double> noise(0.0, sigma > 0 ? sigma : 1.0);
    std::uniform_real_distribution<double> spread(0.5, 1.5);
    BandData d;
    d.x.reserve(n);
    d.y.reserve(n);
    d.dy.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double x = std::exp(logX(rng));
        const double t = x / fc;
        const double level = a - 10.0 * std::log10(t * t + 1.0);
        const double e = noise(rng);
        d.x.append(x);
        d.y.append(sigma > 0 ? level + e : level);
        d.dy.append(sigma * spread(rng));
    }
    return d;
}

#endif
