/*
 * Joins the plot widget to the window: it hands the table's model to PointPlot, adds the context
 * menu, and passes redraws and view changes on. showFit remembers in drawn which curve is on the
 * plot, so that a change of the current flag alone does not set the curve again. Export and copy
 * take the plot as it stands; a successful export is announced by a signal, a failed one by a
 * message box.
 */
#include "app/plotpanel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>

#include "app/folders.h"
#include "fit/bandregresscalculation.h"
#include "plot/plotexport.h"
#include "plot/pointplot.h"
#include "ui_mainwindow.h"

namespace {

// "PNG image (*.png)" -> "png"
QString filterSuffix(const QString &filter)
{
    // Takes the first pattern in the filter; a filter without one, or an empty filter, gives an
    // empty string.
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("\\*\\.(\\w+)")).match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

// Compares exactly, without a tolerance, since the question is whether it is the same fit and not
// a similar one. A NaN differs even from itself, so a fit holding one is drawn anew at each call.
bool sameCurve(const FitResult &a, const FitResult &b)
{
    return a.a == b.a && a.fc == b.fc && a.fb == b.fb && a.ft == b.ft;
}

} // namespace

PlotPanel::PlotPanel(Ui::MainWindow *ui, const PointTableModel *model, Folders *folders, QWidget *window)
    : QObject(window),
      ui(ui),
      folders(folders),
      window(window),
      pointPlot(new PointPlot(ui->wPlot))
{
    // The plot reads the table's columns where they are, and takes in each change.
    pointPlot->showTable(model);

    // The context menu. The X axis is in Hz, as the table's X always is.
    plotMenu = new QMenu(ui->wPlot);
    plotMenu->setObjectName(QStringLiteral("plotMenu"));
    QAction *reset = plotMenu->addAction(tr("Reset zoom"));
    reset->setObjectName(QStringLiteral("actionResetZoom"));
    connect(reset, &QAction::triggered, pointPlot, &PointPlot::showDataRanges);
    plotMenu->addSeparator();
    QAction *exportAction = plotMenu->addAction(tr("Export Plot\u2026"));
    exportAction->setObjectName(QStringLiteral("actionPlotMenuExport"));
    // The menu entries trigger the window's own actions, so both ways in run the same code.
    connect(exportAction, &QAction::triggered, ui->actionExportPlot, &QAction::trigger);
    QAction *copy = plotMenu->addAction(tr("Copy Plot"));
    copy->setObjectName(QStringLiteral("actionPlotMenuCopy"));
    connect(copy, &QAction::triggered, ui->actionCopyPlot, &QAction::trigger);
    ui->wPlot->setContextMenuPolicy(Qt::CustomContextMenu);
    // The signal gives the position in the widget's coordinates, while popup() wants screen
    // coordinates.
    connect(ui->wPlot, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { plotMenu->popup(this->ui->wPlot->mapToGlobal(pos)); });
}

void PlotPanel::redraw()
{
    pointPlot->redraw();
}

void PlotPanel::showDataRanges()
{
    pointPlot->showDataRanges();
}

void PlotPanel::followPoints()
{
    pointPlot->followPoints();
}

void PlotPanel::showFit(const std::optional<FitResult> &fit, bool current)
{
    // Held until the function returns, so it spans the curve, its marks and the fading.
    const PointPlot::ReplotOnce once(pointPlot);
    if (!fit) {
        if (drawn)
            pointPlot->clearFit();
        drawn.reset();
        return;
    }
    // Going out of date and back fades the curve; only a new fit draws it anew (its
    // residuals cost a pass over every point).
    if (!drawn || !sameCurve(*drawn, *fit)) {
        // Copied out so that the lambda holds plain values; a reference to fit could dangle once
        // this call is over.
        const double a = fit->a;
        const double fc = fit->fc;
        pointPlot->setFit([a, fc](double x) { return cIfBandRegressCalculation::bandLevel(x, a, fc); });
        pointPlot->setFitMark(fc, fit->fb, fit->ft);
        drawn = fit;
    }
    if (pointPlot->fitCurrent() != current)
        pointPlot->setFitCurrent(current);
}

void PlotPanel::exportPlot(const QString &heading)
{
    QString filter;
    QString fileName = QFileDialog::getSaveFileName(
        window, tr("Export Plot..."), folders->dialogPath(Folders::Export, QStringLiteral("plot.png")),
        tr("PNG image (*.png);;PDF document (*.pdf);;Svg image (*.svg)"), &filter);
    // An empty name means the dialog was cancelled.
    if (fileName.isEmpty())
        return;
    // A name typed without its type gets the one the chosen filter names.
    const QString suffix = filterSuffix(filter);
    // "plot" with the PDF filter becomes "plot.pdf". A name that already has a suffix is left
    // alone, even when it differs from the filter: "plot.svg" stays so under PNG.
    if (QFileInfo(fileName).suffix().isEmpty() && !suffix.isEmpty())
        fileName += QLatin1Char('.') + suffix;
    // Remembered before the export is tried, so the folder is kept even if writing fails.
    folders->remember(Folders::Export, fileName);
    QString error;
    // The leading :: picks the free function; without it the name would find this method.
    if (!::exportPlot(ui->wPlot, fileName, ui->wPlot->size(), &error, heading)) {
        QMessageBox::warning(window, tr("Export Plot"),
                             tr("Could not export the plot to %1:\n%2")
                                 .arg(QDir::toNativeSeparators(fileName), error));
        return;
    }
    emit exported(tr("Plot exported to %1").arg(QDir::toNativeSeparators(fileName)));
}

void PlotPanel::setRelative(bool relative)
{
    // Only the axis label changes here, not the points, and the replot is what makes it visible.
    ui->wPlot->yAxis->setLabel(relative ? tr("Level relative to reference (dB)") : tr("Level (dB)"));
    ui->wPlot->replot();
}

void PlotPanel::copyPlot()
{
    QApplication::clipboard()->setPixmap(ui->wPlot->toPixmap());
}
