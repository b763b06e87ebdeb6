#include "app/mainwindow.h"

#include <QStandardItemModel>

#include "plot/plotdata.h"
#include "plot/pointplot.h"
#include "ui_mainwindow.h"

void MainWindow::setupPlot()
{
    setupPointPlot(ui->wPlot);
}

void MainWindow::updateGraph()
{
    QCustomPlot *plot = ui->wPlot;
    QCPGraph *points = plot->graph(0);
    points->data()->clear();

    const PlotPoints data = plotPoints(dataModel);
    points->setData(data.keys, data.values, true);
    if (QCPErrorBars *bars = pointErrorBars(plot))
        bars->setData(data.errors);

    plot->rescaleAxes(false);
    plot->replot();
}
