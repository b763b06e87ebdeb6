#include "app/mainwindow.h"

#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>

#include "measure/runstatistics.h"
#include "ui_mainwindow.h"

int MainWindow::tickCount = 0;

namespace {
constexpr int tickIntervalMs = 500;
}

void MainWindow::setIdle(bool isIdle)
{
    idle = isIdle;
    ui->pbStartMeasure->setText(isIdle ? QStringLiteral("Start") : QStringLiteral("Stop"));
    ui->sbGpibAddress->setEnabled(isIdle);
    ui->sbPointsCount->setEnabled(isIdle);
    ui->pbSearchPeak->setEnabled(isIdle);
    ui->pbGetMarkerPos->setEnabled(isIdle);
}

void MainWindow::on_pbStartMeasure_clicked()
{
    if (ui->pbStartMeasure->text() != QLatin1String("Start")) {
        // The run ends at its next tick, which is already armed.
        setIdle(true);
        return;
    }
    // A stopped run whose last tick is still pending: take that reading now and add
    // its point, so the new run starts alone with its own count and sums.
    if (tickTimer && tickTimer->isActive())
        timerTick();

    setIdle(false);
    ySquareSum = 0.0;
    ySum = 0.0;
    timerTick();
}

void MainWindow::timerTick()
{
    // One chain of ticks only, however this tick was reached.
    if (tickTimer)
        tickTimer->stop();

    ++tickCount;
    const MarkerPos pos = readMarkerPos();
    ySum += pos.y;
    ySquareSum += pos.y * pos.y;

    const int n = ui->sbPointsCount->value();
    if (n != 0)
        ui->progressBar->setValue(runProgress(tickCount, n));

    if (n > tickCount && !idle) {
        if (!tickTimer) {
            tickTimer = new QTimer(this);
            tickTimer->setSingleShot(true);
            tickTimer->setInterval(tickIntervalMs);
            connect(tickTimer, &QTimer::timeout, this, &MainWindow::timerTick);
        }
        tickTimer->start();
        return;
    }

    ui->progressBar->setValue(100);
    const double mean = runMean(ySum, tickCount);
    const double spread = runSpread(ySum, ySquareSum, tickCount);
    addPoint(pos.x, mean, spread);
    updateGraph();
    ui->statusBar->showMessage(
        QStringLiteral("Point added: X = %1; Y = %2; dY = %3").arg(pos.x).arg(mean).arg(spread));
    setIdle(true);
    tickCount = 0;
}
