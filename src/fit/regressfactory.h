#ifndef KESTRAME_REGRESSFACTORY_H
#define KESTRAME_REGRESSFACTORY_H

#include <functional>
#include <memory>

#include "fit/fitmethod.h"

class cAbstractRegressCalculation;

// The fit class for each method:
//   Unweighted -> cIfBandRegressCalculation
//   Weighted   -> cIfBandRegressWeightCalculation
//   Lm         -> cIfBandLmCalculation
//   LmWeighted -> cIfBandLmWeightCalculation
std::unique_ptr<cAbstractRegressCalculation> createRegressCalculation(FitMethod method);

// What makes the fit object for a method: createRegressCalculation, or whatever the
// runner's caller was given instead (a test's fit that never ends, or throws).
using cRegressCalculationFactory = std::function<std::unique_ptr<cAbstractRegressCalculation>(FitMethod)>;

#endif
