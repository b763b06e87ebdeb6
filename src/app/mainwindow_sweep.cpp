// The Sweep dock: a band measured unattended, with the generator stepping the tone.
#include "app/mainwindow.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>

#include "data/counttext.h"
#include "data/frequencytext.h"
#include "widgets/frequencyspinbox.h"
#include "instrument/instrumentsession.h"
#include "measure/measurementrun.h"
#include "measure/sweep.h"
#include "ui_mainwindow.h"

void MainWindow::initSweep()
{
    generatorSession->setObjectName(QStringLiteral("generatorSession"));
    generatorSession->setRole(InstrumentRole::Generator);
    sweep->setObjectName(QStringLiteral("sweep"));
    ui->dwSweep->setVisible(false);
    connect(generatorSession, &InstrumentSession::failed, this, &MainWindow::showInstrumentError);
    connect(generatorSession, &InstrumentSession::busyChanged, this, [this] { updateInstrumentControls(); });
    connect(sweep, &Sweep::runningChanged, this, [this] { updateInstrumentControls(); });
    connect(sweep, &Sweep::stepStarted, this, [this](int step, int steps, double frequency) {
        ui->progressSweep->setValue(int((step - 1) * 100.0 / steps));
        ui->statusBar->showMessage(
            QStringLiteral("Sweep: point %1 of %2 at %3").arg(step).arg(steps).arg(frequencyText(frequency, 6)));
    });
    connect(sweep, &Sweep::finished, this, [this](int points) {
        ui->progressSweep->setValue(100);
        ui->statusBar->showMessage(QStringLiteral("Sweep done: %1").arg(pointCount(points)));
        if (ui->chkSweepCalculate->isChecked())
            on_pbCalculate_clicked();
    });
    connect(sweep, &Sweep::stopped, this, [this](int step, int steps, const QString &reason, int kept) {
        // The points kept are in the table; neither bar claims more (the point in progress
        // may have had all its readings before the stop dropped it).
        ui->progressSweep->setValue(0);
        ui->progressBar->setValue(0);
        ui->statusBar->showMessage(QStringLiteral("Sweep stopped at point %1 of %2 (%3); %4 kept")
                                       .arg(step)
                                       .arg(steps)
                                       .arg(reason)
                                       .arg(pointCount(kept)));
    });
    connect(ui->leGeneratorResource, &QLineEdit::editingFinished, this, [this] { applyGeneratorResource(); });
}

bool MainWindow::applyGeneratorResource()
{
    Resource r;
    QString error;
    if (!parseResource(ui->leGeneratorResource->text(), &r, &error)) {
        ui->statusBar->showMessage(QStringLiteral("Generator: %1").arg(error));
        return false;
    }
    generatorSession->setResource(r);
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
    if (sweep->isRunning()) {
        sweep->stop();
        return;
    }
    if (!useResource() || !useGeneratorResource())
        return;
    SweepSettings s;
    s.start = ui->dsbSweepStart->value();
    s.stop = ui->dsbSweepStop->value();
    s.points = ui->sbSweepPoints->value();
    s.logSpacing = ui->chkSweepLog->isChecked();
    s.level = ui->dsbGeneratorLevel->value();
    s.settleMs = ui->sbSettleMs->value();
    s.freshSweep = ui->chkSweepFreshSweep->isChecked();
    s.tolerancePercent = ui->dsbSweepTolerance->value();
    applyMeasureSettings();
    saveSettings(); // the layout too, in case the program does not live to close
    ui->progressSweep->setValue(0);
    sweep->start(s);
}
