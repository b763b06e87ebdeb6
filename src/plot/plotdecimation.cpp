#include "plot/plotdecimation.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

struct ColumnExtremes
{
    int lowest = -1, highest = -1, lowestEnd = -1, highestEnd = -1;
};

double barReach(double error) { return std::isfinite(error) ? std::fabs(error) : 0.0; }

PlotPoints pointsAt(const PlotPoints &points, QVector<int> picked)
{
    // Keys that are not numbers go last.
    std::stable_sort(picked.begin(), picked.end(), [&points](int a, int b) {
        const double ka = points.keys[a], kb = points.keys[b];
        if (std::isnan(kb))
            return !std::isnan(ka);
        return !std::isnan(ka) && ka < kb;
    });
    PlotPoints out;
    out.keys.reserve(picked.size());
    out.values.reserve(picked.size());
    out.errors.reserve(picked.size());
    for (int i : qAsConst(picked)) {
        out.keys.append(points.keys[i]);
        out.values.append(points.values[i]);
        out.errors.append(points.errors[i]);
    }
    return out;
}

} // namespace

PlotPoints decimatedPoints(const PlotPoints &points, const QCPRange &keyRange, int columns, bool logKeys)
{
    const int n = points.keys.size();
    columns = std::max(columns, 1);
    const bool placeable = std::isfinite(keyRange.lower) && std::isfinite(keyRange.upper)
                           && keyRange.lower < keyRange.upper && (!logKeys || keyRange.lower > 0.0);
    const auto onAxis = [logKeys](double key) { return std::isfinite(key) && (!logKeys || key > 0.0); };
    if (n <= columns || !placeable) {
        // Few enough to give the graph every one, as the table has them: the graph
        // leaves out by itself what it cannot place.
        QVector<int> all(n);
        std::iota(all.begin(), all.end(), 0);
        return pointsAt(points, all);
    }

    const double lower = logKeys ? std::log10(keyRange.lower) : keyRange.lower;
    const double upper = logKeys ? std::log10(keyRange.upper) : keyRange.upper;
    const double scale = columns / (upper - lower);
    QVector<ColumnExtremes> extremes(columns);
    QVector<int> inside;
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const double key = points.keys[i];
        if (!(key >= keyRange.lower && key <= keyRange.upper) || !onAxis(key))
            continue;
        ++count;
        const double position = ((logKeys ? std::log10(key) : key) - lower) * scale;
        const int column = std::min(columns - 1, std::max(0, int(position)));
        ColumnExtremes &e = extremes[column];
        const double value = points.values[i];
        const double reach = barReach(points.errors[i]);
        if (e.lowest < 0) {
            e = {i, i, i, i};
            continue;
        }
        if (value < points.values[e.lowest])
            e.lowest = i;
        if (value > points.values[e.highest])
            e.highest = i;
        if (value - reach < points.values[e.lowestEnd] - barReach(points.errors[e.lowestEnd]))
            e.lowestEnd = i;
        if (value + reach > points.values[e.highestEnd] + barReach(points.errors[e.highestEnd]))
            e.highestEnd = i;
    }
    QVector<int> picked;
    if (count <= columns) {
        picked.reserve(count);
        for (int i = 0; i < n; ++i) {
            const double key = points.keys[i];
            if (key >= keyRange.lower && key <= keyRange.upper && onAxis(key))
                picked.append(i);
        }
        return pointsAt(points, picked);
    }
    picked.reserve(4 * columns);
    for (const ColumnExtremes &e : qAsConst(extremes)) {
        if (e.lowest < 0)
            continue;
        int column[] = {e.lowest, e.highest, e.lowestEnd, e.highestEnd};
        std::sort(std::begin(column), std::end(column));
        picked.append(column[0]);
        for (int k = 1; k < 4; ++k)
            if (column[k] != column[k - 1])
                picked.append(column[k]);
    }
    return pointsAt(points, picked);
}
