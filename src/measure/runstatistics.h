#ifndef KESTRAME_RUNSTATISTICS_H
#define KESTRAME_RUNSTATISTICS_H

// Statistics of one measurement run from its Y readings.

#include <QVector>

// Mean of n readings (n > 0).
double runMean(double ySum, int n);

// Population standard deviation of n readings (n > 0). Readings that are all equal
// give 0: the sums leave a difference at rounding level, possibly negative, that
// must not turn into a tiny spread or nan.
double runSpread(double ySum, double ySquareSum, int n);

struct RunStatistics
{
    double mean = 0.0;
    double spread = 0.0;
};

// Mean and population spread of the readings (at least one). For readings within
// ±1e150 the same as runMean and runSpread over the running sums; beyond that, or
// where the sums cannot tell readings that differ apart, from the readings scaled to
// at most 1, so that any finite readings give a finite mean and spread and readings
// that differ a spread above 0.
RunStatistics runStatistics(const QVector<double> &readings);

// Progress bar value after `readings` of `total` readings (total > 0), truncated.
int runProgress(int readings, int total);

#endif
