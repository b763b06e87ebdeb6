// The plot's context menu. The X axis is in Hz, as the table's X always is.
#include "app/mainwindow.h"

#include <QAction>
#include <QMenu>

#include "plot/pointplot.h"
#include "ui_mainwindow.h"

void MainWindow::setupPlotMenu()
{
    plotMenu = new QMenu(ui->wPlot);
    plotMenu->setObjectName(QStringLiteral("plotMenu"));
    QAction *reset = plotMenu->addAction(tr("Reset zoom"));
    reset->setObjectName(QStringLiteral("actionResetZoom"));
    connect(reset, &QAction::triggered, pointPlot, &PointPlot::showDataRanges);
    plotMenu->addSeparator();
    QAction *exportPlot = plotMenu->addAction(tr("Export Plot\u2026"));
    exportPlot->setObjectName(QStringLiteral("actionPlotMenuExport"));
    connect(exportPlot, &QAction::triggered, ui->actionExportPlot, &QAction::trigger);
    QAction *copy = plotMenu->addAction(tr("Copy Plot"));
    copy->setObjectName(QStringLiteral("actionPlotMenuCopy"));
    connect(copy, &QAction::triggered, ui->actionCopyPlot, &QAction::trigger);

    ui->wPlot->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->wPlot, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { plotMenu->popup(ui->wPlot->mapToGlobal(pos)); });
}
