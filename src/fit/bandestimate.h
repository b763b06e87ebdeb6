#ifndef KESTRAME_BANDESTIMATE_H
#define KESTRAME_BANDESTIMATE_H

// First estimate from the linearised model 10^(-L/10) = q + p*x^2 (ordinary least
// squares on the linear power scale): A = -10*log10|q|, Fc = sqrt|q/p|. May be not
// finite for degenerate data; the fits cope with that.
struct cBandStart
{
    double a;
    double fc;
};
cBandStart estimateBandStart(const double *x, const double *y, int n);

// The same start with 10^(-L/10) in SIMD: equal to estimateBandStart's within the
// last bits of the sums, several times faster. For the Levenberg-Marquardt fits, whose
// answer does not depend on those bits; the descent methods keep estimateBandStart,
// since their results follow every bit of the start.
cBandStart estimateBandStartQuickly(const double *x, const double *y, int n);

#endif
