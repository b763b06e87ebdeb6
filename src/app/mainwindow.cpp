#include "app/mainwindow.h"

#include <QApplication>
#include <QProgressBar>
#include <QSpinBox>
#include <QStatusBar>

#include "app/aboutform.h"
#include "app/pointcommands.h"
#include "table/pointtable.h"
#include "widgets/qdoubledelegate.h"
#include "measure/bench.h"
#include "ui_mainwindow.h"


MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent),
      ui(new Ui::MainWindow),
      dataModel(new PointModel(this)),
      aboutForm(new AboutForm(this)),
      bench(new Bench(this)),
      pointPlot(nullptr)
{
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

    // Points come from the bench, whoever started them: a run's, or a sweep's once it
    // has checked the generator again.
    connect(bench, &Bench::pointMeasured, this,
            [this](const cPoint &point) { addPoints({point}, tr("Measured Point")); });
    connect(bench, &Bench::runEnded, this, &MainWindow::runEnded);
    connect(bench, &Bench::readingProgress, ui->progressBar, &QProgressBar::setValue);
    connect(bench, &Bench::waitingForSweep, this, [this] {
        ui->statusBar->showMessage(QStringLiteral("Waiting for the analyser's sweep to end\u2026"));
    });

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
