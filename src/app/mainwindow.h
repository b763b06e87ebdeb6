#ifndef KESTRAME_MAINWINDOW_H
#define KESTRAME_MAINWINDOW_H

#include <QMainWindow>
#include <QPoint>
#include <QString>

#include "instrument/gpibdriver.h"
#include "instrument/markerpos.h"

class QStandardItemModel;
class QTimer;
class AboutForm;
class cAbstractRegressCalculation;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Replaces the driver the GPIB link talks through (a test fake, or a library
    // loaded by the caller). Without it the link loads the platform driver on first use.
    void setGpibDriver(const GpibDriver &driver);

public slots:
    void updateGraph();

private slots:
    void updatePanelsMenu();
    void on_twData_customContextMenuRequested(QPoint pos);
    void on_pbSearchPeak_clicked();
    void on_pbGetMarkerPos_clicked();
    void on_pbStartMeasure_clicked();
    void addPoint(double x, double y, double delta);
    void timerTick();
    void on_actionClear_triggered();
    void on_actionAddPoint_triggered();
    void on_actionOpen_triggered();
    void on_actionSave_triggered();
    void on_actionDelete_Selection_triggered();
    void on_pbCalculate_clicked();
    void on_actionExportPlot_triggered();

private:
    friend class MainWindowProbe; // lets the test suites look inside

    // plot (src/plot)
    void setupPlot();

    // GPIB link and marker commands (src/instrument)
    void initInstrument(); // last step of the constructor: loads the driver, flags the simulator
    bool gpibOpen();
    void gpibWrite(const QString &command);
    double gpibRead();
    void gpibClose();
    void gpibError(const QString &message);
    MarkerPos readMarkerPos();

    // measurement run (src/measure)
    void setIdle(bool idle);

    Ui::MainWindow *ui;
    int gpibDevice;
    bool idle;
    double ySum;
    double ySquareSum;
    QStandardItemModel *dataModel;
    cAbstractRegressCalculation *calculation;
    AboutForm *aboutForm;

    // Implementation state beyond the members above.
    GpibDriver gpibDriver;       // all null until loaded or injected
    QTimer *tickTimer = nullptr; // the one single-shot timer of a measurement run

    static int tickCount;
};

#endif
