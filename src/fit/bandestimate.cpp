#include "fit/bandestimate.h"

#include <cmath>

cBandLmStart estimateBandStart(const double *x, const double *y, int n)
{
    double suu = 0.0, su = 0.0, suw = 0.0, sw = 0.0;
    for (int i = 0; i < n; ++i) {
        const double u = x[i] * x[i];
        const double w = std::pow(10.0, -y[i] / 10.0);
        suu += u * u;
        su += u;
        suw += u * w;
        sw += w;
    }
    const double d = n * suu - su * su;
    const double p = (n * suw - su * sw) / d;
    const double q = (suu * sw - su * suw) / d;
    return {-10.0 * std::log10(std::fabs(q)), std::sqrt(std::fabs(q / p))};
}
