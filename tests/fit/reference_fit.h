#ifndef KESTRAME_TESTS_REFERENCE_FIT_H
#define KESTRAME_TESTS_REFERENCE_FIT_H

// The fit written the plain way: it reads the table's model afresh on every evaluation,
// with no snapshot, no fused gradient pass and no reused sums, and its descent has
// no bound. The tests compare the engine with it bit for bit on data where that
// descent ends by itself, which shows that the snapshot and the engine's savings
// keep the results to the last digit.

#include "table/pointtable.h"

#include <QVector>

#include <cmath>

struct ReferenceFit
{
    const PointTableModel *model;
    bool weighted;
    long long guard = 100000000; // only so that a broken test cannot hang

    double cell(int row, int column) const
    {
        return model->index(row, column).data(Qt::DisplayRole).toDouble();
    }
    static double bandLevel(double x, double a, double fc)
    {
        return a - 10.0 * std::log10((x / fc) * (x / fc) + 1.0);
    }
    double S(double a, double fc) const
    {
        double s = 0.0;
        for (int i = 0; i < model->rowCount(); ++i) {
            const double r = bandLevel(cell(i, 0), a, fc) - cell(i, 1);
            if (weighted) {
                const double t = r / cell(i, 2);
                s += t * t;
            } else {
                s += r * r;
            }
        }
        return s;
    }
    double gA(double a, double fc) const
    {
        double s = 0.0;
        for (int i = 0; i < model->rowCount(); ++i)
            s += bandLevel(cell(i, 0), a, fc) - cell(i, 1);
        return s;
    }
    double gF(double a, double fc) const
    {
        double s = 0.0;
        for (int i = 0; i < model->rowCount(); ++i) {
            const double x = cell(i, 0);
            const double r = bandLevel(x, a, fc) - cell(i, 1);
            const double x2 = x * x;
            s += 20.0 * r * x2 / ((x2 + fc * fc) * fc * 2.302585092994046);
        }
        return s;
    }
    double boundFrequency(double sMin, double a, double f1, double f2) const
    {
        double lo = f1, hi = f2;
        if (f1 > f2) {
            lo = f2;
            hi = f1;
        }
        const double t = 2 * sMin;
        const bool rising = S(a, hi) > S(a, lo);
        while (hi - lo > 0.00001) {
            const double mid = (lo + hi) * 0.5;
            const bool above = S(a, mid) > t;
            if (above == rising)
                hi = mid;
            else
                lo = mid;
        }
        return lo;
    }
    QVector<double> estimate() const
    {
        const int n = model->rowCount();
        double suu = 0, su = 0, suw = 0, sw = 0;
        for (int i = 0; i < n; ++i) {
            const double u = cell(i, 0) * cell(i, 0);
            const double w = std::pow(10.0, -cell(i, 1) / 10.0);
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
    QVector<double> fit()
    {
        const QVector<double> start = estimate();
        double a = start[0], fc = start[1];
        const double h0 = std::sqrt(a * a + fc * fc) / 100;
        const double hmin = h0 * 0.00001;
        double h = h0;
        if (h > hmin) {
            for (bool more = true; more && guard > 0;) {
                const double s0 = S(a, fc);
                const double ga = gA(a, fc), gf = gF(a, fc);
                const double g = std::sqrt(ga * ga + gf * gf);
                const double dA = ga / g, dF = gf / g;
                for (; guard > 0; --guard) {
                    const double s1 = S(a - h * dA, fc - h * dF);
                    if (s1 > s0) {
                        h = h / 2;
                        if (h <= hmin) {
                            more = false;
                            break;
                        }
                    } else {
                        a = a - h * dA;
                        fc = std::fabs(fc - h * dF);
                        break;
                    }
                }
            }
        }
        const double sMin = S(a, fc);
        return {a, fc, boundFrequency(sMin, a, 0.01 * fc, fc), boundFrequency(sMin, a, fc, 2 * fc)};
    }
};

#endif
