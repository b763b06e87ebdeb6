// The plot's context menu and the X unit it sets: what the table's X holds, Hz
// when an analyser measured it, another unit where a typed or loaded table says
// so. The table and its file never change with it; only the labels follow.
#include "app/mainwindow.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

#include "plot/pointplot.h"
#include "ui_mainwindow.h"

namespace {

struct XUnit
{
    const char *name;
    double hz;
};

const XUnit kXUnits[] = {{"Hz", 1.0}, {"kHz", 1e3}, {"MHz", 1e6}, {"GHz", 1e9}};

} // namespace

void MainWindow::setupPlotMenu()
{
    plotMenu = new QMenu(ui->wPlot);
    plotMenu->setObjectName(QStringLiteral("plotMenu"));
    QMenu *units = plotMenu->addMenu(tr("X unit"));
    auto *group = new QActionGroup(units);
    for (const XUnit &unit : kXUnits) {
        QAction *action = units->addAction(QLatin1String(unit.name));
        action->setObjectName(QStringLiteral("actionXUnit") + QLatin1String(unit.name));
        action->setCheckable(true);
        action->setChecked(unit.hz == 1.0);
        action->setData(QLatin1String(unit.name));
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, name = QLatin1String(unit.name)] { setXUnit(name); });
    }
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

bool MainWindow::setXUnit(const QString &name)
{
    for (const XUnit &unit : kXUnits) {
        if (name != QLatin1String(unit.name))
            continue;
        xUnitHz = unit.hz;
        xUnitName = name;
        for (QAction *action : plotMenu->findChildren<QAction *>())
            if (action->isCheckable() && action->data().toString() == name)
                action->setChecked(true);
        pointPlot->setXUnitHz(unit.hz);
        showResults(); // the frequencies in the results carry the unit
        return true;
    }
    return false;
}
