#include "fit/regresscalculation.h"

#include "fit/banddescent.h"

#include <utility>

cAbstractRegressCalculation::cAbstractRegressCalculation()
    : precision(kDescentPrecision), cancelRequested_(false), cancelled_(false)
{
}

cAbstractRegressCalculation::~cAbstractRegressCalculation() = default;

void cAbstractRegressCalculation::setPoints(cFitPoints points)
{
    points_ = std::move(points);
    points_.prepare();
}

QVector<double> cAbstractRegressCalculation::parameters() const { return parameters_; }

void cAbstractRegressCalculation::setParameters(const QVector<double> &values)
{
    parameters_ = values;
}

FitResult cAbstractRegressCalculation::result() const
{
    return FitResult::fromParameters(method(), points_.size(), parameters_);
}

void cAbstractRegressCalculation::calculate()
{
    cancelled_ = false;
    estimateLinear();
    if (cancelled_)
        return;
    if (isCancelRequested()) {
        markCancelled();
        return;
    }
    refineLogScale();
}

void cAbstractRegressCalculation::requestCancel()
{
    cancelRequested_.store(true, std::memory_order_relaxed);
}

bool cAbstractRegressCalculation::isCancelRequested() const
{
    return cancelRequested_.load(std::memory_order_relaxed);
}

bool cAbstractRegressCalculation::wasCancelled() const { return cancelled_; }

void cAbstractRegressCalculation::markCancelled() { cancelled_ = true; }
