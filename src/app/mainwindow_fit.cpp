// The Calculate command.
#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "app/fitprogress.h"
#include "app/pointcommands.h"
#include "table/pointtable.h"
#include "fit/fitrunner.h"
#include "fit/regresscalculation.h"
#include "fit/regressfactory.h"

#include <QStatusBar>
#include <QUndoStack>

#include <memory>

void MainWindow::setupFitMethods()
{
    // The combo's texts stay the window's own; each row carries its method's name.
    const int rows = qMin(ui->cbCalculationType->count(), int(std::size(kFitMethods)));
    for (int row = 0; row < rows; ++row)
        ui->cbCalculationType->setItemData(row, fitMethodName(kFitMethods[row]));
}

// A sweep that ends while the user's fit still runs asks for Calculate from inside
// the progress dialog's event loop; that request waits for the running fit and then
// fits the whole table, so two fits never run at once.
void MainWindow::on_pbCalculate_clicked()
{
    if (fitRunning) {
        calculateAgain = true;
        return;
    }
    fitRunning = true;
    ui->pbCalculate->setEnabled(false);
    do {
        calculateAgain = false;
        calculateOnce();
    } while (calculateAgain);
    fitRunning = false;
    ui->pbCalculate->setEnabled(true);
}

// The fit runs on a worker thread over the table's points taken here, at the click,
// on the GUI thread, so the window does not freeze; after about half a second a modal
// progress dialog offers Cancel. The new result replaces `fit` only when the fit
// completed, so a cancelled fit leaves `fit`, graph 1 and the status bar as they were.
void MainWindow::calculateOnce()
{
    const std::optional<FitMethod> method = fitMethodFromName(ui->cbCalculationType->currentData().toString());
    if (!method)
        return;
    // The fit's class is the library's, unless whoever made the window gave another
    // factory as the property "fitFactory" (a test's fit that never ends, or throws).
    cRegressCalculationFactory factory = property("fitFactory").value<cRegressCalculationFactory>();
    if (!factory)
        factory = createRegressCalculation;
    std::unique_ptr<cAbstractRegressCalculation> calc = factory(*method);
    if (!calc)
        return;
    const TablePoints table = dataModel->points(); // the table as it is now
    const int step = undoStack->index();
    calc->setPoints(cFitPoints::fromColumns(table.x, table.y, table.dy));
    FitRunner runner(std::move(calc));
    FitProgressOptions progress;
    progress.dialogDelayMs = delays.fitDialogMs;
    waitWithProgress(runner, this, progress);
    switch (runner.end()) {
    case FitRunner::End::Cancelled:
        return;
    case FitRunner::End::Failed:
        // A fit that threw says so and, like a cancelled one, leaves the last fit drawn.
        ui->statusBar->showMessage(tr("Fit failed: %1").arg(runner.failure()), 0);
        return;
    case FitRunner::End::Completed:
        break;
    }
    const FitResult result = runner.result();
    // A method that gave up says why and leaves the last good fit drawn.
    if (result.ok) {
        fit = result;
        // Not shared with the table: its next change would copy all of it then.
        fitTable = ownCopy(table);
        fitStep = step;
        fitCurrent = true;
        showFit();
    }
    ui->statusBar->showMessage(result.statusMessage(), 0);
    // Points measured while it ran: the fit is already behind the table, or has no
    // table left.
    if (result.ok && !tableIsFitted()) {
        if (dataModel->points().size() == 0)
            removeFit();
        else
            setFitCurrent(false);
    }
}
