#ifndef KESTRAME_BANDLMCALCULATION_H
#define KESTRAME_BANDLMCALCULATION_H

#include "fit/bandlmsolver.h"
#include "fit/regresscalculation.h"

// "LM; Log Scale": the IF band model fitted unweighted by Levenberg-Marquardt, with
// standard errors (bandlmmethod.h). Beside parameters() the class keeps the solver's
// outcome: the standard errors, the RMS and, when it failed, the reason; result()
// passes them on. A failed fit stores four nan.
class cIfBandLmCalculation : public cAbstractRegressCalculation
{
public:
    cIfBandLmCalculation() = default;

    FitMethod method() const override { return FitMethod::Lm; }
    FitResult result() const override;

    // The last fit; lmResult().ok is false before the first one.
    const cBandLmResult &lmResult() const { return lm_; }

protected:
    // For the weighted class: each residual divided by the point's dY.
    explicit cIfBandLmCalculation(bool weighted) : weighted_(weighted) {}

    void estimateLinear() override;
    void refineLogScale() override;

private:
    const bool weighted_ = false;
    cBandLmResult lm_;
};

// "LM; Log Scale; +Weight": the same, each residual divided by the point's dY (a dY of
// 0 counting as the smallest non-zero |dY|; all 0 is unweighted). Fb and Ft are
// bracketed on the weighted sum.
class cIfBandLmWeightCalculation : public cIfBandLmCalculation
{
public:
    cIfBandLmWeightCalculation() : cIfBandLmCalculation(true) {}

    FitMethod method() const override { return FitMethod::LmWeighted; }
};

#endif
