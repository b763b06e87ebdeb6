// The Calculate command.
#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "fit/bandlmcalculation.h"
#include "fit/fitrunner.h"
#include "fit/regresscalculation.h"
#include "fit/regressfactory.h"

#include <QStandardItemModel>
#include <QStatusBar>
#include <QVector>

// The fit runs on a worker thread over a snapshot of the table taken here, at the
// click, on the GUI thread, so the window does not freeze; after about half a second
// a modal progress dialog offers Cancel. The new fit object replaces `calculation`
// only when the fit completed, so a cancelled fit leaves `calculation`, graph 1 and
// the status bar as they were.
void MainWindow::on_pbCalculate_clicked()
{
    cAbstractRegressCalculation *fit = createRegressCalculation(ui->cbCalculationType->currentIndex());
    if (!fit)
        return;
    fit->setModel(dataModel);
    // A fit that threw says so and, like a cancelled one, leaves the last fit drawn.
    QString failure;
    cFitRunOptions options;
    options.failure = &failure;
    if (!runRegressCalculation(fit, this, options)) {
        if (!failure.isNull())
            ui->statusBar->showMessage(tr("Fit failed: %1").arg(failure), 0);
        delete fit;
        return;
    }
    // A Levenberg-Marquardt fit that failed says why and leaves the last good fit drawn.
    const auto *lm = dynamic_cast<const cBandLmOutcome *>(fit);
    if (lm && !lm->lmResult().ok) {
        ui->statusBar->showMessage(lm->statusMessage(fit->parameters()), 0);
        delete fit;
        return;
    }
    delete calculation;
    calculation = fit;

    const QVector<double> result = calculation->parameters();
    showFit();

    if (lm) {
        ui->statusBar->showMessage(lm->statusMessage(result), 0);
        return;
    }
    ui->statusBar->showMessage(QString("Parameters A = %1; Fc = %2; Fb = %3; Ft = %4")
                                   .arg(result.at(0))
                                   .arg(result.at(1))
                                   .arg(result.at(2))
                                   .arg(result.at(3)),
                               0);
}
