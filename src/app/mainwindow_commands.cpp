// The analyser's command set as the Controls dock chooses it: the preset, the user's
// own set, and the fresh sweep per reading.
#include "app/mainwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>

#include "app/analysercommandsdialog.h"
#include "measure/bench.h"
#include "ui_mainwindow.h"

void MainWindow::initCommands()
{
    ui->cbAnalyserCommands->addItems(AnalyserCommands::presetNames());
    ui->cbAnalyserCommands->setCurrentIndex(AnalyserCommands::Scpi);
    connect(ui->cbAnalyserCommands, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { applyCommands(); });
    applyCommands();
}

AnalyserCommands::Preset MainWindow::analyserPreset() const
{
    return AnalyserCommands::Preset(ui->cbAnalyserCommands->currentIndex());
}

void MainWindow::setAnalyserPreset(AnalyserCommands::Preset preset)
{
    ui->cbAnalyserCommands->setCurrentIndex(preset);
}

void MainWindow::applyCommands()
{
    const AnalyserCommands::Preset preset = analyserPreset();
    bench->setAnalyserCommands(preset == AnalyserCommands::Custom ? customCommands : AnalyserCommands::preset(preset));
    updateInstrumentControls();
}

void MainWindow::on_pbAnalyserCommands_clicked()
{
    AnalyserCommandsDialog dialog(bench->analyserCommands(), this);
    if (dialog.exec() != QDialog::Accepted || dialog.commands() == bench->analyserCommands())
        return;
    customCommands = dialog.commands();
    if (analyserPreset() == AnalyserCommands::Custom)
        applyCommands();
    else
        setAnalyserPreset(AnalyserCommands::Custom);
    saveSettings();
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

void MainWindow::updateFreshSweepControls(bool free)
{
    const bool possible = bench->analyserCommands().canFreshSweep();
    const QString why = possible ? QString()
                                 : QStringLiteral("The analyser's commands have no per-reading query that "
                                                  "answers when a sweep is done (see Commands\u2026)");
    for (QCheckBox *box : {ui->chkFreshSweep, ui->chkSweepFreshSweep}) {
        box->setEnabled(free && possible);
        box->setToolTip(why);
    }
}
