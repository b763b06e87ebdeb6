#ifndef KESTRAME_ANALYSERCOMMANDSDIALOG_H
#define KESTRAME_ANALYSERCOMMANDSDIALOG_H

#include <QDialog>

#include "instrument/commandset.h"

namespace Ui {
class AnalyserCommandsDialog;
}

// Shows an analyser's command set for editing. OK stays disabled while the marker X,
// marker Y or peak search field is empty.
class AnalyserCommandsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AnalyserCommandsDialog(const AnalyserCommands &commands, QWidget *parent = nullptr);
    ~AnalyserCommandsDialog() override;

    // The fields as they stand, trimmed.
    AnalyserCommands commands() const;
    // A field differs from the set the dialog was opened with.
    bool changed() const;

private:
    void updateOkButton();

    Ui::AnalyserCommandsDialog *ui;
    const AnalyserCommands shown;
};

#endif
