#include "plot/plotdecimation.h"

#include <algorithm>
#include <numeric>

namespace {

double barReach(double error) { return std::isfinite(error) ? std::fabs(error) : 0.0; }

bool onAxis(double key, bool logKeys) { return std::isfinite(key) && (!logKeys || key > 0.0); }

PlotPoints pointsAt(const PlotRows &rows, QVector<int> picked)
{
    // Keys that are not numbers go last.
    std::stable_sort(picked.begin(), picked.end(), [&rows](int a, int b) {
        const double ka = rows.keys[a], kb = rows.keys[b];
        if (std::isnan(kb))
            return !std::isnan(ka);
        return !std::isnan(ka) && ka < kb;
    });
    PlotPoints out;
    out.keys.reserve(picked.size());
    out.values.reserve(picked.size());
    out.errors.reserve(picked.size());
    for (int i : qAsConst(picked)) {
        out.keys.append(rows.keys[i]);
        out.values.append(rows.values[i]);
        out.errors.append(rows.errors[i]);
    }
    return out;
}

} // namespace

ColumnDecimation::ColumnDecimation(const QCPRange &keyRange, int columns, bool logKeys)
    : range_(keyRange),
      columns_(std::max(columns, 1)),
      logKeys_(logKeys),
      placeable_(std::isfinite(keyRange.lower) && std::isfinite(keyRange.upper) && keyRange.lower < keyRange.upper
                 && (!logKeys || keyRange.lower > 0.0))
{
    if (!placeable_)
        return;
    lower_ = keyPosition(keyRange.lower, logKeys);
    scale_ = columns_ / (keyPosition(keyRange.upper, logKeys) - lower_);
    extremes_.resize(columns_);
}

void ColumnDecimation::take(const PlotRows &rows, int first, int last)
{
    if (!placeable_)
        return;
    Extremes *const extremes = extremes_.data();
    for (int i = first; i < last; ++i) {
        const double key = rows.keys[i];
        if (!(key >= range_.lower && key <= range_.upper) || !onAxis(key, logKeys_))
            continue;
        if (++inside_ <= columns_)
            insideRows_.append(i);
        else if (!insideRows_.isEmpty())
            insideRows_ = QVector<int>(); // the extremes speak for the rows from now on
        const double position = rows.positions ? rows.positions[i] : keyPosition(key, logKeys_);
        const int column = std::min(columns_ - 1, std::max(0, int((position - lower_) * scale_)));
        Extremes &e = extremes[column];
        const double value = rows.values[i];
        const double reach = barReach(rows.errors[i]);
        if (e.lowest < 0) {
            e = {i, i, i, i, value, value, value - reach, value + reach};
            continue;
        }
        if (value < e.low) {
            e.lowest = i;
            e.low = value;
        }
        if (value > e.high) {
            e.highest = i;
            e.high = value;
        }
        if (value - reach < e.lowEnd) {
            e.lowestEnd = i;
            e.lowEnd = value - reach;
        }
        if (value + reach > e.highEnd) {
            e.highestEnd = i;
            e.highEnd = value + reach;
        }
    }
}

PlotPoints ColumnDecimation::shown(const PlotRows &rows) const
{
    if (!placeable_)
        return allRows(rows);
    if (inside_ <= columns_)
        return pointsAt(rows, insideRows_);
    QVector<int> picked;
    picked.reserve(4 * columns_);
    for (const Extremes &e : extremes_) {
        if (e.lowest < 0)
            continue;
        int column[] = {e.lowest, e.highest, e.lowestEnd, e.highestEnd};
        std::sort(std::begin(column), std::end(column));
        picked.append(column[0]);
        for (int k = 1; k < 4; ++k)
            if (column[k] != column[k - 1])
                picked.append(column[k]);
    }
    return pointsAt(rows, picked);
}

PlotPoints allRows(const PlotRows &rows)
{
    // Few enough to give the graph every one, as the table has them: the graph
    // leaves out by itself what it cannot place.
    QVector<int> all(rows.size);
    std::iota(all.begin(), all.end(), 0);
    return pointsAt(rows, all);
}

PlotPoints decimatedPoints(const PlotPoints &points, const QCPRange &keyRange, int columns, bool logKeys)
{
    PlotRows rows;
    rows.keys.data = points.keys.constData();
    rows.values.data = points.values.constData();
    rows.errors.data = points.errors.constData();
    rows.size = points.keys.size();
    ColumnDecimation decimation(keyRange, columns, logKeys);
    if (rows.size <= decimation.columns() || !decimation.placeable())
        return allRows(rows);
    decimation.take(rows, 0, rows.size);
    return decimation.shown(rows);
}
