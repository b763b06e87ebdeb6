#ifndef KESTRAME_MAINWINDOW_H
#define KESTRAME_MAINWINDOW_H

// The window: it builds one panel for each dock (and the plot's), wires them to each
// other and to the bench, and keeps the menus, the title and the questions asked at a
// close. What a dock does is its panel's.

#include <QMainWindow>
#include <QPoint>
#include <QString>

#include <optional>

#include "fit/fitresult.h"
#include "fit/regressfactory.h"
#include "instrument/gpibdriver.h"

class AboutForm;
class Bench;
class ControlsPanel;
class DataPanel;
class FitPanel;
class Folders;
class PlotPanel;
class SettingsTable;
class StatusLine;
class SweepPanel;
class QCloseEvent;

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
    void setDelays(const Delays &chosen);
    // What Calculate makes its fit with; createRegressCalculation unless a test gives another.
    void setFitFactory(const cRegressCalculationFactory &factory);

    // The fit drawn as graph 1; none before the first completed fit, nor once the table
    // is left empty.
    std::optional<FitResult> lastFit() const;
    // False once the table has changed from the one the last fit was made of.
    bool fitIsCurrent() const;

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
    void on_pbCaptureTrace_clicked();
    void on_actionClear_triggered();
    void on_actionAddPoint_triggered();
    void on_actionOpen_triggered();
    void on_actionSave_triggered();
    void on_actionSaveAs_triggered();
    void on_actionScaleX_triggered();
    void on_actionDelete_Selection_triggered();
    void on_pbCalculate_clicked();
    void on_actionExportPlot_triggered();
    void on_actionCopyPlot_triggered();
    void on_actionUseAsReference_triggered();
    void on_actionOpenReference_triggered();
    void on_actionClearReference_triggered();
    void on_actionMeasurementDetails_triggered();
    void on_actionExportReport_triggered();
    void copyResults();
    void copyDataRows(); // Ctrl+C in the data table
    void pastePoints();  // Ctrl+V there
    void showCommaHint();
    // Why a typed value was refused, in the status bar for a few seconds.
    void showHint(const QString &hint);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void connectPanels();
    void arrangeDocks();
    void initSettings();
    void markSimulated();
    QString plotHeading() const;
    bool askToStop();       // true: stop it and close
    bool askAboutUnsaved(); // false: the close is cancelled

    Ui::MainWindow *ui;
    AboutForm *aboutForm;
    Bench *bench; // the analyser, the generator, the averaged run and the sweep
    StatusLine *status;
    Folders *folders;
    SettingsTable *settings;
    ControlsPanel *controls;
    SweepPanel *sweepPanel;
    DataPanel *data;
    FitPanel *fitPanel;
    PlotPanel *plotPanel;
    Delays delays;
    // Asking: a close question is open, and a second close waits for it. Ending: the
    // program ends without a question (a signal), whatever was being asked.
    enum class Closing { No, Asking, Ending } closing = Closing::No;
};

#endif
