#include "app/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include "app/pointcommands.h"
#include <QStatusBar>
#include <QTableWidget>
#include <QUndoStack>

#include "fit/fitresulttext.h"
#include "fit/bandregresscalculation.h"
#include "plot/plotdata.h"
#include "plot/pointplot.h"
#include "ui_mainwindow.h"

namespace {
QString outOfDateMessage()
{
    return MainWindow::tr("Out of date: the table changed after this fit (Calculate again)");
}
} // namespace

void MainWindow::setupPlot()
{
    pointPlot = new PointPlot(ui->wPlot);
    // The plot reads the table's columns where they are, and takes in each change.
    pointPlot->showTable(dataModel);
    setupPlotMenu();
}

void MainWindow::updateGraph()
{
    pointPlot->showDataRanges();
}

bool MainWindow::tableIsFitted() const
{
    // Another step than the fit's is another table; back at its step, the table may
    // still differ (an undo and a new step), which only the numbers tell.
    return undoStack->index() == fitStep && samePoints(dataModel->points(), fitTable);
}

void MainWindow::tableChanged()
{
    const PointPlot::ReplotOnce once(pointPlot);
    if (fit) {
        if (dataModel->rowCount() == 0)
            removeFit();
        else if (tableIsFitted() != fitCurrent)
            setFitCurrent(!fitCurrent);
    }
    pointPlot->redraw();
}

void MainWindow::setFitCurrent(bool current)
{
    fitCurrent = current;
    pointPlot->setFitCurrent(current);
    showResults();
    const auto followed = [&](const QString &line) {
        if (!current && line.startsWith(QLatin1String("Parameters ")))
            return outOfDateMessage();
        if (current && line == outOfDateMessage())
            return fit->statusMessage();
        return line;
    };
    // A hint covering the line for a few seconds gives back the line as it now stands.
    if (hintShown) {
        messageUnderHint = followed(messageUnderHint);
        return;
    }
    const QString shown = ui->statusBar->currentMessage();
    const QString now = followed(shown);
    if (now != shown)
        ui->statusBar->showMessage(now, 0);
}

// The last point gone, the fit has nothing left to belong to.
void MainWindow::removeFit()
{
    const auto ofTheFit = [this](const QString &line) {
        return line == outOfDateMessage() || (fit && line == fit->statusMessage());
    };
    if (hintShown && ofTheFit(messageUnderHint))
        messageUnderHint.clear();
    else if (!hintShown && ofTheFit(ui->statusBar->currentMessage()))
        ui->statusBar->clearMessage();
    fit.reset();
    fitTable = TablePoints();
    fitStep = -1;
    fitCurrent = true;
    pointPlot->clearFit();
    resultRows.clear();
    showResults();
}

QString MainWindow::plotTitle() const
{
    const QString file = QFileInfo(windowFilePath()).fileName();
    QString title = file.isEmpty() ? tr("Unsaved measurement") : file;
    if (fit && fitCurrent && !resultRows.isEmpty())
        title += QLatin1Char('\n') + resultRows.first().value + QStringLiteral(": ") + fitSummary(*fit);
    return title;
}

void MainWindow::showFit()
{
    const PointPlot::ReplotOnce once(pointPlot);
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
