/*
 * Builds the whole dialog in its constructor and reports back through signals alone. The record is
 * shown as read-only text, each change of the note is emitted as it is typed, and the chosen setup
 * is emitted when its button is clicked. The dialog stores neither the note nor the settings
 * anywhere itself.
 */
#include "app/measurementdetailsdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// The record is copied into shown because the button's handler reads it long after the
// constructor's reference may have ended.
MeasurementDetailsDialog::MeasurementDetailsDialog(const MeasurementRecord &record, const QString &note,
                                                   QWidget *parent)
    : QDialog(parent),
      shown(record)
{
    setWindowTitle(tr("Measurement Details"));
    resize(720, 560);
    auto *layout = new QVBoxLayout(this);

    auto *text = new QPlainTextEdit(this);
    text->setObjectName(QStringLiteral("teRecord"));
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text->setPlainText(QString::fromUtf8(recordText(record)));
    layout->addWidget(text, 3);

    layout->addWidget(new QLabel(tr("Note"), this));
    noteEdit = new QPlainTextEdit(this);
    noteEdit->setObjectName(QStringLiteral("teNote"));
    noteEdit->setPlainText(note);
    layout->addWidget(noteEdit, 1);
    // Connected after the note is filled in, so that opening the dialog does not emit noteEdited.
    connect(noteEdit, &QPlainTextEdit::textChanged, this, [this] { emit noteEdited(noteEdit->toPlainText()); });

    auto *form = new QFormLayout;
    setups = new QComboBox(this);
    setups->setObjectName(QStringLiteral("cbSetup"));
    // Items go in by setup order, so the combo's index is also the index into shown.setups; only
    // the label counts from 1.
    for (int i = 0; i < record.setups.size(); ++i)
        setups->addItem(tr("Setup %1 (rows %2)").arg(i + 1).arg(rowRangesText(record.setups.at(i).rows)));
    auto *use = new QPushButton(tr("Use These Settings"), this);
    use->setObjectName(QStringLiteral("pbUseSettings"));
    use->setEnabled(!record.setups.isEmpty());
    use->setToolTip(tr("Puts the setup's analyser, commands, readings, generator and sweep into the docks; "
                       "nothing is measured until you start it."));
    connect(use, &QPushButton::clicked, this, [this] {
        // currentIndex() is -1 in an empty combo, hence the check of both bounds.
        const int chosen = setups->currentIndex();
        if (chosen >= 0 && chosen < shown.setups.size())
            emit settingsChosen(*shown.setups.at(chosen).setup);
    });
    auto *row = new QHBoxLayout;
    row->addWidget(setups, 1);
    row->addWidget(use);
    form->addRow(tr("Setup:"), row);
    layout->addLayout(form);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button has the reject role, so a click on it arrives as rejected().
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
