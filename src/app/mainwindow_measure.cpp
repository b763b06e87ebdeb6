// The averaged run's Start/Stop button, what the run reports, and how the docks say
// to measure.
#include "app/mainwindow.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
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

BenchSettings MainWindow::benchSettings() const
{
    BenchSettings b;
    b.readingsPerPoint = ui->sbPointsCount->value();
    b.freshSweep = ui->chkFreshSweep->isChecked();
    b.sweepWaitMs = int(ui->dsbSweepWait->value() * 1000);
    b.tolerancePercent = ui->dsbSweepTolerance->value();
    SweepSettings &s = b.sweep;
    s.start = ui->dsbSweepStart->value();
    s.stop = ui->dsbSweepStop->value();
    s.points = ui->sbSweepPoints->value();
    s.logSpacing = ui->chkSweepLog->isChecked();
    s.level = ui->dsbGeneratorLevel->value();
    s.settleMs = ui->sbSettleMs->value();
    s.freshSweep = ui->chkSweepFreshSweep->isChecked();
    s.tolerancePercent = ui->dsbSweepTolerance->value();
    return b;
}
