#ifndef KESTRAME_BANDESTIMATE_H
#define KESTRAME_BANDESTIMATE_H

// First estimate from the linearised model 10^(-L/10) = q + p*x^2 (ordinary least
// squares on the linear power scale): A = -10*log10|q|, Fc = sqrt|q/p|. May be not
// finite for degenerate data; the fits cope with that.
struct cBandLmStart
{
    double a;
    double fc;
};
cBandLmStart estimateBandStart(const double *x, const double *y, int n);

#endif
