#ifndef KESTRAME_BANDMODEL_H
#define KESTRAME_BANDMODEL_H

#include "fit/fitpoints.h"

// The IF band model L(x) = A - 10*log10(1 + (x/Fc)^2) over a snapshot of the points,
// as the descent methods evaluate it: every sum walks the points in row order.

// The level in dB at x.
double bandLevel(double x, double a, double fc);

// The sum of squared level residuals; 0 for no points.
double bandSumOfSquares(const cFitPoints &points, double a, double fc);

// The same with each residual divided by the point's dY, a dY of 0 counting as
// points.zeroDyStandIn (so when every dY is 0 all points weigh 1, the unweighted sum).
double weightedBandSumOfSquares(const cFitPoints &points, double a, double fc);

// Half the partial derivatives of the unweighted sum with respect to A and Fc, in one
// pass. The descent takes its direction from these for both sums.
void bandGradient(const cFitPoints &points, double a, double fc, double &gA, double &gFc);

#endif
