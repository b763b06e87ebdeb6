// The table's measurement record: what Save writes before the points, the note, the
// Measurement Details dialog, and the report that hands a measurement on.
#include "app/datapanel.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QUndoCommand>
#include <QUndoStack>

#include "app/folders.h"
#include "app/measurementdetailsdialog.h"
#include "app/pointcommands.h"
#include "app/statusline.h"
#include "fit/fitrecord.h"
#include "report/measurementreport.h"
#include "table/pointtable.h"

// The note as a step of its own; typing on merges into one step, so that Undo takes back
// what was typed since the last other change.
class EditNoteCommand : public QUndoCommand
{
public:
    EditNoteCommand(DataPanel *panel, QString before, QString after)
        : QUndoCommand(DataPanel::tr("Edit Note")),
          panel(panel),
          before(std::move(before)),
          after(std::move(after))
    {
    }
    int id() const override { return 1; }
    bool mergeWith(const QUndoCommand *other) override
    {
        after = static_cast<const EditNoteCommand *>(other)->after;
        return true;
    }
    void redo() override { panel->tableNote = after; }
    void undo() override { panel->tableNote = before; }

private:
    DataPanel *panel;
    QString before;
    QString after;
};

bool DataPanel::onlyNoteSteps(int from, int to) const
{
    for (int i = qMin(from, to); i < qMax(from, to); ++i)
        if (!dynamic_cast<const EditNoteCommand *>(stack->command(i)))
            return false;
    return true;
}

RecordHeader DataPanel::recordHeader() const
{
    RecordHeader header;
    header.saved = QDateTime::currentDateTimeUtc();
    header.version = QStringLiteral(KESTRAME_VERSION);
    if (currentFit)
        header.fit = fitRecordValue(*currentFit);
    header.note = tableNote;
    return header;
}

MeasurementRecord DataPanel::record() const
{
    return recordFor(recordHeader(), pointModel->origins());
}

void DataPanel::editNote(const QString &text)
{
    if (text != tableNote)
        push(new EditNoteCommand(this, tableNote, text));
}

void DataPanel::showDetails()
{
    MeasurementDetailsDialog dialog(record(), tableNote, window);
    connect(&dialog, &MeasurementDetailsDialog::noteEdited, this, &DataPanel::editNote);
    connect(&dialog, &MeasurementDetailsDialog::settingsChosen, this, &DataPanel::settingsChosen);
    dialog.exec();
}

void DataPanel::exportReport(const std::optional<FitResult> &fit, FitMethod method)
{
    QString fileName = QFileDialog::getSaveFileName(window, tr("Export Report..."),
                                                    folders->dialogPath(Folders::Export, QStringLiteral("report.pdf")),
                                                    tr("PDF document (*.pdf)"));
    if (fileName.isEmpty())
        return;
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".pdf");
    folders->remember(Folders::Export, fileName);
    ReportContent content;
    const QString file = QFileInfo(fileShown).fileName();
    content.title = file.isEmpty() ? unsavedReportTitle() : file;
    content.date = QDateTime::currentDateTime();
    content.points = pointsOf(pointModel, 0, pointModel->rowCount());
    content.record = record();
    content.fit = fit;
    content.method = method;
    QString error;
    if (!writeMeasurementReport(content, fileName, &error)) {
        QMessageBox::warning(window, tr("Export Report"),
                             tr("Could not export the report to %1:\n%2").arg(QDir::toNativeSeparators(fileName), error));
        return;
    }
    status->show(tr("Report exported to %1").arg(QFileInfo(fileName).fileName()));
}
