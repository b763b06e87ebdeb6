#include "app/mainwindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QStatusBar>
#include <QUndoStack>

#include "app/aboutform.h"
#include "app/controlspanel.h"
#include "app/datapanel.h"
#include "app/fitpanel.h"
#include "app/folders.h"
#include "app/plotpanel.h"
#include "app/pointcommands.h"
#include "app/settingstable.h"
#include "app/statusline.h"
#include "app/sweeppanel.h"
#include "data/pointfile.h"
#include "measure/bench.h"
#include "measure/setuprecord.h"
#include "plot/pointplot.h"
#include "widgets/numberspinbox.h"
#include "ui_mainwindow.h"

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent),
      ui(new Ui::MainWindow),
      aboutForm(new AboutForm(this)),
      bench(new Bench(this))
{
    // The icons live in a static library; make sure the linker keeps them.
    Q_INIT_RESOURCE(resources);

    ui->setupUi(this);

    // The plot alone greets the operator; the Panels menu brings the docks.
    ui->dwControls->setVisible(false);
    ui->dwData->setVisible(false);
    ui->dwCalculation->setVisible(false);
    ui->dwSweep->setVisible(false);

    connect(ui->actionAbout_Qt, SIGNAL(triggered(bool)), qApp, SLOT(aboutQt()));
    connect(ui->menuPanels, SIGNAL(aboutToShow()), this, SLOT(updatePanelsMenu()));
    connect(ui->actionUpdateGraph, SIGNAL(triggered(bool)), this, SLOT(updateGraph()));
    connect(ui->actionAbout, SIGNAL(triggered(bool)), aboutForm, SLOT(exec()));

    status = new StatusLine(ui->statusBar, this);
    folders = new Folders(this);
    settings = new SettingsTable(this);
    data = new DataPanel(ui, bench, folders, status, this);
    plotPanel = new PlotPanel(ui, data->model(), folders, this);
    fitPanel = new FitPanel(ui, data->model(), status, this);
    controls = new ControlsPanel(ui, bench, status, this);
    sweepPanel = new SweepPanel(ui, bench, status, this);
    ui->menuData->addSeparator();
    ui->menuData->addAction(ui->actionMeasurementDetails);
    ui->menuData->addAction(data->undoAction());
    ui->menuData->addAction(data->redoAction());
    connectPanels();

    arrangeDocks();
    initSettings();
    // Each setup in a saved record names the instruments it was measured with.
    bench->setIdentifyFirst(true);
    // Loading now lets the title show the simulator from the start.
    bench->loadDriver();
    markSimulated();
}

MainWindow::~MainWindow()
{
    data->finish(closing == Closing::Ending);
    delete ui;
}

void MainWindow::connectPanels()
{
    connect(bench, &Bench::instrumentFailed, this, &MainWindow::showInstrumentError);
    connect(bench, &Bench::simulatedChanged, this, &MainWindow::markSimulated);
    // A run or sweep about to start: the layout too is kept, in case the program does not live to close.
    connect(controls, &ControlsPanel::aboutToMeasure, settings, [this] { settings->saveAll(); });
    connect(sweepPanel, &SweepPanel::aboutToMeasure, settings, [this] { settings->saveAll(); });
    connect(controls, &ControlsPanel::commandsChanged, sweepPanel, &SweepPanel::updateControls);
    connect(controls, &ControlsPanel::traceCaptured, data, &DataPanel::addCapturedPoints);
    connect(sweepPanel, &SweepPanel::calculateRequested, fitPanel, &FitPanel::calculate);
    // Each change of the table: the fit follows it, then the plot, in one picture.
    connect(data, &DataPanel::pointsChanged, this, [this] {
        const PointPlot::ReplotOnce once(plotPanel->plot());
        fitPanel->tableChanged();
        plotPanel->redraw();
    });
    connect(fitPanel, &FitPanel::fitChanged, plotPanel,
            [this] { plotPanel->showFit(fitPanel->fit(), fitPanel->isCurrent()); });
    connect(data, &DataPanel::fileOpened, plotPanel, &PlotPanel::followPoints);
    // Save writes the fit into the record only while it is the table's.
    connect(fitPanel, &FitPanel::fitChanged, data, [this] { data->setCurrentFit(fitPanel->currentFit()); });
    connect(data, &DataPanel::settingsChosen, this, [this](const RecordSetup &setup) {
        SetupConditions conditions;
        QString badKey;
        if (!setupConditions(setup, &conditions, &badKey)) {
            QMessageBox::warning(this, tr("Measurement Details"),
                                 tr("The setup's \"%1\" cannot be read: no setting was changed.").arg(badKey));
            return;
        }
        controls->useConditions(conditions);
        sweepPanel->useConditions(conditions);
        status->show(tr("The setup's settings are in the docks; nothing is measured until you start it"));
    });
    connect(data, &DataPanel::cleanChanged, this, [this](bool clean) { setWindowModified(!clean); });
    connect(data, &DataPanel::fileShownChanged, this, &QWidget::setWindowFilePath);
    connect(plotPanel, &PlotPanel::exported, status, &StatusLine::show);
    connect(bench, &Bench::referenceChanged, plotPanel,
            [this](const QString &text) { plotPanel->setRelative(!text.isEmpty()); });

    // Typed numbers: every field reads them by the same rules, and a comma, which would
    // be taken for a decimal separator, keeps the text from being one and says why.
    connect(data, &DataPanel::commaTyped, this, &MainWindow::showCommaHint);
    connect(data, &DataPanel::entryRefused, this, &MainWindow::showHint);
    for (qDecimalSpinBox *box : findChildren<qDecimalSpinBox *>())
        connect(box, &qDecimalSpinBox::commaTyped, this, &MainWindow::showCommaHint);
    for (qIntegerSpinBox *box : findChildren<qIntegerSpinBox *>())
        connect(box, &qIntegerSpinBox::commaTyped, this, &MainWindow::showCommaHint);
}

void MainWindow::setDelays(const Delays &chosen)
{
    delays = chosen;
    data->setOpenDelays(delays.openDialogMs, delays.openSliceMs);
    fitPanel->setDialogDelay(delays.fitDialogMs);
}

void MainWindow::setFitFactory(const cRegressCalculationFactory &factory) { fitPanel->setFactory(factory); }
std::optional<FitResult> MainWindow::lastFit() const { return fitPanel->fit(); }
bool MainWindow::fitIsCurrent() const { return fitPanel->isCurrent(); }
void MainWindow::openFile(const QString &fileName) { data->openFile(fileName); }
void MainWindow::setGpibDriver(const GpibDriver &driver) { bench->setGpibDriver(driver); }
bool MainWindow::setResource(const QString &text) { return controls->setResource(text); }
void MainWindow::offerRecovery()
{
    data->offerRecovery();
    data->offerReference();
}
void MainWindow::updateGraph() { plotPanel->showDataRanges(); }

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

// Simulated readings must never pass for measured ones: say so in the title.
void MainWindow::markSimulated()
{
    const QString suffix = QStringLiteral(" \u2014 simulated analyser");
    QString title = windowTitle();
    if (title.endsWith(suffix))
        title.chop(suffix.size());
    if (bench->isSimulated())
        title += suffix;
    setWindowTitle(title);
}

void MainWindow::showInstrumentError(const QString &title, const QString &text)
{
    QMessageBox::warning(this, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

// What an exported plot is headed by: the file, and the fit while it is the table's.
QString MainWindow::plotHeading() const
{
    const QString file = QFileInfo(windowFilePath()).fileName();
    const QString title = file.isEmpty() ? tr("Unsaved measurement") : file;
    const QString fit = fitPanel->summaryLine();
    return fit.isEmpty() ? title : title + QLatin1Char('\n') + fit;
}

void MainWindow::showCommaHint() { showHint(decimalCommaHint()); }
void MainWindow::showHint(const QString &hint) { status->showHint(hint, delays.hintMs); }

void MainWindow::on_pbSearchPeak_clicked() { controls->readMarker(true); }
void MainWindow::on_pbGetMarkerPos_clicked() { controls->readMarker(false); }
void MainWindow::on_pbIdentify_clicked() { controls->identify(); }
void MainWindow::on_pbStartMeasure_clicked() { controls->startOrStop(); }
void MainWindow::on_pbAnalyserCommands_clicked() { controls->editCommands(); }
void MainWindow::on_pbCaptureTrace_clicked() { controls->captureOrStop(); }
void MainWindow::on_pbSweep_clicked()
{
    // A sweep reads the analyser's line as it stands, as a run does.
    if (bench->sweepInProgress() || controls->useResource())
        sweepPanel->startOrStop();
}
void MainWindow::addPoint(double x, double y, double delta) { data->addPoint(x, y, delta); }
void MainWindow::on_twData_customContextMenuRequested(QPoint) { data->showContextMenu(); }
void MainWindow::on_actionClear_triggered() { data->clear(); }
void MainWindow::on_actionAddPoint_triggered() { data->addPointByDialog(); }
void MainWindow::on_actionOpen_triggered() { data->open(); }
void MainWindow::on_actionSave_triggered() { data->save(); }
void MainWindow::on_actionSaveAs_triggered() { data->saveAs(); }
void MainWindow::on_actionScaleX_triggered() { data->scaleX(); }
void MainWindow::on_actionDelete_Selection_triggered() { data->deleteSelection(); }
void MainWindow::copyDataRows() { data->copyRows(); }
void MainWindow::pastePoints() { data->paste(); }
void MainWindow::on_pbCalculate_clicked() { fitPanel->calculate(); }
void MainWindow::copyResults() { fitPanel->copyResults(); }
void MainWindow::on_actionExportPlot_triggered() { plotPanel->exportPlot(plotHeading()); }
void MainWindow::on_actionCopyPlot_triggered() { plotPanel->copyPlot(); }
void MainWindow::on_actionUseAsReference_triggered() { data->useTableAsReference(); }
void MainWindow::on_actionOpenReference_triggered() { data->openReference(); }
void MainWindow::on_actionClearReference_triggered() { data->clearReference(); }
void MainWindow::on_actionMeasurementDetails_triggered() { data->showDetails(); }
void MainWindow::on_actionExportReport_triggered() { data->exportReport(fitPanel->currentFit(), fitPanel->method()); }
