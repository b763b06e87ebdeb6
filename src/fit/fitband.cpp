#include "fit/fitband.h"

#include "fit/banddescent.h"
#include "fit/bandlmmethod.h"

#include <exception>

namespace {

FitResult fitBandOrThrow(FitMethod method, const cFitPoints &points)
{
    const bool weighted = method == FitMethod::Weighted || method == FitMethod::LmWeighted;
    switch (method) {
    case FitMethod::Unweighted:
    case FitMethod::Weighted: {
        const cDescentRefinement r = fitBandByDescent(points, weighted);
        return FitResult::fromParameters(method, points.size(), {r.a, r.fc, r.fb, r.ft});
    }
    case FitMethod::Lm:
    case FitMethod::LmWeighted: {
        const cBandLmRefinement r = fitBandByLm(points, weighted);
        FitResult result = FitResult::fromParameters(method, points.size(), r.parameters());
        addLmOutcome(result, r.lm);
        return result;
    }
    }
    return FitResult::fromParameters(method, points.size(), {});
}

} // namespace

FitResult fitBand(FitMethod method, const cFitPoints &points)
{
    cFitPoints snapshot = points;
    snapshot.prepare();
    try {
        return fitBandOrThrow(method, snapshot);
    } catch (const std::exception &e) {
        FitResult failed;
        failed.method = method;
        failed.points = points.size();
        failed.ok = false;
        failed.failure = QString::fromLocal8Bit(e.what());
        return failed;
    }
}
