#include "app/analysercommandsdialog.h"

#include <QPushButton>

#include "ui_analysercommandsdialog.h"

AnalyserCommandsDialog::AnalyserCommandsDialog(const AnalyserCommands &commands, QWidget *parent)
    : QDialog(parent),
      ui(new Ui::AnalyserCommandsDialog)
{
    ui->setupUi(this);
    const auto show = [](QLineEdit *edit, const QByteArray &text) { edit->setText(QString::fromLatin1(text)); };
    show(ui->leMarkerXCommand, commands.markerX);
    show(ui->leMarkerYCommand, commands.markerY);
    show(ui->lePeakCommand, commands.peakSearch);
    show(ui->leIdentifyCommand, commands.identify);
    show(ui->leSweepStartCommands, commands.sweepStart);
    show(ui->leSweepWaitQuery, commands.sweepWait);
    show(ui->leSweepEndCommands, commands.sweepEnd);
    for (QLineEdit *edit : findChildren<QLineEdit *>())
        connect(edit, &QLineEdit::textChanged, this, &AnalyserCommandsDialog::updateOkButton);
    updateOkButton();
}

AnalyserCommandsDialog::~AnalyserCommandsDialog()
{
    delete ui;
}

AnalyserCommands AnalyserCommandsDialog::commands() const
{
    // Instruments take commands in ASCII; anything else is sent as Latin-1 bytes.
    const auto read = [](const QLineEdit *edit) { return edit->text().trimmed().toLatin1(); };
    return AnalyserCommands{read(ui->leMarkerXCommand), read(ui->leMarkerYCommand),     read(ui->lePeakCommand),
                            read(ui->leIdentifyCommand), read(ui->leSweepStartCommands), read(ui->leSweepWaitQuery),
                            read(ui->leSweepEndCommands)};
}

void AnalyserCommandsDialog::updateOkButton()
{
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(commands().isUsable());
}
