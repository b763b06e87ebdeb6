#include "fit/bandregresscalculation.h"

#include "fit/bandestimate.h"
#include "fit/bandmodel.h"

double cIfBandRegressCalculation::bandLevel(double x, double a, double fc)
{
    return ::bandLevel(x, a, fc);
}

double cIfBandRegressCalculation::sumOfSquares(double a, double fc) const
{
    return bandSumOfSquares(points(), a, fc);
}

double cIfBandRegressCalculation::gradientA(double a, double fc) const
{
    double gA = 0.0, gFc = 0.0;
    bandGradient(points(), a, fc, gA, gFc);
    return gA;
}

double cIfBandRegressCalculation::gradientFc(double a, double fc) const
{
    double gA = 0.0, gFc = 0.0;
    bandGradient(points(), a, fc, gA, gFc);
    return gFc;
}

BandSum cIfBandRegressCalculation::ownSum() const
{
    return [this](double a, double fc) { return sumOfSquares(a, fc); };
}

cDescentLimits cIfBandRegressCalculation::limits() const
{
    cDescentLimits limits;
    limits.precision = precision;
    limits.maxTrials = maxDescentTrials_;
    limits.cancel = cancelFlag();
    return limits;
}

double cIfBandRegressCalculation::boundFrequency(double sMin, double a, double f1, double f2)
{
    const cBisection b = bisectBound(ownSum(), sMin, a, f1, f2, limits());
    boundHalvings_ = b.halvings;
    if (b.cancelled)
        markCancelled();
    return b.f;
}

void cIfBandRegressCalculation::descend(double &a, double &fc, double h0)
{
    descent_ = steepestDescent(ownSum(), points(), a, fc, h0, limits());
    if (descent_.end == cDescentStats::Cancelled)
        markCancelled();
}

void cIfBandRegressCalculation::estimateLinear()
{
    const cFitPoints &p = points();
    const cBandStart start = estimateBandStart(p.x.constData(), p.y.constData(), p.size());
    setParameters(QVector<double>{start.a, start.fc});
}

void cIfBandRegressCalculation::refineLogScale()
{
    const QVector<double> start = parameters();
    const cDescentRefinement r = refineByDescent(ownSum(), points(), start.at(0), start.at(1), limits());
    descent_ = r.descent;
    boundHalvings_ = r.lastHalvings;
    if (r.cancelled) {
        markCancelled();
        return;
    }
    setParameters(QVector<double>{r.a, r.fc, r.fb, r.ft});
}

double cIfBandRegressWeightCalculation::sumOfSquares(double a, double fc) const
{
    return weightedBandSumOfSquares(points(), a, fc);
}
