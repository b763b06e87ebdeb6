#ifndef KESTRAME_SWEEPPANEL_H
#define KESTRAME_SWEEPPANEL_H

// The Sweep dock: a band measured unattended, with the generator stepping the tone.

#include <QObject>

class Bench;
struct SetupConditions;
class StatusLine;
class QWidget;
namespace Ui {
class MainWindow;
}

class SweepPanel : public QObject
{
    Q_OBJECT

public:
    SweepPanel(Ui::MainWindow *ui, Bench *bench, StatusLine *status, QWidget *window);

    bool applyGeneratorResource();
    // Run Sweep, or Stop Sweep while one runs; the analyser's line is the caller's to apply.
    void startOrStop();
    // Enables the dock's inputs as the bench and the analyser's commands allow.
    void updateControls();
    // A setup's tolerance and, for a sweep's, its generator and sweep.
    void useConditions(const SetupConditions &conditions);

signals:
    void aboutToMeasure();
    // A sweep ended whole with "Calculate when done" checked.
    void calculateRequested();

private:
    void applySettings();

    Ui::MainWindow *ui;
    Bench *bench;
    StatusLine *status;
};

#endif
