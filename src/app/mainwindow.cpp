#include "app/mainwindow.h"

#include <QApplication>
#include <QProgressBar>
#include <QSpinBox>
#include <QStatusBar>

#include "app/aboutform.h"
#include "app/pointcommands.h"
#include "data/pointtable.h"
#include "widgets/qdoubledelegate.h"
#include "instrument/instrumentsession.h"
#include "measure/measurementrun.h"
#include "measure/sweep.h"
#include "ui_mainwindow.h"


MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent),
      ui(new Ui::MainWindow),
      dataModel(new PointModel(this)),
      aboutForm(new AboutForm(this)),
      session(new InstrumentSession(this)),
      run(new MeasurementRun(session, this)),
      generatorSession(new InstrumentSession(this)),
      sweep(new Sweep(generatorSession, session, run, this)),
      pointPlot(nullptr)
{
    session->setObjectName(QStringLiteral("instrumentSession"));
    run->setObjectName(QStringLiteral("measurementRun"));

    // The icons live in a static library; make sure the linker keeps them.
    Q_INIT_RESOURCE(resources);

    ui->setupUi(this);

    // The plot alone greets the operator; the Panels menu brings the docks.
    ui->dwControls->setVisible(false);
    ui->dwData->setVisible(false);
    ui->dwCalculation->setVisible(false);

    connect(ui->actionAbout_Qt, SIGNAL(triggered(bool)), qApp, SLOT(aboutQt()));
    connect(ui->menuPanels, SIGNAL(aboutToShow()), this, SLOT(updatePanelsMenu()));
    connect(ui->actionUpdateGraph, SIGNAL(triggered(bool)), this, SLOT(updateGraph()));
    connect(ui->actionAbout, SIGNAL(triggered(bool)), aboutForm, SLOT(exec()));

    setupPointTable(dataModel);
    auto *delegate = new qDoubleDelegate(this);
    ui->twData->setModel(dataModel);
    ui->twData->setItemDelegate(delegate);
    initNumberEntry(delegate);
    setupDataCopy();

    setupPlot();

    connect(run, &MeasurementRun::idleChanged, this, &MainWindow::setIdle);
    connect(run, &MeasurementRun::progress, ui->progressBar, &QProgressBar::setValue);
    connect(run, &MeasurementRun::pointReady, this,
            [this](double x, double mean, double spread, int readings, int total) {
                // A sweep's point comes from the sweep, once it has checked the generator again.
                if (sweep->isRunning())
                    return;
                addPoints({{x, mean, spread}}, tr("Measured Point"));
                ui->statusBar->showMessage(pointAddedText(x, mean, spread, readings, total));
            });
    connect(run, &MeasurementRun::runStopped, this, [this](int readings) {
        // A sweep reports its own end.
        if (!sweep->isRunning())
            ui->statusBar->showMessage(stoppedWithoutPointText(readings));
    });
    // A sweep reports its own progress in place of each point's.
    connect(sweep, &Sweep::pointReady, this, [this](double x, double mean, double spread) {
        addPoints({{x, mean, spread}}, tr("Measured Point"));
    });
    connect(run, &MeasurementRun::runFailed, this, &MainWindow::runFailed);
    connect(run, &MeasurementRun::runRefused, this, &MainWindow::runRefused);
    connect(run, &MeasurementRun::waitingForSweep, this, [this] {
        ui->statusBar->showMessage(QStringLiteral("Waiting for the analyser's sweep to end\u2026"));
    });
    connect(ui->sbPointsCount, QOverload<int>::of(&QSpinBox::valueChanged), run,
            &MeasurementRun::setReadingsPerPoint);
    run->setReadingsPerPoint(ui->sbPointsCount->value());

    initInstrument();
    initSweep();
    initCommands();
    initUndo();

    // Results, then what the last session left: after every widget is ready.
    setupResults();
    arrangeDocks();
    loadSettings();
    watchSettings();
}

MainWindow::~MainWindow()
{
    finishJournal();
    delete ui;
}

void MainWindow::updatePanelsMenu()
{
    // The docks are the truth; the check marks follow them. A dock behind another's
    // tab is open though not visible: its entry stays checked, and opening the menu
    // never closes it.
    ui->actionControls->setChecked(!ui->dwControls->isHidden());
    ui->actionData->setChecked(!ui->dwData->isHidden());
    ui->actionCalculation->setChecked(!ui->dwCalculation->isHidden());
    ui->actionSweep->setChecked(!ui->dwSweep->isHidden());
}
