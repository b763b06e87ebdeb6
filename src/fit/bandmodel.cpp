#include "fit/bandmodel.h"

#include "fit/ln10.h"

#include <cmath>

double bandLevel(double x, double a, double fc)
{
    const double t = x / fc;
    return a - 10.0 * std::log10(t * t + 1.0);
}

double bandSumOfSquares(const cFitPoints &points, double a, double fc)
{
    const double *x = points.x.constData();
    const double *y = points.y.constData();
    const int n = points.size();
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
        const double r = bandLevel(x[i], a, fc) - y[i];
        s += r * r;
    }
    return s;
}

double weightedBandSumOfSquares(const cFitPoints &points, double a, double fc)
{
    const double *x = points.x.constData();
    const double *y = points.y.constData();
    const double *dy = points.dy.constData();
    const double zeroDy = points.zeroDyStandIn;
    const int n = points.size();
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
        const double d = dy[i] != 0.0 ? dy[i] : zeroDy;
        const double t = (bandLevel(x[i], a, fc) - y[i]) / d;
        s += t * t;
    }
    return s;
}

void bandGradient(const cFitPoints &points, double a, double fc, double &gA, double &gFc)
{
    const double *x = points.x.constData();
    const double *y = points.y.constData();
    const int n = points.size();
    double sA = 0.0;
    double sF = 0.0;
    for (int i = 0; i < n; ++i) {
        const double r = bandLevel(x[i], a, fc) - y[i];
        const double x2 = x[i] * x[i];
        sA += r;
        sF += 20.0 * r * x2 / ((x2 + fc * fc) * fc * kLn10);
    }
    gA = sA;
    gFc = sF;
}
