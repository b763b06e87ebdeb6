#ifndef KESTRAME_MEASUREMENTDETAILSDIALOG_H
#define KESTRAME_MEASUREMENTDETAILSDIALOG_H

// Measurement Details: the table's record as Save would write it, read-only; its note,
// which the user edits; and a setup's settings put back into the docks to measure again.

#include <QDialog>

#include "data/measurementrecord.h"

class QComboBox;
class QPlainTextEdit;

class MeasurementDetailsDialog : public QDialog
{
    Q_OBJECT

public:
    MeasurementDetailsDialog(const MeasurementRecord &record, const QString &note, QWidget *parent = nullptr);

signals:
    void noteEdited(const QString &note);
    void settingsChosen(const RecordSetup &setup);

private:
    MeasurementRecord shown;
    QPlainTextEdit *noteEdit;
    QComboBox *setups;
};

#endif
