// The averaged run's Start/Stop button and what the run reports.
#include "app/mainwindow.h"

#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>

#include "measure/measurementrun.h"
#include "ui_mainwindow.h"

void MainWindow::setIdle(bool isIdle)
{
    ui->pbStartMeasure->setText(isIdle ? QStringLiteral("Start") : QStringLiteral("Stop"));
    ui->sbGpibAddress->setEnabled(isIdle);
    ui->sbPointsCount->setEnabled(isIdle);
    ui->pbSearchPeak->setEnabled(isIdle);
    ui->pbGetMarkerPos->setEnabled(isIdle);
}

void MainWindow::on_pbStartMeasure_clicked()
{
    if (ui->pbStartMeasure->text() != QLatin1String("Start"))
        run->stop();
    else
        run->start();
}

void MainWindow::timerTick()
{
    run->tick();
}
