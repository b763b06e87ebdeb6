// The band fit ("Calculate" without the window) on a realistic noisy band:
// X log-uniform over 100 kHz .. 50 MHz, Fc = 5 MHz, A = -30 dB, 0.2 dB Gaussian
// noise, fixed seed; 1,000, 10,000 and 100,000 points, unweighted and weighted.
// The same band with X in MHz shows how much more the descent does when X and Fc
// are small numbers. Counters: the descent's iterations (gradient evaluations), its
// trials (accepted + failed) and the halvings of the two boundFrequency searches.
//
// Also: taking the snapshot of a 100,000-row point table and handing it to the fit,
// the part of Calculate that stays on the GUI thread.

#include "fit/bandregresscalculation.h"
#include "table/pointtable.h"

#include "../tests/fit/banddata.h"


#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

const BandData &band(int n, bool megahertz)
{
    static std::map<std::pair<int, bool>, BandData> cache;
    auto it = cache.find({n, megahertz});
    if (it == cache.end()) {
        BandData d = megahertz ? makeBand(n, -30.0, 5.0, 0.1, 50.0, 0.2)
                               : makeBand(n, -30.0, 5e6, 1e5, 5e7, 0.2);
        it = cache.emplace(std::make_pair(n, megahertz), std::move(d)).first;
    }
    return it->second;
}

template <class Fit>
void BM_Calculate(benchmark::State &state)
{
    const int n = int(state.range(0));
    const bool megahertz = state.range(1) != 0;
    const BandData &d = band(n, megahertz);
    const cFitPoints points = cFitPoints::fromColumns(d.x, d.y, d.dy);
    cDescentStats stats;
    int halvings = 0;
    QVector<double> result;
    for (auto _ : state) {
        Fit fit;
        fit.setPoints(points);
        fit.calculate();
        result = fit.parameters();
        stats = fit.lastDescent();
        halvings = fit.lastBoundHalvings();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["descent_iterations"] = double(stats.iterations);
    state.counters["descent_trials"] = double(stats.trials);
    state.counters["descent_accepted"] = double(stats.accepted);
    state.counters["ft_halvings"] = halvings;
    state.counters["points_per_s"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(QStringLiteral("A=%1 Fc=%2 Fb=%3 Ft=%4")
                       .arg(result[0]).arg(result[1]).arg(result[2]).arg(result[3])
                       .toStdString());
}

void BM_SnapshotFromModel(benchmark::State &state)
{
    const int n = int(state.range(0));
    const BandData &d = band(n, false);
    PointTableModel model;
    QVector<cPoint> points(n);
    for (int i = 0; i < n; ++i)
        points[i] = {d.x[i], d.y[i], d.dy[i]};
    insertPoints(&model, 0, points);
    for (auto _ : state) {
        cIfBandRegressCalculation fit;
        const TablePoints table = model.points(); // as the Calculate command takes it
        fit.setPoints(cFitPoints::fromColumns(table.x, table.y, table.dy));
        benchmark::DoNotOptimize(fit.points().x.constData());
    }
}

void sizes(benchmark::internal::Benchmark *b)
{
    for (int megahertz : {0, 1})
        for (int n : {1000, 10000, 100000})
            b->Args({n, megahertz});
    b->ArgNames({"points", "MHz"});
    b->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK_TEMPLATE(BM_Calculate, cIfBandRegressCalculation)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_Calculate, cIfBandRegressWeightCalculation)->Apply(sizes);
BENCHMARK(BM_SnapshotFromModel)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
