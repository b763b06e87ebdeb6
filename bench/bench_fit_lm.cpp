// Levenberg-Marquardt band fit on realistic noisy bands: X in Hz from 100 kHz to
// 50 MHz, A = -30 dB, Fc = 5 MHz, fixed seeds.
//
// BM_FitBandLm*: solveBandLm alone, from the linearised first estimate, on log-spaced
// X with 0.2 dB noise (unweighted) or noise of each point's own dY (weighted).
// Counter: the solver's iterations.
//
// BM_LmCalculation*: the whole "LM" methods as Calculate runs them (first estimate,
// fit, Fb and Ft) on exactly the bands of bench_fit.cpp, so the two programs' figures
// stand side by side.
//
// KESTRAME_LM_POINTS=DIR: BM_FitBandLm and BM_LmCalculation<cIfBandLmCalculation> read
// their n points from DIR/points_<n>.txt ("x y" per line, unweighted) instead, the
// files bench/vs_scipy writes for the comparison with scipy.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <type_traits>
#include <random>
#include <vector>

#include "fit/bandlmcalculation.h"
#include "fit/bandlmsolver.h"
#include "../tests/fit/banddata.h"

namespace {

struct Band
{
    std::vector<double> x, y, dy;
};

// Unweighted: 0.2 dB Gaussian noise, dY 0. Weighted: each point's noise has its own
// spread dY, uniform in [0.05, 0.6] dB.
Band makeLogSpacedBand(int n, bool weighted)
{
    std::mt19937_64 rng(20261216);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> spread(0.05, 0.6);
    Band b;
    b.x.resize(n);
    b.y.resize(n);
    b.dy.resize(n);
    for (int i = 0; i < n; ++i) {
        const double x = 1e5 * std::pow(500.0, double(i) / (n - 1));
        const double dy = weighted ? spread(rng) : 0.0;
        const double t = x / 5e6;
        b.x[i] = x;
        b.dy[i] = dy;
        b.y[i] = -30.0 - 10.0 * std::log10(1.0 + t * t) + normal(rng) * (weighted ? dy : 0.2);
    }
    return b;
}

// The points of DIR/points_<n>.txt when KESTRAME_LM_POINTS names DIR; false otherwise.
bool readPointFile(int n, Band &b)
{
    const char *dir = std::getenv("KESTRAME_LM_POINTS");
    if (!dir || !*dir)
        return false;
    std::ifstream in(std::string(dir) + "/points_" + std::to_string(n) + ".txt");
    double x = 0.0, y = 0.0;
    while (in >> x >> y) {
        b.x.push_back(x);
        b.y.push_back(y);
        b.dy.push_back(0.0);
    }
    return true;
}

void runFit(benchmark::State &state, bool weighted)
{
    const int n = int(state.range(0));
    Band b;
    if (weighted || !readPointFile(n, b))
        b = makeLogSpacedBand(n, weighted);
    if (int(b.x.size()) != n) {
        state.SkipWithError("cannot read the points file");
        return;
    }
    const cBandStart s = estimateBandStart(b.x.data(), b.y.data(), n);
    cBandLmResult r;
    for (auto _ : state) {
        r = solveBandLm(b.x.data(), b.y.data(), weighted ? b.dy.data() : nullptr, n, s.a, s.fc);
        benchmark::DoNotOptimize(&r);
        benchmark::ClobberMemory();
    }
    if (!r.ok)
        state.SkipWithError(qPrintable(r.error));
    state.counters["iterations"] = r.iterations;
    state.counters["A_dB"] = r.a;
    state.counters["Fc_MHz"] = r.fc / 1e6;
    state.counters["sigmaFc_kHz"] = r.fcError / 1e3;
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_FitBandLm(benchmark::State &state) { runFit(state, false); }
void BM_FitBandLmWeighted(benchmark::State &state) { runFit(state, true); }

template <class Fit>
void BM_LmCalculation(benchmark::State &state)
{
    const int n = int(state.range(0));
    static std::map<int, BandData> cache;
    auto it = cache.find(n);
    if (it == cache.end()) {
        BandData d;
        Band b;
        if (std::is_same<Fit, cIfBandLmCalculation>::value && readPointFile(n, b)) {
            d.x = QVector<double>(b.x.begin(), b.x.end());
            d.y = QVector<double>(b.y.begin(), b.y.end());
            d.dy = QVector<double>(b.dy.begin(), b.dy.end());
        } else {
            d = ::makeBand(n, -30.0, 5e6, 1e5, 5e7, 0.2);
        }
        it = cache.emplace(n, d).first;
    }
    if (it->second.x.size() != n) {
        state.SkipWithError("cannot read the points file");
        return;
    }
    const cFitPoints points = cFitPoints::fromColumns(it->second.x, it->second.y, it->second.dy);
    QVector<double> result;
    cBandLmResult lm;
    for (auto _ : state) {
        Fit fit;
        fit.setPoints(points);
        fit.calculate();
        result = fit.parameters();
        lm = fit.lmResult();
        benchmark::DoNotOptimize(result.data());
    }
    if (!lm.ok)
        state.SkipWithError(qPrintable(lm.error));
    state.counters["iterations"] = lm.iterations;
    state.SetLabel(QStringLiteral("A=%1 Fc=%2 Fb=%3 Ft=%4")
                       .arg(result[0]).arg(result[1]).arg(result[2]).arg(result[3])
                       .toStdString());
}

} // namespace

BENCHMARK_TEMPLATE(BM_LmCalculation, cIfBandLmCalculation)
    ->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_LmCalculation, cIfBandLmWeightCalculation)
    ->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_FitBandLm)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitBandLmWeighted)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
