#include "fit/regressfactory.h"

#include "fit/bandlmcalculation.h"
#include "fit/bandregresscalculation.h"

std::unique_ptr<cAbstractRegressCalculation> createRegressCalculation(FitMethod method)
{
    switch (method) {
    case FitMethod::Unweighted:
        return std::make_unique<cIfBandRegressCalculation>();
    case FitMethod::Weighted:
        return std::make_unique<cIfBandRegressWeightCalculation>();
    case FitMethod::Lm:
        return std::make_unique<cIfBandLmCalculation>();
    case FitMethod::LmWeighted:
        return std::make_unique<cIfBandLmWeightCalculation>();
    }
    return nullptr;
}
