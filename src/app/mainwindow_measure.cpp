// The averaged run's Start/Stop button and what the run reports.
#include "app/mainwindow.h"

#include <QPushButton>
#include <QStatusBar>

#include "measure/measurementrun.h"
#include "measure/sweep.h"
#include "ui_mainwindow.h"

void MainWindow::setIdle(bool)
{
    updateInstrumentControls();
}

void MainWindow::on_pbStartMeasure_clicked()
{
    if (ui->pbStartMeasure->text() != QLatin1String("Start")) {
        run->stop();
        return;
    }
    if (!useResource())
        return;
    applyMeasureSettings();
    saveSettings(); // the layout too, in case the program does not live to close
    run->start();
}

void MainWindow::timerTick()
{
    run->tick();
}

void MainWindow::runRefused(const QString &why)
{
    if (sweep->isRunning())
        return;
    ui->statusBar->showMessage(QStringLiteral("Run stopped: %1; no point added").arg(why));
}

void MainWindow::runFailed(int reading, int total, const QString &reason)
{
    if (sweep->isRunning())
        return; // the sweep says how it ended
    ui->statusBar->showMessage(QStringLiteral("Run stopped: reading %1 of %2 failed (%3); no point added")
                                   .arg(reading)
                                   .arg(total)
                                   .arg(reason));
}
