#ifndef KESTRAME_LOGAXISTICKER_H
#define KESTRAME_LOGAXISTICKER_H

#include <QFontMetricsF>
#include <QPointer>
#include <QString>
#include <QVector>

#include <qcustomplot.h>

// Ticks for a logarithmic frequency axis, each label a frequency with its own SI
// prefix ("100 kHz", "1 MHz", "10 MHz"), whatever unit the axis values are in.
struct LogAxisTicks
{
    QVector<double> ticks;    // ascending, inside the range
    QVector<double> subTicks; // unlabelled, between the ticks
    QVector<QString> labels;  // one per tick
};

// The densest tick set whose labels, measured with `metrics` on an axis `axisLength`
// pixels long, keep at least a digit's width apart: 1-2-5 in every decade, then
// every decade, then every 2nd, 3rd, 5th, 10th... decade. A range narrower than a
// decade gets evenly stepped 1-2-5 values instead, which read better there. A range
// that is not positive and finite gets no ticks. unitHz is what 1 on the axis is
// in Hz: with the axis in MHz (1e6), the tick at 0.1 reads "100 kHz".
LogAxisTicks chooseLogTicks(const QCPRange &range, double axisLength, const QFontMetricsF &metrics,
                            double unitHz = 1.0);

// A tick's label: the frequency value * unitHz, to ten significant digits so that
// the rounding of the product never shows.
QString tickLabel(double value, double unitHz);

// Where the centre of a tick at `value` lies, in pixels from the axis start.
double logAxisPosition(const QCPRange &range, double axisLength, double value);

// QCustomPlot's own log ticker gives decades only and lets labels run into each other;
// this one asks chooseLogTicks with the axis's current length and tick label font.
// Axes that share one instance get the same ticks (the residual strip follows the
// main axis this way).
class qLogAxisTicker : public QCPAxisTicker
{
public:
    explicit qLogAxisTicker(QCPAxis *axis);

    // What 1 on the axis is in Hz (1 by default).
    void setUnitHz(double unitHz) { unitHz_ = unitHz; }
    double unitHz() const { return unitHz_; }

    void generate(const QCPRange &range, const QLocale &locale, QChar formatChar, int precision,
                  QVector<double> &ticks, QVector<double> *subTicks,
                  QVector<QString> *tickLabels) override;

private:
    double axisLength() const;

    QPointer<QCPAxis> axis_;
    double unitHz_ = 1.0;
};

#endif
