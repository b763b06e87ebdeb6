#include "plot/plotdata.h"

#include "table/pointtable.h"

#include <algorithm>
#include <cmath>
#include <numeric>


PlotPoints plotPoints(const PointTableModel *model)
{
    const TablePoints table = tablePoints(model);
    const int rows = table.size();
    // Drawn in single precision, as the plot always was.
    QVector<double> keys(rows), values(rows), errors(rows);
    for (int row = 0; row < rows; ++row) {
        keys[row] = double(float(table.x[row]));
        values[row] = double(float(table.y[row]));
        errors[row] = double(float(table.dy[row]));
    }

    QVector<int> order(rows);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&keys](int a, int b) {
        const double ka = keys[a], kb = keys[b];
        if (std::isnan(kb))
            return !std::isnan(ka);
        if (std::isnan(ka))
            return false;
        return ka < kb;
    });

    PlotPoints points;
    points.keys.reserve(rows);
    points.values.reserve(rows);
    points.errors.reserve(rows);
    for (int row : order) {
        points.keys.append(keys[row]);
        points.values.append(values[row]);
        points.errors.append(errors[row]);
    }
    return points;
}

namespace {
bool placeableKey(double key) { return key > 0.0 && std::isfinite(key); }

QCPRange widened(double lower, double upper, double fraction)
{
    const double margin = fraction * (upper - lower);
    return QCPRange(lower - margin, upper + margin);
}

const double kMarginFraction = 0.05;
} // namespace

void PointExtent::take(double key, double value, double error)
{
    if (!placeableKey(key))
        return;
    if (!hasX)
        xMin = xMax = key;
    xMin = std::min(xMin, key);
    xMax = std::max(xMax, key);
    hasX = true;

    const double reach = std::isfinite(error) ? std::fabs(error) : 0.0;
    if (!std::isfinite(value))
        return;
    if (!hasY) {
        yMin = value - reach;
        yMax = value + reach;
    }
    yMin = std::min(yMin, value - reach);
    yMax = std::max(yMax, value + reach);
    hasY = true;
}

PlotRanges PointExtent::ranges() const
{
    PlotRanges ranges;
    ranges.hasX = hasX;
    ranges.hasY = hasY;
    if (hasX) {
        if (xMin == xMax) {
            ranges.x = QCPRange(xMin / std::sqrt(10.0), xMax * std::sqrt(10.0));
        } else {
            const QCPRange logRange = widened(std::log10(xMin), std::log10(xMax), kMarginFraction);
            ranges.x = QCPRange(std::pow(10.0, logRange.lower), std::pow(10.0, logRange.upper));
        }
    }
    if (hasY)
        ranges.y = yMin == yMax ? QCPRange(yMin - 1.0, yMax + 1.0) : widened(yMin, yMax, kMarginFraction);
    return ranges;
}

PlotRanges plotRanges(const PlotPoints &points)
{
    PointExtent extent;
    for (int i = 0; i < points.keys.size(); ++i)
        extent.take(points.keys[i], points.values[i], points.errors[i]);
    return extent.ranges();
}

double symmetricReach(double key, double value, double error)
{
    const double reach = std::isfinite(error) ? std::fabs(error) : 0.0;
    return placeableKey(key) && std::isfinite(value) ? std::fabs(value) + reach : 0.0;
}

QCPRange symmetricRange(double reach)
{
    if (reach == 0.0)
        return QCPRange(-1.0, 1.0);
    reach *= 1.0 + 2.0 * kMarginFraction;
    return QCPRange(-reach, reach);
}

QCPRange symmetricRange(const PlotPoints &points)
{
    double reach = 0.0;
    for (int i = 0; i < points.keys.size(); ++i)
        reach = std::max(reach, symmetricReach(points.keys[i], points.values[i], points.errors[i]));
    return symmetricRange(reach);
}

PlotPoints residualPoints(const PlotPoints &points, const std::function<double(double)> &level)
{
    PlotPoints residuals = points;
    for (int i = 0; i < residuals.values.size(); ++i)
        residuals.values[i] = points.values[i] - level(points.keys[i]);
    return residuals;
}

QVector<double> logSpacedKeys(const QCPRange &range, int count)
{
    QVector<double> keys;
    if (count < 2 || !(range.upper > 0.0) || !std::isfinite(range.upper))
        return keys;
    const double lower = range.lower > 0.0 ? range.lower : range.upper / 1000.0;
    const double logLower = std::log10(lower);
    const double logStep = (std::log10(range.upper) - logLower) / (count - 1);
    keys.reserve(count);
    keys.append(lower);
    for (int i = 1; i < count - 1; ++i)
        keys.append(std::pow(10.0, logLower + i * logStep));
    keys.append(range.upper);
    return keys;
}
