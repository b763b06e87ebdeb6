/*
 * Ties the main window's measuring controls to the Bench: edits are pushed to it as resource,
 * command set and settings, and its signals come back as progress, status text and enabled states.
 * The text in leResource decides which analyser is used, and the GPIB box is kept in step with it
 * in both directions. The command set follows the combo box, with the user's own set held in
 * custom. Each action that talks to the analyser passes through useResource() first, and
 * updateControls() keeps runs, sweeps and captures from overlapping.
 */
#include "app/controlspanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>

#include "app/analysercommandsdialog.h"
#include "app/resourcemenu.h"
#include "app/statusline.h"
#include "measure/bench.h"
#include "measure/setuprecord.h"
#include "ui_mainwindow.h"

// Empty when the set allows fresh sweeps; otherwise the reason, which updateControls() uses both
// to disable the check box and as its tool tip.
QString freshSweepRefusal(const AnalyserCommands &commands)
{
    return commands.canFreshSweep() ? QString()
                                    : QStringLiteral("The analyser's commands have no per-reading query that "
                                                     "answers when a sweep is done (see Commands\u2026)");
}

ControlsPanel::ControlsPanel(Ui::MainWindow *ui, Bench *bench, StatusLine *status, QWidget *window)
    : QObject(window),
      ui(ui),
      bench(bench),
      status(status),
      window(window)
{
    connect(bench, &Bench::busyChanged, this, &ControlsPanel::updateControls);
    // The lambdas here write this->status and this->ui because the constructor's parameters hide
    // the members of the same name and are not captured.
    connect(bench, &Bench::runEnded, this, [this](const RunOutcome &outcome) { this->status->show(outcome.statusText()); });
    connect(bench, &Bench::readingProgress, ui->progressBar, &QProgressBar::setValue);
    connect(bench, &Bench::analyserNotice, status, &StatusLine::show);
    connect(bench, &Bench::traceStarted, this,
            [this](int trace, int traces) { this->status->show(traceProgressText(trace, traces)); });
    // The bar counts traces while a capture runs, readings otherwise.
    connect(bench, &Bench::captureProgress, this, [this](int done, int traces) {
        this->ui->progressBar->setRange(0, traces);
        this->ui->progressBar->setValue(done);
    });
    connect(bench, &Bench::captureEnded, this, [this](const CaptureOutcome &outcome) {
        if (outcome.kind == CaptureOutcome::Captured && !outcome.points.isEmpty())
            emit traceCaptured(outcome.points, outcome.setup);
        // A whole capture leaves the bar full, e.g. 5 of 5 traces; any other ending puts it back
        // to 0 of 100. The maximum is kept at 1 or more because a range of 0 to 0 turns a
        // QProgressBar into a busy indicator.
        const bool whole = outcome.kind == CaptureOutcome::Captured;
        this->ui->progressBar->setRange(0, whole ? std::max(outcome.traces, 1) : 100);
        this->ui->progressBar->setValue(whole ? std::max(outcome.traces, 1) : 0);
        this->status->show(outcome.statusText());
    });
    connect(bench, &Bench::runEnded, this, [this] { this->ui->progressBar->setRange(0, 100); });
    connect(bench, &Bench::waitingForSweep, this,
            [this] { this->status->show(QStringLiteral("Waiting for the analyser's sweep to end\u2026")); });
    // editingFinished comes on Enter or when the field loses focus, so a half-typed resource is
    // not reported as an error.
    connect(ui->leResource, &QLineEdit::editingFinished, this, [this] { applyResource(); });
    connect(ui->sbGpibAddress, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int address) {
        // The spin box speaks GPIB: choosing an address chooses that GPIB instrument.
        Resource r;
        // Text that already names this address is left as typed. Otherwise it is rewritten,
        // keeping the board of a GPIB resource: with board 1, address 5 in the field, choosing 7
        // gives board 1, address 7. A resource of another kind gives way to board 0.
        if (!parseResource(this->ui->leResource->text(), &r, nullptr) || r.kind != Resource::Gpib
            || r.address != address)
            this->ui->leResource->setText(gpibResourceText(address, r.kind == Resource::Gpib ? r.board : 0));
        // setText() does not send editingFinished, so the new text has to be applied here.
        applyResource();
    });
    attachResourceMenu(ui->pbFindInstrument, ui->leResource);

    ui->cbAnalyserCommands->addItems(AnalyserCommands::presetNames());
    // The index is cast to a Preset in preset(), so presetNames() must list the names in the
    // enum's order. It is set before the connection below, and applyCommands() is called once at
    // the end instead.
    ui->cbAnalyserCommands->setCurrentIndex(AnalyserCommands::Scpi);
    connect(ui->cbAnalyserCommands, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ControlsPanel::applyCommands);

    connect(ui->sbPointsCount, QOverload<int>::of(&QSpinBox::valueChanged), this, &ControlsPanel::applySettings);
    connect(ui->chkFreshSweep, &QCheckBox::toggled, this, &ControlsPanel::applySettings);
    connect(ui->dsbSweepWait, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &ControlsPanel::applySettings);
    // Pushes the controls' initial values to the bench, which the signals would do only after a
    // first change.
    applyResource();
    applyCommands();
    applySettings();
}

// The run's part of the bench's settings, whenever one of them changes.
void ControlsPanel::applySettings()
{
    // Starts from the bench's current settings so that the fields this panel does not own keep
    // their values.
    BenchSettings b = bench->settings();
    b.readingsPerPoint = ui->sbPointsCount->value();
    b.freshSweep = ui->chkFreshSweep->isChecked();
    // The box is in seconds: 2.5 becomes 2500.
    b.sweepWaitMs = int(ui->dsbSweepWait->value() * 1000);
    bench->setSettings(b);
}

// On text that does not parse, the bench keeps its previous resource and the reason goes to the
// status line.
bool ControlsPanel::applyResource()
{
    Resource r;
    QString error;
    if (!parseResource(ui->leResource->text(), &r, &error)) {
        status->show(error);
        return false;
    }
    bench->setAnalyserResource(r);
    // The address box follows a GPIB resource typed in full.
    if (r.kind == Resource::Gpib && ui->sbGpibAddress->value() != r.address) {
        // Without the block, the box's valueChanged handler would call this method again from
        // inside itself.
        const QSignalBlocker block(ui->sbGpibAddress);
        ui->sbGpibAddress->setValue(r.address);
    }
    return true;
}

// Called before each exchange, so that text put into the field by code is applied as well. Only a
// resource that parsed is remembered.
bool ControlsPanel::useResource()
{
    if (!applyResource())
        return false;
    rememberResource(ui->leResource->text().trimmed());
    return true;
}

bool ControlsPanel::setResource(const QString &text)
{
    ui->leResource->setText(text);
    return applyResource();
}

void ControlsPanel::updateControls()
{
    // Called on each busyChanged and after a change of command set, since the fresh sweep box
    // depends on both.
    const bool sweeping = bench->sweepInProgress();
    const bool reading = bench->runInProgress();
    const bool busy = bench->instrumentsBusy();
    const bool free = !reading && !sweeping && !busy && !bench->isCapturing();
    const bool capturing = bench->isCapturing();
    ui->pbStartMeasure->setText(reading ? QStringLiteral("Stop") : QStringLiteral("Start"));
    ui->pbCaptureTrace->setText(capturing ? QStringLiteral("Stop Capture") : QStringLiteral("Capture Trace"));
    // Start, Run Sweep and Capture Trace exclude each other; each stays at hand to stop itself.
    ui->pbCaptureTrace->setEnabled(capturing || free);
    for (QWidget *w : std::initializer_list<QWidget *>{
             ui->leResource, ui->sbGpibAddress, ui->sbPointsCount, ui->pbSearchPeak, ui->pbGetMarkerPos,
             ui->pbIdentify, ui->cbAnalyserCommands, ui->pbAnalyserCommands, ui->dsbSweepWait,
             ui->pbFindInstrument})
        w->setEnabled(free);
    const QString why = freshSweepRefusal(bench->analyserCommands());
    ui->chkFreshSweep->setEnabled(free && why.isEmpty());
    ui->chkFreshSweep->setToolTip(why);
    // Stop stays at hand while a run reads; nothing else may start an exchange. A
    // sweep's own runs are stopped with the sweep.
    ui->pbStartMeasure->setEnabled(!sweeping && !capturing && (!busy || reading));
    if (busy || sweeping)
        window->setCursor(Qt::BusyCursor);
    else
        window->unsetCursor();
}

void ControlsPanel::readMarker(bool searchPeak)
{
    if (!useResource())
        return;
    bench->readMarker(searchPeak, this, [this](const InstrumentAnswer<MarkerReading> &answer) {
        if (!answer.ok) {
            status->show(QStringLiteral("Marker Pos: no reading (%1)").arg(answer.reason));
            return;
        }
        status->show(QStringLiteral("Marker Pos: X = %1; Y = %2").arg(answer.value.x).arg(answer.value.y));
    });
}

void ControlsPanel::identify()
{
    if (!useResource())
        return;
    bench->identify(this, [this](const InstrumentAnswer<Identity> &answer) {
        if (!answer.ok) {
            status->show(QStringLiteral("Instrument: no reply (%1)").arg(answer.reason));
            return;
        }
        // The reply chooses the command set, unless the user chose a set of their own.
        if (preset() != AnalyserCommands::Custom && answer.value.preset != AnalyserCommands::Custom)
            ui->cbAnalyserCommands->setCurrentIndex(answer.value.preset);
        // preset() is read again here, after the index may have changed, so the name shown is that
        // of the set now in force.
        status->show(QStringLiteral("Instrument: %1 (commands: %2)")
                         .arg(answer.value.reply, AnalyserCommands::presetName(preset())));
    });
}

void ControlsPanel::startOrStop()
{
    // Stopping comes before the resource check, so that a bad text in the field cannot keep a run
    // from being stopped.
    if (bench->runInProgress()) {
        bench->stopRun();
        return;
    }
    if (!useResource())
        return;
    // Sent before the run starts, so directly connected receivers finish their work first.
    emit aboutToMeasure();
    bench->startRun();
}

// Brings the panel to a record's conditions. An analyser text that does not parse is reported, and
// the other conditions are still applied.
void ControlsPanel::useConditions(const SetupConditions &c)
{
    setResource(c.analyser);
    const AnalyserCommands::Preset matching = c.commands.matchingPreset();
    if (matching == AnalyserCommands::Custom) {
        // Stored before the combo box changes, because applyCommands() reads it as soon as Custom
        // is selected.
        custom = c.commands;
        emit customCommandsChanged();
    }
    // Setting a combo box to the index it already has sends no signal, so an unchanged choice must
    // be applied directly, or a new custom set would not reach the bench.
    if (preset() == matching)
        applyCommands();
    else
        ui->cbAnalyserCommands->setCurrentIndex(matching);
    // These three reach the bench through applySettings(), which their change signals call.
    ui->sbPointsCount->setValue(c.settings.readingsPerPoint);
    ui->chkFreshSweep->setChecked(c.settings.freshSweep);
    ui->dsbSweepWait->setValue(c.settings.sweepWaitMs / 1000.0);
}

void ControlsPanel::captureOrStop()
{
    if (bench->isCapturing()) {
        bench->stopCapture();
        return;
    }
    if (!useResource())
        return;
    emit aboutToMeasure();
    ui->progressBar->setValue(0);
    bench->startCapture();
}

AnalyserCommands::Preset ControlsPanel::preset() const
{
    return AnalyserCommands::Preset(ui->cbAnalyserCommands->currentIndex());
}

void ControlsPanel::applyCommands()
{
    const AnalyserCommands::Preset chosen = preset();
    // The bench gets the set before commandsChanged is sent, so a receiver that asks it sees the
    // new one.
    bench->setAnalyserCommands(chosen == AnalyserCommands::Custom ? custom : AnalyserCommands::preset(chosen));
    updateControls();
    emit commandsChanged();
}

// Takes effect at once only if Custom is selected; otherwise the set waits until it is. Unlike
// editCommands(), it does not send customCommandsChanged.
void ControlsPanel::setCustomCommands(const AnalyserCommands &commands)
{
    custom = commands;
    if (preset() == AnalyserCommands::Custom)
        applyCommands();
}

void ControlsPanel::editCommands()
{
    // Opens on the set in force, which may be a preset. Accepting it unchanged keeps that preset
    // selected; an edit becomes the custom set and selects Custom, leaving the preset itself as it
    // was.
    AnalyserCommandsDialog dialog(bench->analyserCommands(), window);
    if (dialog.exec() != QDialog::Accepted || !dialog.changed())
        return;
    custom = dialog.commands();
    emit customCommandsChanged();
    if (preset() == AnalyserCommands::Custom)
        applyCommands();
    else
        ui->cbAnalyserCommands->setCurrentIndex(AnalyserCommands::Custom);
}
