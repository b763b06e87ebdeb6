// The analyser's command set as the Controls dock chooses it: the preset, the user's
// own set, and whether a fresh sweep per reading can be asked of it.
#include "app/mainwindow.h"

#include <QCheckBox>
#include <QComboBox>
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
