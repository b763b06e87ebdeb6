// The analyser's command set as the Controls dock chooses it: the preset, the user's
// own set, and the fresh sweep per reading.
#include "app/mainwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>

#include "app/analysercommandsdialog.h"
#include "measure/measurementrun.h"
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
    run->setCommands(preset == AnalyserCommands::Custom ? customCommands : AnalyserCommands::preset(preset));
    updateInstrumentControls();
}

void MainWindow::on_pbAnalyserCommands_clicked()
{
    AnalyserCommandsDialog dialog(run->commands(), this);
    if (dialog.exec() != QDialog::Accepted || dialog.commands() == run->commands())
        return;
    customCommands = dialog.commands();
    if (analyserPreset() == AnalyserCommands::Custom)
        applyCommands();
    else
        setAnalyserPreset(AnalyserCommands::Custom);
    saveSettings();
}

void MainWindow::applyMeasureSettings()
{
    run->setFreshSweep(ui->chkFreshSweep->isChecked());
    run->setSweepWaitMs(int(ui->dsbSweepWait->value() * 1000));
    run->setTolerancePercent(ui->dsbSweepTolerance->value());
}

void MainWindow::updateFreshSweepControls(bool free)
{
    const bool possible = run->commands().canFreshSweep();
    const QString why = possible ? QString()
                                 : QStringLiteral("The analyser's commands have no per-reading query that "
                                                  "answers when a sweep is done (see Commands\u2026)");
    for (QCheckBox *box : {ui->chkFreshSweep, ui->chkSweepFreshSweep}) {
        box->setEnabled(free && possible);
        box->setToolTip(why);
    }
}
