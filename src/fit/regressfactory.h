#ifndef KESTRAME_REGRESSFACTORY_H
#define KESTRAME_REGRESSFACTORY_H

#include <functional>

class cAbstractRegressCalculation;

// The fit class for each index of cbCalculationType:
//   0 "1-Time; 2-Log Scale"          -> cIfBandRegressCalculation
//   1 "1-Tima; 2-Log Scale; +Weight" -> cIfBandRegressWeightCalculation
//   2 "LM; Log Scale"                -> cIfBandLmCalculation
//   3 "LM; Log Scale; +Weight"       -> cIfBandLmWeightCalculation
// A new method is one more entry in the table in regressfactory.cpp.

// Builds a new object for the index (owned by the caller), or returns null for an
// index that selects no method (Calculate then does nothing).
cAbstractRegressCalculation *createRegressCalculation(int methodIndex);

// Test hook: makes createRegressCalculation(methodIndex) use the given factory
// instead of the table; an empty function removes the replacement. GUI thread only.
using cRegressCalculationFactory = std::function<cAbstractRegressCalculation *()>;
void replaceRegressCalculationFactory(int methodIndex, cRegressCalculationFactory factory);

#endif
