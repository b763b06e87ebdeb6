#include "measure/runstatistics.h"

#include <cfloat>
#include <cmath>

#include <algorithm>

double runMean(double ySum, int n)
{
    return ySum / n;
}

double runSpread(double ySum, double ySquareSum, int n)
{
    const double mean = ySum / n;
    const double meanSquare = ySquareSum / n;
    const double variance = meanSquare - mean * mean;
    // Summing n squares and n values costs a few ulps of meanSquare each; a
    // difference within that noise says nothing about the readings' spread.
    const double roundingLevel = 16.0 * (n + 1) * DBL_EPSILON * meanSquare;
    if (!(variance > roundingLevel))
        return 0.0;
    return std::sqrt(variance);
}

namespace {

// Magnitude below which the squares of up to a thousand readings sum without overflow.
constexpr double plainSumLimit = 1e150;

double largestMagnitude(const QVector<double> &values)
{
    double largest = 0.0;
    for (double v : values)
        largest = std::max(largest, std::abs(v));
    return largest;
}

// Two passes over the readings scaled by their largest magnitude, and the deviations
// scaled by theirs: nothing overflows, and the largest deviation counts fully.
RunStatistics scaledStatistics(const QVector<double> &readings)
{
    const int n = readings.size();
    const double scale = largestMagnitude(readings);
    if (scale == 0.0)
        return RunStatistics{0.0, 0.0};
    double sum = 0.0;
    for (double y : readings)
        sum += y / scale;
    const double scaledMean = sum / n;
    QVector<double> deviations;
    deviations.reserve(n);
    for (double y : readings)
        deviations << y / scale - scaledMean;
    const double deviationScale = largestMagnitude(deviations);
    double squares = 0.0;
    if (deviationScale > 0.0)
        for (double d : deviations)
            squares += (d / deviationScale) * (d / deviationScale);
    // The spread is at most half the range, so within a double whenever the readings are.
    const double spread = std::sqrt(squares / n) * deviationScale * scale;
    return RunStatistics{scaledMean * scale, spread};
}

} // namespace

RunStatistics runStatistics(const QVector<double> &readings)
{
    const int n = readings.size();
    if (largestMagnitude(readings) > plainSumLimit)
        return scaledStatistics(readings);
    // Summed one reading at a time, in order: the results of the sums stay bit for bit.
    double sum = 0.0, squareSum = 0.0;
    for (double y : readings) {
        sum += y;
        squareSum += y * y;
    }
    RunStatistics s{runMean(sum, n), runSpread(sum, squareSum, n)};
    if (s.spread == 0.0) {
        const auto [low, high] = std::minmax_element(readings.cbegin(), readings.cend());
        if (*low != *high) // readings that differ below the sums' rounding
            s.spread = scaledStatistics(readings).spread;
    }
    return s;
}

int runProgress(int readings, int total)
{
    return static_cast<int>(readings * 100.0 / total);
}
