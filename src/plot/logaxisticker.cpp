#include "plot/logaxisticker.h"

#include <cmath>

#include "data/frequencytext.h"

namespace {

// 10^n exactly while it is representable (n <= 22), so that m * 10^e below is the
// double nearest to the decimal number and its label prints it short.
double powerOfTen(int n)
{
    double p = 1.0;
    for (int i = 0; i < n; ++i)
        p *= 10.0;
    return p;
}

double decimalValue(double mantissa, int exponent)
{
    return exponent >= 0 ? mantissa * powerOfTen(exponent) : mantissa / powerOfTen(-exponent);
}

// One way of placing ticks: either mantissas within each `decadeStep`-th decade, or
// multiples of mantissa * 10^exponent (linear steps).
struct TickPlan
{
    bool linear = false;
    QVector<double> mantissas; // log plans
    int decadeStep = 1;        // log plans
    double stepMantissa = 1.0; // linear plans
    int stepExponent = 0;      // linear plans
};

bool inRange(const QCPRange &range, double v) { return v >= range.lower && v <= range.upper; }

QVector<double> planTicks(const TickPlan &plan, const QCPRange &range)
{
    QVector<double> ticks;
    if (plan.linear) {
        const double step = decimalValue(plan.stepMantissa, plan.stepExponent);
        const double first = std::ceil(range.lower / step);
        const double last = std::floor(range.upper / step);
        for (double i = first; i <= last; ++i) {
            const double v = decimalValue(i * plan.stepMantissa, plan.stepExponent);
            if (inRange(range, v))
                ticks.append(v);
        }
        return ticks;
    }
    const int firstDecade = int(std::floor(std::log10(range.lower)));
    const int lastDecade = int(std::floor(std::log10(range.upper)));
    for (int e = firstDecade; e <= lastDecade; ++e) {
        // Multi-decade steps keep to decades that are multiples of the step: 1e0, 1e3, 1e6...
        if (((e % plan.decadeStep) + plan.decadeStep) % plan.decadeStep != 0)
            continue;
        for (double m : plan.mantissas) {
            const double v = decimalValue(m, e);
            if (inRange(range, v))
                ticks.append(v);
        }
    }
    return ticks;
}

QVector<double> planSubTicks(const TickPlan &plan, const QCPRange &range, const QVector<double> &ticks)
{
    QVector<double> sub;
    if (plan.linear) {
        const double parts = plan.stepMantissa == 2.0 ? 4.0 : 5.0;
        const double step = decimalValue(plan.stepMantissa, plan.stepExponent) / parts;
        for (double i = std::ceil(range.lower / step); i * step <= range.upper; ++i)
            if (!ticks.contains(i * step))
                sub.append(i * step);
        return sub;
    }
    // Every 1..9 mantissa under 1-2-5 or single decades; the skipped decades otherwise.
    const int firstDecade = int(std::floor(std::log10(range.lower)));
    const int lastDecade = int(std::floor(std::log10(range.upper)));
    for (int e = firstDecade; e <= lastDecade; ++e) {
        for (int m = 1; m <= (plan.decadeStep == 1 ? 9 : 1); ++m) {
            const double v = decimalValue(m, e);
            if (inRange(range, v) && !ticks.contains(v))
                sub.append(v);
        }
    }
    return sub;
}

// Densest first.
QVector<TickPlan> candidatePlans(const QCPRange &range)
{
    QVector<TickPlan> plans;
    const double decades = std::log10(range.upper / range.lower);
    if (decades < 1.0) {
        const int top = int(std::floor(std::log10(range.upper - range.lower)));
        for (int e = top - 2; e <= top; ++e)
            for (double m : {1.0, 2.0, 5.0}) {
                TickPlan plan;
                plan.linear = true;
                plan.stepMantissa = m;
                plan.stepExponent = e;
                plans.append(plan);
            }
    }
    TickPlan oneTwoFive;
    oneTwoFive.mantissas = {1.0, 2.0, 5.0};
    plans.append(oneTwoFive);
    for (int step : {1, 2, 3, 5, 10, 20, 50, 100}) {
        TickPlan decadesPlan;
        decadesPlan.mantissas = {1.0};
        decadesPlan.decadeStep = step;
        plans.append(decadesPlan);
    }
    return plans;
}

bool labelsFit(const QCPRange &range, double axisLength, const QFontMetricsF &metrics,
               const QVector<double> &ticks, const QVector<QString> &labels)
{
    const double gap = metrics.horizontalAdvance(QLatin1Char('0'));
    for (int i = 1; i < ticks.size(); ++i) {
        const double distance = logAxisPosition(range, axisLength, ticks[i])
                                - logAxisPosition(range, axisLength, ticks[i - 1]);
        const double needed = 0.5 * (metrics.horizontalAdvance(labels[i - 1])
                                     + metrics.horizontalAdvance(labels[i]))
                              + gap;
        if (distance < needed)
            return false;
    }
    return true;
}

} // namespace

double logAxisPosition(const QCPRange &range, double axisLength, double value)
{
    return axisLength * std::log10(value / range.lower) / std::log10(range.upper / range.lower);
}

QString tickLabel(double value, double unitHz)
{
    return frequencyText(value * unitHz, 10);
}

LogAxisTicks chooseLogTicks(const QCPRange &range, double axisLength, const QFontMetricsF &metrics,
                            double unitHz)
{
    LogAxisTicks result;
    if (!(range.lower > 0.0) || !std::isfinite(range.upper) || !(range.upper > range.lower))
        return result;
    const QVector<TickPlan> plans = candidatePlans(range);
    for (int i = 0; i < plans.size(); ++i) {
        const QVector<double> ticks = planTicks(plans[i], range);
        QVector<QString> labels;
        labels.reserve(ticks.size());
        for (double v : ticks)
            labels.append(tickLabel(v, unitHz));
        // The sparsest plan is taken whatever it gives: a range inside a decade
        // with too little room shows one label, or none.
        if (i + 1 == plans.size() || labelsFit(range, axisLength, metrics, ticks, labels)) {
            result.ticks = ticks;
            result.labels = labels;
            result.subTicks = planSubTicks(plans[i], range, ticks);
            break;
        }
    }
    return result;
}

qLogAxisTicker::qLogAxisTicker(QCPAxis *axis)
    : axis_(axis)
{
}

double qLogAxisTicker::axisLength() const
{
    if (!axis_)
        return 0.0;
    QCPAxisRect *rect = axis_->axisRect();
    const double length = axis_->orientation() == Qt::Horizontal ? rect->width() : rect->height();
    // Ticks are made before the layout of a replot: a new viewport (a resize, an export
    // at another size) shows here as a change of the plot's size since the last layout.
    QCustomPlot *plot = axis_->parentPlot();
    const QRect before = plot->plotLayout()->outerRect();
    const QRect now = plot->viewport();
    const double change = axis_->orientation() == Qt::Horizontal ? now.width() - before.width()
                                                                 : now.height() - before.height();
    return qMax(0.0, length + change);
}

void qLogAxisTicker::generate(const QCPRange &range, const QLocale &, QChar, int, QVector<double> &ticks,
                              QVector<double> *subTicks, QVector<QString> *tickLabels)
{
    const QFont font = axis_ ? axis_->tickLabelFont() : QFont();
    const LogAxisTicks chosen = chooseLogTicks(range, axisLength(), QFontMetricsF(font), unitHz_);
    ticks = chosen.ticks;
    if (subTicks)
        *subTicks = chosen.subTicks;
    if (tickLabels)
        *tickLabels = chosen.labels;
}
