#ifndef KESTRAME_LOGAXISTICKER_H
#define KESTRAME_LOGAXISTICKER_H

#include <QFontMetricsF>
#include <QPointer>
#include <QString>
#include <QVector>

#include <qcustomplot.h>

// Ticks for a logarithmic frequency axis, labelled as the point table writes numbers
// (numberText: 1e+06, 2.5e+07, 500).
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
// that is not positive and finite gets no ticks.
LogAxisTicks chooseLogTicks(const QCPRange &range, double axisLength, const QFontMetricsF &metrics);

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

    void generate(const QCPRange &range, const QLocale &locale, QChar formatChar, int precision,
                  QVector<double> &ticks, QVector<double> *subTicks,
                  QVector<QString> *tickLabels) override;

private:
    double axisLength() const;

    QPointer<QCPAxis> axis_;
};

#endif
