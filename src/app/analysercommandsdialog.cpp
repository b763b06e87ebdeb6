#include "app/analysercommandsdialog.h"

#include <QPushButton>

#include "ui_analysercommandsdialog.h"

AnalyserCommandsDialog::AnalyserCommandsDialog(const AnalyserCommands &commands, QWidget *parent)
    : QDialog(parent),
      ui(new Ui::AnalyserCommandsDialog),
      shown(commands)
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
    // Several format lines in one field, as the tool sends them: each a line of its own.
    show(ui->leTraceFormatCommands, QByteArray(commands.traceFormat).replace('\n', ";;"));
    show(ui->leTraceQuery, commands.traceQuery);
    show(ui->leStartQuery, commands.startQuery);
    show(ui->leStopQuery, commands.stopQuery);
    show(ui->lePointsQuery, commands.pointsQuery);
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
    // A set of the user's own waits by its own query, whatever the set it started from.
    AnalyserCommands c = AnalyserCommands::preset(AnalyserCommands::Custom);
    c.markerX = read(ui->leMarkerXCommand);
    c.markerY = read(ui->leMarkerYCommand);
    c.peakSearch = read(ui->lePeakCommand);
    c.identify = read(ui->leIdentifyCommand);
    c.sweepStart = read(ui->leSweepStartCommands);
    c.sweepWait = read(ui->leSweepWaitQuery);
    c.sweepEnd = read(ui->leSweepEndCommands);
    QList<QByteArray> formatLines;
    for (const QByteArray &line : read(ui->leTraceFormatCommands).split(';'))
        if (!line.trimmed().isEmpty())
            formatLines << line.trimmed();
    c.traceFormat = formatLines.join('\n');
    c.traceQuery = read(ui->leTraceQuery);
    c.startQuery = read(ui->leStartQuery);
    c.stopQuery = read(ui->leStopQuery);
    c.pointsQuery = read(ui->lePointsQuery);
    return c;
}

bool AnalyserCommandsDialog::changed() const
{
    const AnalyserCommands c = commands();
    return c.markerX != shown.markerX || c.markerY != shown.markerY || c.peakSearch != shown.peakSearch
           || c.identify != shown.identify || c.sweepStart != shown.sweepStart || c.sweepWait != shown.sweepWait
           || c.sweepEnd != shown.sweepEnd || c.traceFormat != shown.traceFormat || c.traceQuery != shown.traceQuery
           || c.startQuery != shown.startQuery || c.stopQuery != shown.stopQuery || c.pointsQuery != shown.pointsQuery;
}

void AnalyserCommandsDialog::updateOkButton()
{
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(commands().isUsable());
}
