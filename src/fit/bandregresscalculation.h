#ifndef KESTRAME_BANDREGRESSCALCULATION_H
#define KESTRAME_BANDREGRESSCALCULATION_H

#include <QtGlobal>

#include "fit/banddescent.h"
#include "fit/regresscalculation.h"

// "1-Time; 2-Log Scale": the IF band model L(x) = A - 10*log10(1 + (x/Fc)^2) fitted
// unweighted by the two-stage regression of banddescent.h. The class holds the points
// and the outcome; the descent and the bisection reach the model only through the
// virtual sumOfSquares, so the weighted class below (or a test's own sum) takes effect
// in them.
class cIfBandRegressCalculation : public cAbstractRegressCalculation
{
public:
    static constexpr qint64 kMaxDescentTrials = ::kMaxDescentTrials;
    static constexpr int kMaxBoundHalvings = ::kMaxBoundHalvings;

    cIfBandRegressCalculation() = default;

    static double bandLevel(double x, double a, double fc);

    FitMethod method() const override { return FitMethod::Unweighted; }

    virtual double sumOfSquares(double a, double fc) const;
    double gradientA(double a, double fc) const;
    double gradientFc(double a, double fc) const;

    // Where sumOfSquares(a, ·) reaches 2 * sMin between f1 and f2, by bisection.
    double boundFrequency(double sMin, double a, double f1, double f2);

    // The steepest descent from (a, fc) with first step h0; (a, fc) end where the
    // descent ends. refineLogScale() runs it; public so tests can start it anywhere.
    void descend(double &a, double &fc, double h0);

    // The trial limit of the descent; kMaxDescentTrials unless a test lowers it.
    void setMaxDescentTrials(qint64 trials) { maxDescentTrials_ = trials; }
    qint64 maxDescentTrials() const { return maxDescentTrials_; }

    const cDescentStats &lastDescent() const { return descent_; }
    int lastBoundHalvings() const { return boundHalvings_; }

protected:
    void estimateLinear() override;
    void refineLogScale() override;

private:
    BandSum ownSum() const;
    cDescentLimits limits() const;

    cDescentStats descent_;
    int boundHalvings_ = 0;
    qint64 maxDescentTrials_ = kMaxDescentTrials;
};

// "1-Tima; 2-Log Scale; +Weight": each residual divided by the point's dY; only the sum
// of squares differs (the direction of the descent still comes from the unweighted
// gradient).
//
// A point whose dY is 0 is weighted as if its dY were the smallest non-zero
// |dY| of the table (cFitPoints::zeroDyStandIn); when every dY is 0 all points are
// weighted equally (by 1), which gives exactly the unweighted result.
class cIfBandRegressWeightCalculation : public cIfBandRegressCalculation
{
public:
    cIfBandRegressWeightCalculation() = default;

    FitMethod method() const override { return FitMethod::Weighted; }
    double sumOfSquares(double a, double fc) const override;
};

#endif
