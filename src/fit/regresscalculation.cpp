#include "fit/regresscalculation.h"

#include "fit/ln10.h"
#include "fit/bandestimate.h"

#include <cmath>

// ---------------------------------------------------------------------------------
// cAbstractRegressCalculation

cAbstractRegressCalculation::cAbstractRegressCalculation()
    : precision(0.00001), model_(nullptr), cancelRequested_(false), cancelled_(false)
{
}

cAbstractRegressCalculation::~cAbstractRegressCalculation() = default;

void cAbstractRegressCalculation::setModel(PointTableModel *model)
{
    model_ = model;
    points_ = cFitPoints::fromModel(model);
}

PointTableModel *cAbstractRegressCalculation::model() const { return model_; }

void cAbstractRegressCalculation::setPoints(const cFitPoints &points)
{
    points_ = points;
    points_.prepare();
}

QVector<double> cAbstractRegressCalculation::parameters() const { return parameters_; }

void cAbstractRegressCalculation::setParameters(const QVector<double> &values)
{
    parameters_ = values;
}

FitResult cAbstractRegressCalculation::result() const
{
    FitResult r;
    r.method = method();
    r.points = points_.size();
    r.a = parameters_.value(0, r.a);
    r.fc = parameters_.value(1, r.fc);
    r.fb = parameters_.value(2, r.fb);
    r.ft = parameters_.value(3, r.ft);
    return r;
}

void cAbstractRegressCalculation::calculate()
{
    cancelled_ = false;
    estimateLinear();
    if (cancelled_)
        return;
    if (isCancelRequested()) {
        markCancelled();
        return;
    }
    refineLogScale();
}

void cAbstractRegressCalculation::requestCancel()
{
    cancelRequested_.store(true, std::memory_order_relaxed);
}

bool cAbstractRegressCalculation::isCancelRequested() const
{
    return cancelRequested_.load(std::memory_order_relaxed);
}

bool cAbstractRegressCalculation::wasCancelled() const { return cancelled_; }

void cAbstractRegressCalculation::markCancelled() { cancelled_ = true; }

// ---------------------------------------------------------------------------------
// cIfBandRegressCalculation

namespace {

}

double cIfBandRegressCalculation::bandLevel(double x, double a, double fc)
{
    const double t = x / fc;
    return a - 10.0 * std::log10(t * t + 1.0);
}

double cIfBandRegressCalculation::sumOfSquares(double a, double fc) const
{
    const cFitPoints &p = points();
    const double *x = p.x.constData();
    const double *y = p.y.constData();
    const int n = p.size();
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
        const double r = bandLevel(x[i], a, fc) - y[i];
        s += r * r;
    }
    return s;
}

double cIfBandRegressCalculation::gradientA(double a, double fc) const
{
    const cFitPoints &p = points();
    const double *x = p.x.constData();
    const double *y = p.y.constData();
    const int n = p.size();
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += bandLevel(x[i], a, fc) - y[i];
    return s;
}

double cIfBandRegressCalculation::gradientFc(double a, double fc) const
{
    const cFitPoints &p = points();
    const double *x = p.x.constData();
    const double *y = p.y.constData();
    const int n = p.size();
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
        const double r = bandLevel(x[i], a, fc) - y[i];
        const double x2 = x[i] * x[i];
        s += 20.0 * r * x2 / ((x2 + fc * fc) * fc * kLn10);
    }
    return s;
}

void cIfBandRegressCalculation::gradient(double a, double fc, double &gA, double &gF) const
{
    const cFitPoints &p = points();
    const double *x = p.x.constData();
    const double *y = p.y.constData();
    const int n = p.size();
    double sA = 0.0;
    double sF = 0.0;
    for (int i = 0; i < n; ++i) {
        const double r = bandLevel(x[i], a, fc) - y[i];
        const double x2 = x[i] * x[i];
        sA += r;
        sF += 20.0 * r * x2 / ((x2 + fc * fc) * fc * kLn10);
    }
    gA = sA;
    gF = sF;
}

void cIfBandRegressCalculation::estimateLinear()
{
    const cFitPoints &p = points();
    const cBandLmStart start = estimateBandStart(p.x.constData(), p.y.constData(), p.size());
    setParameters(QVector<double>{start.a, start.fc});
}

// Steepest descent with a normalised direction and step halving: a trial is taken
// when its sum is not greater than the current one (an equal sum counts), then the
// next step starts with the same length; a failed trial halves the step, and the
// descent ends when the step is no longer greater than precision * h0. Fc is kept
// non-negative by taking |Fc - h*dF|. On top of that, so that a fit always ends:
//  - it ends when the current sum S0 is not finite (inf or nan: no trial can be
//    judged against it);
//  - it ends when the gradient gives no usable direction (g = 0, inf or nan makes
//    the unit vector nan or 0; every trial would then fail, or repeat the same
//    point for ever);
//  - a trial whose sum is nan counts as failed (a plain "S1 > S0" would take it);
//  - it ends after maxDescentTrials() trials, and when a cancel is requested.
// The order of the arithmetic is kept so that results are reproducible. The sum at
// an accepted trial point is reused as the next S0 when Fc needed no absolute value,
// since it is then the same call with the same arguments.
void cIfBandRegressCalculation::descend(double &a, double &fc, double h0)
{
    descent_ = cDescentStats();
    const double hmin = h0 * precision;
    double h = h0;
    if (!(h > hmin)) {
        descent_.end = cDescentStats::Skipped;
        return;
    }
    double s0 = 0.0;
    bool haveS0 = false;
    for (;;) {
        // The sum at the current point and the direction of steepest descent.
        if (!haveS0)
            s0 = sumOfSquares(a, fc);
        if (!std::isfinite(s0)) {
            descent_.end = cDescentStats::NonFiniteSum;
            return;
        }
        double gA = 0.0, gF = 0.0;
        gradient(a, fc, gA, gF);
        ++descent_.iterations;
        const double g = std::sqrt(gA * gA + gF * gF);
        const double dA = gA / g;
        const double dF = gF / g;
        if (!std::isfinite(dA) || !std::isfinite(dF) || (dA == 0.0 && dF == 0.0)) {
            descent_.end = cDescentStats::NoDirection;
            return;
        }
        // Trials along that direction, halving the step after each failed one.
        for (;;) {
            if (isCancelRequested()) {
                descent_.end = cDescentStats::Cancelled;
                markCancelled();
                return;
            }
            if (descent_.trials >= maxDescentTrials_) {
                descent_.end = cDescentStats::IterationCap;
                return;
            }
            ++descent_.trials;
            const double aTrial = a - h * dA;
            const double fcTrial = fc - h * dF;
            const double s1 = sumOfSquares(aTrial, fcTrial);
            if (s1 <= s0) {
                ++descent_.accepted;
                a = aTrial;
                fc = std::fabs(fcTrial);
                haveS0 = fcTrial >= 0.0;
                s0 = s1;
                break;
            }
            ++descent_.failed;
            h = h / 2;
            if (h <= hmin) {
                descent_.end = cDescentStats::StepBelowMin;
                return;
            }
        }
    }
}

double cIfBandRegressCalculation::boundFrequency(double sMin, double a, double f1, double f2)
{
    boundHalvings_ = 0;
    double lo = f1;
    double hi = f2;
    if (f1 > f2) {
        lo = f2;
        hi = f1;
    }
    const double t = 2 * sMin;
    const bool rising = sumOfSquares(a, hi) > sumOfSquares(a, lo);
    while (hi - lo > precision) {
        // Above 2^36 the halving can stop making progress: bound it.
        if (boundHalvings_ >= kMaxBoundHalvings)
            break;
        if (isCancelRequested()) {
            markCancelled();
            break;
        }
        ++boundHalvings_;
        const double mid = (lo + hi) * 0.5;
        const bool above = sumOfSquares(a, mid) > t;
        if (above == rising)
            hi = mid;
        else
            lo = mid;
    }
    return lo;
}

void cIfBandRegressCalculation::refineLogScale()
{
    const QVector<double> start = parameters();
    double a = start.at(0);
    double fc = start.at(1);
    const double h0 = std::sqrt(a * a + fc * fc) / 100;
    descend(a, fc, h0);
    if (wasCancelled())
        return;
    const double sMin = sumOfSquares(a, fc);
    const double fb = boundFrequency(sMin, a, 0.01 * fc, fc);
    if (wasCancelled())
        return;
    const double ft = boundFrequency(sMin, a, fc, 2 * fc);
    if (wasCancelled())
        return;
    setParameters(QVector<double>{a, fc, fb, ft});
}

// ---------------------------------------------------------------------------------
// cIfBandRegressWeightCalculation

double cIfBandRegressWeightCalculation::sumOfSquares(double a, double fc) const
{
    const cFitPoints &p = points();
    const double *x = p.x.constData();
    const double *y = p.y.constData();
    const double *dy = p.dy.constData();
    const double zeroDy = p.zeroDyStandIn;
    const int n = p.size();
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
        const double d = dy[i] != 0.0 ? dy[i] : zeroDy;
        const double t = (bandLevel(x[i], a, fc) - y[i]) / d;
        s += t * t;
    }
    return s;
}
