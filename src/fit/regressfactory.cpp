#include "fit/regressfactory.h"

#include "fit/bandlmcalculation.h"
#include "fit/regresscalculation.h"

#include <map>

namespace {

using Factory = cAbstractRegressCalculation *(*)();

// Index of cbCalculationType -> class built.
const Factory kMethods[] = {
    []() -> cAbstractRegressCalculation * { return new cIfBandRegressCalculation; },
    []() -> cAbstractRegressCalculation * { return new cIfBandRegressWeightCalculation; },
    []() -> cAbstractRegressCalculation * { return new cIfBandLmCalculation; },
    []() -> cAbstractRegressCalculation * { return new cIfBandLmWeightCalculation; },
};

std::map<int, cRegressCalculationFactory> &replacements()
{
    static std::map<int, cRegressCalculationFactory> map;
    return map;
}

} // namespace

cAbstractRegressCalculation *createRegressCalculation(int methodIndex)
{
    const auto it = replacements().find(methodIndex);
    if (it != replacements().end())
        return it->second();
    const int count = int(sizeof(kMethods) / sizeof(kMethods[0]));
    if (methodIndex < 0 || methodIndex >= count)
        return nullptr;
    return kMethods[methodIndex]();
}

void replaceRegressCalculationFactory(int methodIndex, cRegressCalculationFactory factory)
{
    if (factory)
        replacements()[methodIndex] = std::move(factory);
    else
        replacements().erase(methodIndex);
}
