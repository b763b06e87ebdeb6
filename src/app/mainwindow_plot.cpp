#include "app/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QStandardItemModel>
#include <QTableWidget>

#include "fit/fitresults.h"
#include "fit/regresscalculation.h"
#include "plot/plotdata.h"
#include "plot/pointplot.h"
#include "ui_mainwindow.h"

void MainWindow::setupPlot()
{
    pointPlot = new PointPlot(ui->wPlot);
    setupPlotMenu();
}

void MainWindow::updateGraph()
{
    pointPlot->setPoints(plotPoints(dataModel));
}

void MainWindow::showFit()
{
    const double a = fit->a;
    const double fc = fit->fc;
    pointPlot->setFit([a, fc](double x) { return cIfBandRegressCalculation::bandLevel(x, a, fc); });
    pointPlot->setFitMark(fc, fit->fb, fit->ft);

    resultRows = fitResultRows(*fit, ui->cbCalculationType->currentText());
    showResults();
}

void MainWindow::setupResults()
{
    setupFitMethods();
    // Ctrl+C while the table has the focus, and "Copy" in its context menu.
    auto *copy = new QAction(tr("Copy"), ui->twResults);
    copy->setObjectName(QStringLiteral("actionCopyResults"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, &MainWindow::copyResults);
    ui->twResults->addAction(copy);
    ui->twResults->setContextMenuPolicy(Qt::ActionsContextMenu);
}

// The selected cells as rows of TAB-separated text, in table order; cells left out of
// a rectangular selection stay empty.
void MainWindow::copyResults()
{
    const QList<QTableWidgetItem *> items = ui->twResults->selectedItems();
    if (items.isEmpty())
        return;
    int top = INT_MAX, bottom = -1, left = INT_MAX, right = -1;
    for (const QTableWidgetItem *item : items) {
        top = qMin(top, item->row());
        bottom = qMax(bottom, item->row());
        left = qMin(left, item->column());
        right = qMax(right, item->column());
    }
    QStringList lines;
    for (int row = top; row <= bottom; ++row) {
        QStringList cells;
        for (int column = left; column <= right; ++column) {
            const QTableWidgetItem *item = ui->twResults->item(row, column);
            cells << (item && item->isSelected() ? copiedText(item) : QString());
        }
        lines << cells.join(QLatin1Char('\t'));
    }
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

void MainWindow::on_actionCopyPlot_triggered()
{
    QApplication::clipboard()->setPixmap(ui->wPlot->toPixmap());
}
