#include "fit/bandlmcalculation.h"

#include "fit/bandestimate.h"
#include "fit/bandlmmethod.h"

void cIfBandLmCalculation::estimateLinear()
{
    const cFitPoints &p = points();
    const cBandStart start = estimateBandStartQuickly(p.x.constData(), p.y.constData(), p.size());
    setParameters(QVector<double>{start.a, start.fc});
}

void cIfBandLmCalculation::refineLogScale()
{
    const QVector<double> start = parameters();
    const cBandLmRefinement r = refineByLm(points(), weighted_, start.value(0), start.value(1),
                                           [this] { return isCancelRequested(); });
    lm_ = r.lm;
    if (r.cancelled) {
        markCancelled();
        return;
    }
    setParameters(r.parameters());
}

FitResult cIfBandLmCalculation::result() const
{
    FitResult r = cAbstractRegressCalculation::result();
    addLmOutcome(r, lm_);
    return r;
}
