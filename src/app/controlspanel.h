#ifndef KESTRAME_CONTROLSPANEL_H
#define KESTRAME_CONTROLSPANEL_H

// The Controls dock: which analyser, its command set, Identify, the marker buttons,
// and Start/Stop of an averaged run with its settings. It drives the bench and
// follows what the bench is doing.

#include <QObject>

#include "data/measurementrecord.h"
#include "instrument/commandset.h"

class Bench;
struct SetupConditions;
class StatusLine;
class QWidget;
namespace Ui {
class MainWindow;
}

class ControlsPanel : public QObject
{
    Q_OBJECT

public:
    ControlsPanel(Ui::MainWindow *ui, Bench *bench, StatusLine *status, QWidget *window);

    // The analyser's line to the bench; false, with the reason in the status bar, when
    // it is no resource string.
    bool applyResource();
    // That, and the line remembered among those used, for an exchange about to start.
    bool useResource();
    bool setResource(const QString &text);

    void identify();
    void readMarker(bool searchPeak);
    // Start, or Stop while the run takes readings.
    void startOrStop();
    // Capture Trace, or Stop Capture while one runs.
    void captureOrStop();
    void editCommands();

    // The user's own command set, the "Custom" one.
    const AnalyserCommands &customCommands() const { return custom; }
    void setCustomCommands(const AnalyserCommands &commands);
    void applyCommands(); // the chosen set to the bench
    // A setup's analyser, commands and run settings, to measure again as it was.
    void useConditions(const SetupConditions &conditions);

signals:
    // A run is about to start: what the window would keep at a close is worth keeping now.
    void aboutToMeasure();
    // Another set of commands is in force, or the user's own set changed.
    void commandsChanged();
    void customCommandsChanged();
    // A capture ended with its points, measured under `setup`.
    void traceCaptured(const QVector<cPoint> &points, const SetupRef &setup);

private:
    void applySettings();
    void updateControls();
    AnalyserCommands::Preset preset() const;

    Ui::MainWindow *ui;
    Bench *bench;
    StatusLine *status;
    QWidget *window;
    AnalyserCommands custom = AnalyserCommands::preset(AnalyserCommands::Custom);
};

// Whether the chosen commands can wait for a fresh sweep, for the check boxes that ask for one.
QString freshSweepRefusal(const AnalyserCommands &commands);

#endif
