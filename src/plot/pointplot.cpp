#include "plot/pointplot.h"

void setupPointPlot(QCustomPlot *plot)
{
    plot->xAxis->setScaleType(QCPAxis::stLogarithmic);
    // Decade ticks, as a logarithmic axis should read.
    plot->xAxis->setTicker(QSharedPointer<QCPAxisTickerLog>(new QCPAxisTickerLog));
    plot->clearGraphs();

    QCPGraph *points = plot->addGraph();
    points->setLineStyle(QCPGraph::lsNone);
    points->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDiamond, Qt::blue, Qt::white, 5));
    points->setPen(QPen(Qt::blue));

    // Error bars are a plottable of their own, matched to graph 0's points by index.
    auto *bars = new QCPErrorBars(plot->xAxis, plot->yAxis);
    bars->setDataPlottable(points);
    bars->setErrorType(QCPErrorBars::etValueError);
    bars->setPen(QPen(Qt::black));
    bars->setWhiskerWidth(6);
    bars->setSymbolGap(5);
    bars->removeFromLegend();

    QCPGraph *fit = plot->addGraph();
    fit->setPen(QPen(Qt::red));
}

QCPErrorBars *pointErrorBars(QCustomPlot *plot)
{
    if (plot->graphCount() == 0)
        return nullptr;
    for (int i = 0; i < plot->plottableCount(); ++i) {
        auto *bars = qobject_cast<QCPErrorBars *>(plot->plottable(i));
        if (bars && bars->dataPlottable() == plot->graph(0))
            return bars;
    }
    return nullptr;
}
