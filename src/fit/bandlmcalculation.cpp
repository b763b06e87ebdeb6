#include "fit/bandlmcalculation.h"

#include <limits>

QString cBandLmOutcome::statusMessage(const QVector<double> &parameters) const
{
    if (!result_.ok)
        return QStringLiteral("Fit failed: %1").arg(result_.error);
    return QString::fromUtf8("Parameters A = %1 ± %2; Fc = %3 ± %4; Fb = %5; Ft = %6; RMS = %7 dB")
        .arg(parameters.value(0))
        .arg(result_.aError)
        .arg(parameters.value(1))
        .arg(result_.fcError)
        .arg(parameters.value(2))
        .arg(parameters.value(3))
        .arg(result_.rms);
}

bool cBandLmOutcome::refineWithLm(cIfBandRegressCalculation &calc, bool weighted)
{
    const cFitPoints &p = calc.points();
    const QVector<double> start = calc.parameters();
    result_ = fitBandLm(p.x.constData(), p.y.constData(), weighted ? p.dy.constData() : nullptr,
                        p.size(), start.value(0), start.value(1),
                        [&calc] { return calc.isCancelRequested(); });
    if (!result_.ok && calc.isCancelRequested())
        return false;
    if (!result_.ok) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        calc.setParameters(QVector<double>{nan, nan, nan, nan});
        return true;
    }
    const double a = result_.a;
    const double fc = result_.fc;
    const double sMin = calc.sumOfSquares(a, fc);
    const double fb = calc.boundFrequency(sMin, a, 0.01 * fc, fc);
    if (calc.isCancelRequested())
        return false;
    const double ft = calc.boundFrequency(sMin, a, fc, 2 * fc);
    if (calc.isCancelRequested())
        return false;
    calc.setParameters(QVector<double>{a, fc, fb, ft});
    return true;
}

void cIfBandLmCalculation::refineLogScale()
{
    if (!refineWithLm(*this, false))
        markCancelled();
}

void cIfBandLmWeightCalculation::refineLogScale()
{
    if (!refineWithLm(*this, true))
        markCancelled();
}
