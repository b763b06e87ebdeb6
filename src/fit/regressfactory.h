#ifndef KESTRAME_REGRESSFACTORY_H
#define KESTRAME_REGRESSFACTORY_H

#include <functional>
#include <memory>

#include "fit/fitmethod.h"
#include "fit/fitpoints.h"
#include "fit/fitresult.h"

class cAbstractRegressCalculation;

// The fit class for each method:
//   Unweighted -> cIfBandRegressCalculation
//   Weighted   -> cIfBandRegressWeightCalculation
//   Lm         -> cIfBandLmCalculation
//   LmWeighted -> cIfBandLmWeightCalculation
std::unique_ptr<cAbstractRegressCalculation> createRegressCalculation(FitMethod method);

// Fits the points by the method on the calling thread. A fit that throws gives a
// result that is not ok, with what the exception said.
FitResult fitBand(FitMethod method, const cFitPoints &points);

// Test hook: makes createRegressCalculation(method) use the given factory instead of
// the table; an empty function removes the replacement. GUI thread only.
using cRegressCalculationFactory = std::function<std::unique_ptr<cAbstractRegressCalculation>()>;
void replaceRegressCalculationFactory(FitMethod method, cRegressCalculationFactory factory);

#endif
