#ifndef KESTRAME_MAINWINDOW_H
#define KESTRAME_MAINWINDOW_H

#include <QHash>
#include <QMainWindow>
#include <QPoint>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QPair>
#include <QStringList>
#include <QVector>

#include <optional>

#include "fit/fitresult.h"
#include "table/pointtable.h"
#include "fit/fitresulttext.h"
#include "instrument/commandset.h"
#include "instrument/gpibdriver.h"

class PointModel;
class qDoubleDelegate;
class AboutForm;
class Bench;
struct BenchSettings;
struct RunOutcome;
struct SweepOutcome;
class PointPlot;
class QCloseEvent;
class QLineEdit;
class QMenu;
class QTableWidgetItem;
class QUndoCommand;
class QUndoStack;
class PointJournal;
struct cPoint;
struct cSkippedLines;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Open Data without its dialog: the file's points appended, skipped lines reported.
    void openFile(const QString &fileName);

    // Replaces the driver the GPIB link talks through (a test fake, or a library
    // loaded by the caller). Without it the link loads the platform driver on first use.
    void setGpibDriver(const GpibDriver &driver);

    // Chooses the instrument by its resource string (GPIB0::21::INSTR,
    // TCPIP0::<host>::<port>::SOCKET). False, with the reason in the status bar,
    // when the text is none of those.
    bool setResource(const QString &text);

    // Offers, one by one, the tables that tools which did not end normally left in their
    // journals (main() calls it once the window is shown).
    void offerRecovery();
    // Ends the program's work without asking: a run or sweep stopped, the instruments
    // left safe, the journal kept (a signal, the session ending); then closes.
    void closeWithoutQuestion();

    // How long Open Data and Calculate wait before they show their progress dialogs
    // (half a second each, so that a quick file or fit shows none), how long a hint
    // about a typed value stays in the status bar, and how long Open Data puts rows in
    // at one turn of the event loop (at 0, one batch a turn). Tests set their own.
    struct Delays
    {
        int openDialogMs = 500;
        int fitDialogMs = 500;
        int hintMs = 4000;
        int openSliceMs = 50;
    };
    void setDelays(const Delays &chosen) { delays = chosen; }

    // The fit drawn as graph 1; none before the first completed fit, nor once the table
    // is left empty.
    std::optional<FitResult> lastFit() const { return fit; }
    // False once the table has changed from the one the last fit was made of.
    bool fitIsCurrent() const { return fitCurrent; }

public slots:
    void updateGraph();

private slots:
    void updatePanelsMenu();
    void on_twData_customContextMenuRequested(QPoint pos);
    void on_pbSearchPeak_clicked();
    void on_pbGetMarkerPos_clicked();
    void on_pbStartMeasure_clicked();
    void addPoint(double x, double y, double delta);
    void on_pbIdentify_clicked();
    void showInstrumentError(const QString &title, const QString &text);
    void on_pbSweep_clicked();
    void on_pbAnalyserCommands_clicked();
    void on_actionClear_triggered();
    void on_actionAddPoint_triggered();
    void on_actionOpen_triggered();
    void on_actionSave_triggered();
    void on_actionSaveAs_triggered();
    void on_actionScaleX_triggered();
    void on_actionDelete_Selection_triggered();
    void on_pbCalculate_clicked();
    void on_actionExportPlot_triggered();

    // Plot and results (mainwindow_plot.cpp, mainwindow_export.cpp)
    void on_actionCopyPlot_triggered();
    void copyResults();
    void copyDataRows(); // Ctrl+C in the data table (mainwindow_clipboard.cpp)
    void pastePoints();  // Ctrl+V there
    void showCommaHint(); // mainwindow_numbers.cpp
    // Why a typed value was refused, in the status bar for a few seconds.
    void showHint(const QString &hint);

protected:
    // Settings (mainwindow_settings.cpp): what the window remembers is written as it
    // changes, and the layout once more as it closes.
    void closeEvent(QCloseEvent *event) override;

private:
    void setupPlot();
    void setupDataCopy();
    void initNumberEntry(qDoubleDelegate *delegate); // mainwindow_numbers.cpp
    void arrangeDocks(); // mainwindow_layout.cpp
    bool applyResource();
    void markSimulated();
    void updateInstrumentControls();
    void readMarker(bool searchPeak);
    void runEnded(const RunOutcome &outcome);
    void sweepEnded(const SweepOutcome &outcome);
    // Command sets (mainwindow_commands.cpp)
    void initCommands();
    AnalyserCommands::Preset analyserPreset() const;
    void setAnalyserPreset(AnalyserCommands::Preset preset);
    void applyCommands(); // the chosen set to the bench
    // What the Controls and Sweep docks say of how to measure, for a start.
    BenchSettings benchSettings() const;
    void updateFreshSweepControls(bool free);
    void initSweep();
    bool applyGeneratorResource();
    // Applies the line and remembers it among the resources used, for an exchange about to start.
    bool useResource();
    bool useGeneratorResource();
    void initFindInstrument();
    void fillResourceMenu(QMenu *menu, QLineEdit *edit);
    static QStringList recentResources(); // newest first
    static void rememberResource(const QString &text);
    void initInstrument(); // last step of the constructor: loads the driver, flags the simulator

    Ui::MainWindow *ui;
    PointModel *dataModel;
    std::optional<FitResult> fit;
    Delays delays;
    bool fitRunning = false;     // Calculate is waiting for a fit
    bool calculateAgain = false; // asked for while one ran: fit the whole table after it
    // The status text the comma hint covers, shown again when the hint's time is up.
    QString messageUnderHint;
    QString shownHint;
    bool hintShown = false;
    void calculateOnce();
    AboutForm *aboutForm;
    Bench *bench; // the analyser, the generator, the averaged run and the sweep
    AnalyserCommands customCommands = AnalyserCommands::preset(AnalyserCommands::Scpi); // the "Custom" set

    // Plot and results
    void setupResults();
    void setupFitMethods();
    void showFit(); // the last fit as graph 1, residuals and twResults
    // The results table (mainwindow_results.cpp): resultRows shown, frequencies in Hz with SI prefixes.
    void showResults();
    static QString copiedText(const QTableWidgetItem *item);
    QVector<cFitResultRow> resultRows;
    // The plot's context menu (mainwindow_plotmenu.cpp).
    void setupPlotMenu();
    QMenu *plotMenu = nullptr;
    PointPlot *pointPlot;
    // After every change of the table, however made: the points redrawn, the fit
    // marked out of date, current again, or gone with the last point.
    void tableChanged();
    void setFitCurrent(bool current);
    void removeFit();
    QString plotTitle() const; // what an exported plot is headed by
    TablePoints fitTable; // the table the fit was made of, a copy of its own
    int fitStep = -1;     // the undo stack's index at that table
    bool fitCurrent = true;
    bool tableIsFitted() const; // the table is the fit's

    // Settings
    enum class Folder { Open, Save, Export };
    void loadSettings();
    void saveSettings() const; // written and synced at once
    void watchSettings();      // each remembered input saved as it changes
    // The path a file dialog starts at: fileName in the folder last used for it.
    QString dialogPath(Folder folder, const QString &fileName = QString()) const;
    void rememberFolder(Folder folder, const QString &chosenFile);
    QHash<int, QString> lastFolders;

    // Undo and the recovery journal (mainwindow_undo.cpp)
    void initUndo();
    void pushChange(QUndoCommand *command);
    void addPoints(const QVector<cPoint> &points, const QString &text);
    void updateUndoActions();
    void pointsSaved(); // the table is on disk as it stands
    void finishJournal();
    void checkJournal(); // after each change: a failed write reported, a broken journal mended
    QUndoStack *undoStack = nullptr;
    PointJournal *journal = nullptr;
    QAction *actionUndo = nullptr;
    QAction *actionRedo = nullptr;
    bool keepJournal = false;
    QWidget *journalWarning = nullptr; // in the status bar while the journal cannot be written
    qint64 journalRetryAt = 0;         // when a broken journal is next written whole (ms since 1970)

    // Closing (mainwindow_close.cpp)
    bool saveData();            // Save Data; false when cancelled or failed
    bool saveDataAs();          // Save Data As: always asks for the file
    bool writeData(const QString &fileName); // the table to fileName, which becomes its file
    // The file the table was last saved to, written by Save Data without a question;
    // empty: none, or the table changed by an Open or Clear Data since.
    QString tableFile;
    // Lines of a file or the clipboard that were not taken, in a box with this title.
    void showSkippedLines(const QString &title, const cSkippedLines &skipped);
    bool measuring() const;     // a run or sweep is in progress, or its end commands
    bool askToStop();           // true: stop it and close
    bool stopForClose();        // a run or sweep ended, the instruments safe; false if none ran
    bool askAboutUnsaved();     // false: the close is cancelled
    bool askingClose = false;

    // Opening a file on a worker thread (mainwindow_open.cpp)
    // False when the file was not read (refused, cancelled, a read error).
    bool openPointFile(const QString &fileName, cSkippedLines *skipped);
    bool openingFile = false;
    QVector<QPair<QVector<cPoint>, QString>> heldBack; // points measured meanwhile
};

#endif
