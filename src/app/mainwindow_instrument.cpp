// The analyser commands: which instrument, the marker buttons, Identify, and the
// reports of the instrument link.
#include "app/mainwindow.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>

#include "measure/bench.h"
#include "ui_mainwindow.h"

void MainWindow::initInstrument()
{
    connect(bench, &Bench::instrumentFailed, this, &MainWindow::showInstrumentError);
    connect(bench, &Bench::simulatedChanged, this, [this] { markSimulated(); });
    connect(bench, &Bench::busyChanged, this, [this] { updateInstrumentControls(); });
    connect(ui->leResource, &QLineEdit::editingFinished, this, [this] { applyResource(); });
    connect(ui->sbGpibAddress, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int address) {
        // The spin box speaks GPIB: choosing an address chooses that GPIB instrument.
        Resource r;
        if (!parseResource(ui->leResource->text(), &r, nullptr) || r.kind != Resource::Gpib || r.address != address)
            ui->leResource->setText(gpibResourceText(address, r.kind == Resource::Gpib ? r.board : 0));
        applyResource();
    });
    applyResource();
    initFindInstrument();
    // Loading now lets the title show the simulator from the start.
    bench->loadDriver();
}

void MainWindow::setGpibDriver(const GpibDriver &driver)
{
    bench->setGpibDriver(driver);
}

bool MainWindow::setResource(const QString &text)
{
    ui->leResource->setText(text);
    return applyResource();
}

bool MainWindow::applyResource()
{
    Resource r;
    QString error;
    if (!parseResource(ui->leResource->text(), &r, &error)) {
        ui->statusBar->showMessage(error);
        return false;
    }
    bench->setAnalyserResource(r);
    // The address box follows a GPIB resource typed in full.
    if (r.kind == Resource::Gpib && ui->sbGpibAddress->value() != r.address) {
        const QSignalBlocker block(ui->sbGpibAddress);
        ui->sbGpibAddress->setValue(r.address);
    }
    markSimulated();
    return true;
}

bool MainWindow::useResource()
{
    if (!applyResource())
        return false;
    rememberResource(ui->leResource->text().trimmed());
    return true;
}

void MainWindow::showInstrumentError(const QString &title, const QString &text)
{
    QMessageBox::warning(this, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

// Simulated readings must never pass for measured ones: say so in the title.
void MainWindow::markSimulated()
{
    const QString suffix = QStringLiteral(" \u2014 simulated analyser");
    QString title = windowTitle();
    if (title.endsWith(suffix))
        title.chop(suffix.size());
    if (bench->isSimulated())
        title += suffix;
    setWindowTitle(title);
}

void MainWindow::updateInstrumentControls()
{
    const bool sweeping = bench->isSweeping();
    const bool reading = bench->runTakesReadings();
    const bool idle = !reading && !sweeping;
    const bool busy = bench->instrumentsBusy();
    ui->pbStartMeasure->setText(reading ? QStringLiteral("Stop") : QStringLiteral("Start"));
    const bool free = idle && !busy;
    for (QWidget *w : {static_cast<QWidget *>(ui->leResource), static_cast<QWidget *>(ui->sbGpibAddress),
                       static_cast<QWidget *>(ui->sbPointsCount), static_cast<QWidget *>(ui->pbSearchPeak),
                       static_cast<QWidget *>(ui->pbGetMarkerPos), static_cast<QWidget *>(ui->pbIdentify),
                       static_cast<QWidget *>(ui->leGeneratorResource), static_cast<QWidget *>(ui->dsbSweepStart),
                       static_cast<QWidget *>(ui->dsbSweepStop), static_cast<QWidget *>(ui->sbSweepPoints),
                       static_cast<QWidget *>(ui->chkSweepLog), static_cast<QWidget *>(ui->dsbGeneratorLevel),
                       static_cast<QWidget *>(ui->sbSettleMs), static_cast<QWidget *>(ui->chkSweepCalculate),
                       static_cast<QWidget *>(ui->cbAnalyserCommands), static_cast<QWidget *>(ui->pbAnalyserCommands),
                       static_cast<QWidget *>(ui->dsbSweepWait), static_cast<QWidget *>(ui->dsbSweepTolerance),
                       static_cast<QWidget *>(ui->pbFindInstrument), static_cast<QWidget *>(ui->pbFindGenerator)})
        w->setEnabled(free);
    updateFreshSweepControls(free);
    // Stop stays at hand while a run reads; nothing else may start an exchange. A
    // sweep's own runs are stopped with the sweep.
    ui->pbStartMeasure->setEnabled(!sweeping && (!busy || reading));
    ui->pbSweep->setText(sweeping ? QStringLiteral("Stop Sweep") : QStringLiteral("Run Sweep"));
    ui->pbSweep->setEnabled(sweeping || free);
    if (busy || sweeping)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void MainWindow::readMarker(bool searchPeak)
{
    if (!useResource())
        return;
    bench->readMarker(searchPeak, this, [this](const InstrumentAnswer<MarkerReading> &answer) {
        if (!answer.ok) {
            ui->statusBar->showMessage(QStringLiteral("Marker Pos: no reading (%1)").arg(answer.reason));
            return;
        }
        ui->statusBar->showMessage(QStringLiteral("Marker Pos: X = %1; Y = %2").arg(answer.value.x).arg(answer.value.y));
    });
}

void MainWindow::on_pbGetMarkerPos_clicked()
{
    readMarker(false);
}

void MainWindow::on_pbSearchPeak_clicked()
{
    readMarker(true);
}

void MainWindow::on_pbIdentify_clicked()
{
    if (!useResource())
        return;
    bench->identify(this, [this](const InstrumentAnswer<Identity> &answer) {
        if (!answer.ok) {
            ui->statusBar->showMessage(QStringLiteral("Instrument: no reply (%1)").arg(answer.reason));
            return;
        }
        // The reply chooses the command set, unless the user chose a set of their own.
        if (analyserPreset() != AnalyserCommands::Custom && answer.value.preset != AnalyserCommands::Custom)
            setAnalyserPreset(answer.value.preset);
        ui->statusBar->showMessage(QStringLiteral("Instrument: %1 (commands: %2)")
                                       .arg(answer.value.reply, AnalyserCommands::presetName(analyserPreset())));
    });
}
