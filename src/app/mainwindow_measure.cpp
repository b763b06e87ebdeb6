// The averaged run's Start/Stop button and what the run reports.
#include "app/mainwindow.h"

#include <QPushButton>
#include <QStatusBar>

#include "measure/bench.h"
#include "ui_mainwindow.h"

void MainWindow::on_pbStartMeasure_clicked()
{
    if (bench->runTakesReadings()) {
        bench->stopRun();
        return;
    }
    if (!useResource())
        return;
    bench->setSettings(benchSettings());
    saveSettings(); // the layout too, in case the program does not live to close
    bench->startRun();
}

void MainWindow::runEnded(const RunOutcome &outcome)
{
    ui->statusBar->showMessage(outcome.statusText());
}
