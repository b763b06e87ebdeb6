#ifndef KESTRAME_BANDLMCALCULATION_H
#define KESTRAME_BANDLMCALCULATION_H

#include <QString>

#include "fit/bandlmfit.h"
#include "fit/regresscalculation.h"

// What the Levenberg-Marquardt methods keep beside parameters(): the fit's standard
// errors, RMS and, when it failed, the reason; result() passes them on.
class cBandLmOutcome
{
public:
    virtual ~cBandLmOutcome() = default;

    // The last fit; lmResult().ok is false before the first one.
    const cBandLmResult &lmResult() const { return result_; }

protected:
    // Adds the standard errors and the RMS to a result, or marks it failed.
    void addTo(FitResult &result) const;

    // The second stage for both methods: fits from the first estimate held in
    // calc's parameters(), then finds Fb in [Fc/100, Fc] and Ft in [Fc, 2 Fc], where
    // calc's own sum of squares (weighted for the weighted class), with A held,
    // reaches twice its minimum: Halley's method on log10 f (Brent's where it cannot
    // go on), to 1e-12 relative, the lower end of the final bracket. Stores [A, Fc, Fb, Ft]; a failed fit stores
    // four nan. Polls the cancel request before every iteration of either search.
    // Returns false when the fit was cancelled (parameters() then stay as they were).
    bool refineWithLm(cIfBandRegressCalculation &calc, bool weighted);

    // The first stage for both methods: the linearised first estimate, in SIMD.
    static void estimateQuickly(cIfBandRegressCalculation &calc);

private:
    cBandLmResult result_;
};

// "LM; Log Scale": the IF band model fitted unweighted by Levenberg-Marquardt.
class cIfBandLmCalculation : public cIfBandRegressCalculation, public cBandLmOutcome
{
public:
    cIfBandLmCalculation() = default;

    FitMethod method() const override { return FitMethod::Lm; }
    FitResult result() const override;

protected:
    void estimateLinear() override;
    void refineLogScale() override;
};

// "LM; Log Scale; +Weight": the same, each residual divided by the point's dY (a dY of
// 0 counting as the smallest non-zero |dY|; all 0 is unweighted). Fb and Ft are
// bracketed on the weighted sum.
class cIfBandLmWeightCalculation : public cIfBandRegressWeightCalculation, public cBandLmOutcome
{
public:
    cIfBandLmWeightCalculation() = default;

    FitMethod method() const override { return FitMethod::LmWeighted; }
    FitResult result() const override;

protected:
    void estimateLinear() override;
    void refineLogScale() override;
};

#endif
