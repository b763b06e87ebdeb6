#ifndef KESTRAME_RUNSTATISTICS_H
#define KESTRAME_RUNSTATISTICS_H

// Statistics of one measurement run from its running sums of the Y readings.

// Mean of n readings (n > 0).
double runMean(double ySum, int n);

// Population standard deviation of n readings (n > 0). Readings that are all equal
// give 0: the sums leave a difference at rounding level, possibly negative, that
// must not turn into a tiny spread or nan.
double runSpread(double ySum, double ySquareSum, int n);

// Progress bar value after `readings` of `total` readings (total > 0), truncated.
int runProgress(int readings, int total);

#endif
