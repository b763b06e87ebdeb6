#include "fit/regressfactory.h"

#include "fit/bandlmcalculation.h"
#include "fit/regresscalculation.h"

#include <exception>
#include <map>

namespace {

std::map<FitMethod, cRegressCalculationFactory> &replacements()
{
    static std::map<FitMethod, cRegressCalculationFactory> map;
    return map;
}

} // namespace

std::unique_ptr<cAbstractRegressCalculation> createRegressCalculation(FitMethod method)
{
    const auto it = replacements().find(method);
    if (it != replacements().end())
        return it->second();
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

FitResult fitBand(FitMethod method, const cFitPoints &points)
{
    std::unique_ptr<cAbstractRegressCalculation> calc = createRegressCalculation(method);
    calc->setPoints(points);
    try {
        calc->calculate();
    } catch (const std::exception &e) {
        FitResult failed;
        failed.method = method;
        failed.points = points.size();
        failed.ok = false;
        failed.failure = QString::fromLocal8Bit(e.what());
        return failed;
    }
    return calc->result();
}

void replaceRegressCalculationFactory(FitMethod method, cRegressCalculationFactory factory)
{
    if (factory)
        replacements()[method] = std::move(factory);
    else
        replacements().erase(method);
}
