#ifndef KESTRAME_DATAPANEL_H
#define KESTRAME_DATAPANEL_H

// The Data dock: the table of points and every way it changes (points added, typed,
// measured, pasted, opened, edited, scaled, removed), each an undo step and a line in
// the recovery journal; Save and Open with the table's file; Copy and Paste.

#include <QObject>
#include <QPair>
#include <QString>
#include <QVector>

#include "data/measurementrecord.h"
#include "data/pointfile.h"
#include "fit/fitmethod.h"
#include "fit/fitresult.h"

#include <optional>

class Bench;
class Folders;
class LeftJournal;
class PointJournal;
class PointModel;
class QAction;
class QUndoCommand;
class QUndoStack;
class StatusLine;
class QWidget;
namespace Ui {
class MainWindow;
}

class DataPanel : public QObject
{
    Q_OBJECT

public:
    DataPanel(Ui::MainWindow *ui, Bench *bench, Folders *folders, StatusLine *status, QWidget *window);

    PointModel *model() const { return pointModel; }
    const QUndoStack *undoStack() const { return stack; }
    QAction *undoAction() const { return actionUndo; }
    QAction *redoAction() const { return actionRedo; }

    // How long Open Data waits before it shows its progress dialog, and how long it puts
    // rows in at one turn of the event loop (at 0, one batch a turn).
    void setOpenDelays(int dialogMs, int sliceMs);

    void addPoint(double x, double y, double delta);
    // A trace's points, one undo step "Capture Trace".
    void addCapturedPoints(const QVector<cPoint> &points, const SetupRef &setup);
    void addPointByDialog();
    void clear();
    void deleteSelection();
    void scaleX();
    void showContextMenu();
    void copyRows();
    void paste();

    void open();
    void openFile(const QString &fileName);
    bool save();   // false when cancelled or failed
    bool saveAs(); // always asks for the file
    // The file last opened or saved, for the title; empty before either.
    QString shownFile() const { return fileShown; }
    bool isClean() const;
    int pointCount() const;

    // The fit shown while it is the table's, which Save writes into the record; none
    // once it is out of date.
    void setCurrentFit(const std::optional<FitResult> &fit) { currentFit = fit; }
    // The table's record as Save would write it now.
    MeasurementRecord record() const;
    QString note() const { return tableNote; }
    // The note as an undo step "Edit Note".
    void editNote(const QString &text);
    // Measurement Details: the record, its note, and the settings of a setup to measure again.
    void showDetails();
    // Export Report: the table, its record and the fit (fitted for the report when none).
    void exportReport(const std::optional<FitResult> &fit, FitMethod method);

    // The reference: Use as Reference, Open Reference, Clear Reference.
    void useTableAsReference();
    void openReference();
    void clearReference();
    // What the settings keep of the reference: its file, or its points taken from the table.
    QStringList referencePointLines() const;
    void rememberReference(const QString &file, const QStringList &pointLines);
    // The reference remembered from the last session, offered again (after any recovery).
    void offerReference();

    // The tables that tools which did not end normally left in their journals, offered one by one.
    void offerRecovery();
    // The user let the unsaved points go.
    void discardJournal();
    // Before the window goes. keep: the program ends without a question (a signal), and
    // an unsaved table stays in the journal for the next start.
    void finish(bool keep);

signals:
    // After every change of the table, however made: a step done, undone or redone.
    void pointsChanged();
    void cleanChanged(bool clean);
    void fileShownChanged(const QString &fileName);
    // A file's rows are about to enter the table as one step.
    void fileOpened();
    // Use These Settings: a setup's conditions for the docks, which measure nothing until asked.
    void settingsChosen(const RecordSetup &setup);
    // A comma typed where a number goes, or a typed value refused with its reason.
    void commaTyped();
    void entryRefused(const QString &reason);

private:
    void setupKeys();
    void initReference();
    void refuseReference(const QString &why);
    void initUndo();
    void push(QUndoCommand *command);
    void addPoints(const QVector<cPoint> &points, const QString &text, const RowOrigins &origins = {});
    RecordHeader recordHeader() const;
    // The steps between the two indexes of the stack change the note alone, not the table.
    bool onlyNoteSteps(int from, int to) const;
    QList<int> selectedRows() const;
    void updateUndoActions();
    bool writeData(const QString &fileName);
    void setFileShown(const QString &fileName);
    void showSkippedLines(const QString &title, const cSkippedLines &skipped);
    bool openPointFile(const QString &fileName, cSkippedLines *skipped);
    void pointsSaved();
    void checkJournal(); // after each change: a failed write reported, a broken journal mended
    void reportDamagedJournal(LeftJournal &left, qint64 line, int recovered);

    Ui::MainWindow *ui;
    Bench *bench;
    Folders *folders;
    StatusLine *status;
    QWidget *window;
    PointModel *pointModel;
    QUndoStack *stack = nullptr;
    PointJournal *journal = nullptr;
    QAction *actionUndo = nullptr;
    QAction *actionRedo = nullptr;
    QWidget *journalWarning = nullptr; // in the status bar while the journal cannot be written
    qint64 journalRetryAt = 0;         // when a broken journal is next written whole (ms since 1970)
    int openDialogMs = 500;
    int openSliceMs = 50;
    int shownStep = 0; // the stack's index the table was last said to be at
    // The file Save Data writes without a question; empty: none, or the table changed
    // by an Open or Clear Data since.
    QString tableFile;
    QString fileShown;
    // While a file is read, points measured meanwhile wait to go in after its rows.
    enum class State { Ready, Opening } state = State::Ready;
    struct HeldBack
    {
        QVector<cPoint> points;
        QString text;
        RowOrigins origins;
    };
    QVector<HeldBack> heldBack;
    std::optional<FitResult> currentFit;
    QString tableNote;
    class QLabel *referenceLabel = nullptr;
    QString rememberedFile;
    QStringList rememberedPoints;
    friend class EditNoteCommand;
};

#endif
