#include "measure/runstatistics.h"

#include <cfloat>
#include <cmath>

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

int runProgress(int readings, int total)
{
    return static_cast<int>(readings * 100.0 / total);
}
