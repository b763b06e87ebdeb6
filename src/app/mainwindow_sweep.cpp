// The Sweep dock: a band measured unattended, with the generator stepping the tone.
#include "app/mainwindow.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

#include "data/frequencytext.h"
#include "measure/bench.h"
#include "ui_mainwindow.h"

void MainWindow::initSweep()
{
    ui->dwSweep->setVisible(false);
    connect(bench, &Bench::sweepStepStarted, this, [this](int step, int steps, double frequency) {
        ui->progressSweep->setValue(int((step - 1) * 100.0 / steps));
        ui->statusBar->showMessage(
            QStringLiteral("Sweep: point %1 of %2 at %3").arg(step).arg(steps).arg(frequencyText(frequency, 6)));
    });
    connect(bench, &Bench::sweepEnded, this, &MainWindow::sweepEnded);
    connect(ui->leGeneratorResource, &QLineEdit::editingFinished, this, [this] { applyGeneratorResource(); });
}

void MainWindow::sweepEnded(const SweepOutcome &outcome)
{
    ui->statusBar->showMessage(outcome.statusText());
    if (outcome.done()) {
        ui->progressSweep->setValue(100);
        if (ui->chkSweepCalculate->isChecked())
            on_pbCalculate_clicked();
        return;
    }
    // The points kept are in the table; neither bar claims more (the point in progress
    // may have had all its readings before the stop dropped it).
    ui->progressSweep->setValue(0);
    ui->progressBar->setValue(0);
}

bool MainWindow::applyGeneratorResource()
{
    Resource r;
    QString error;
    if (!parseResource(ui->leGeneratorResource->text(), &r, &error)) {
        ui->statusBar->showMessage(QStringLiteral("Generator: %1").arg(error));
        return false;
    }
    bench->setGeneratorResource(r);
    return true;
}

bool MainWindow::useGeneratorResource()
{
    if (!applyGeneratorResource())
        return false;
    rememberResource(ui->leGeneratorResource->text().trimmed());
    return true;
}

void MainWindow::on_pbSweep_clicked()
{
    if (bench->isSweeping()) {
        bench->stopSweep();
        return;
    }
    if (!useResource() || !useGeneratorResource())
        return;
    bench->setSettings(benchSettings());
    saveSettings(); // the layout too, in case the program does not live to close
    ui->progressSweep->setValue(0);
    bench->startSweep();
}
