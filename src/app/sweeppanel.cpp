/*
 * Connects the sweep controls to the bench: edits go through applySettings into the bench's
 * settings, and the bench's signals come back as progress, status text and enabled inputs. The
 * bench holds the settings and the running state, which the panel asks for when it needs them. A
 * start hands over the generator's resource first, then announces itself with aboutToMeasure, then
 * starts the sweep.
 */
#include "app/sweeppanel.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>

#include "app/controlspanel.h"
#include "app/resourcemenu.h"
#include "app/statusline.h"
#include "data/frequencytext.h"
#include "measure/bench.h"
#include "measure/setuprecord.h"
#include "ui_mainwindow.h"

SweepPanel::SweepPanel(Ui::MainWindow *ui, Bench *bench, StatusLine *status, QWidget *window)
    : QObject(window),
      ui(ui),
      bench(bench),
      status(status)
{
    connect(bench, &Bench::busyChanged, this, &SweepPanel::updateControls);
    connect(bench, &Bench::sweepStepStarted, this, [this](int step, int steps, double frequency) {
        // Steps count from 1 and the bar shows those already finished: step 3 of 11 gives int(2 *
        // 100.0 / 11) = 18. The full 100 comes with a sweep that ends done.
        this->ui->progressSweep->setValue(int((step - 1) * 100.0 / steps));
        this->status->show(
            QStringLiteral("Sweep: point %1 of %2 at %3").arg(step).arg(steps).arg(frequencyText(frequency, 6)));
    });
    connect(bench, &Bench::sweepEnded, this, [this](const SweepOutcome &outcome) {
        this->status->show(outcome.statusText());
        if (outcome.done()) {
            this->ui->progressSweep->setValue(100);
            if (this->ui->chkSweepCalculate->isChecked())
                emit calculateRequested();
            return;
        }
        // The points kept are in the table; neither bar claims more (the point in progress
        // may have had all its readings before the stop dropped it).
        this->ui->progressSweep->setValue(0);
        this->ui->progressBar->setValue(0);
    });
    // A choice from the resource menu emits this signal too, so it reaches the bench the same way
    // as typed text.
    connect(ui->leGeneratorResource, &QLineEdit::editingFinished, this, [this] { applyGeneratorResource(); });
    attachResourceMenu(ui->pbFindGenerator, ui->leGeneratorResource);

    // The casts give the braced list a single element type, which the loop needs to deduce it.
    for (QDoubleSpinBox *box : {static_cast<QDoubleSpinBox *>(ui->dsbSweepStart),
                                static_cast<QDoubleSpinBox *>(ui->dsbSweepStop),
                                static_cast<QDoubleSpinBox *>(ui->dsbGeneratorLevel),
                                static_cast<QDoubleSpinBox *>(ui->dsbSweepTolerance)})
        connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &SweepPanel::applySettings);
    for (QSpinBox *box : {static_cast<QSpinBox *>(ui->sbSweepPoints), static_cast<QSpinBox *>(ui->sbSettleMs)})
        connect(box, QOverload<int>::of(&QSpinBox::valueChanged), this, &SweepPanel::applySettings);
    for (QCheckBox *box : {ui->chkSweepLog, ui->chkSweepFreshSweep})
        connect(box, &QCheckBox::toggled, this, &SweepPanel::applySettings);
    // The connections report later edits only, so the bench gets the form's present values here.
    applySettings();
}

// The sweep's part of the bench's settings, and the drift a run may show, which both share.
void SweepPanel::applySettings()
{
    // Starting from the bench's current settings keeps the fields that other parts of the window
    // set.
    BenchSettings b = bench->settings();
    b.tolerancePercent = ui->dsbSweepTolerance->value();
    SweepSettings &s = b.sweep;
    s.start = ui->dsbSweepStart->value();
    s.stop = ui->dsbSweepStop->value();
    s.points = ui->sbSweepPoints->value();
    s.logSpacing = ui->chkSweepLog->isChecked();
    s.level = ui->dsbGeneratorLevel->value();
    s.settleMs = ui->sbSettleMs->value();
    s.freshSweep = ui->chkSweepFreshSweep->isChecked();
    s.tolerancePercent = ui->dsbSweepTolerance->value();
    bench->setSettings(b);
}

void SweepPanel::updateControls()
{
    const bool sweeping = bench->sweepInProgress();
    const bool free = !sweeping && !bench->runInProgress() && !bench->isCapturing() && !bench->instrumentsBusy();
    for (QWidget *w : std::initializer_list<QWidget *>{
             ui->leGeneratorResource, ui->dsbSweepStart, ui->dsbSweepStop, ui->sbSweepPoints, ui->chkSweepLog,
             ui->dsbGeneratorLevel, ui->sbSettleMs, ui->chkSweepCalculate, ui->dsbSweepTolerance,
             ui->pbFindGenerator})
        w->setEnabled(free);
    // An empty text means the analyser's commands allow a fresh sweep. Otherwise it is the reason,
    // shown as the tool tip, and a later empty one clears it.
    const QString why = freshSweepRefusal(bench->analyserCommands());
    ui->chkSweepFreshSweep->setEnabled(free && why.isEmpty());
    ui->chkSweepFreshSweep->setToolTip(why);
    ui->pbSweep->setText(sweeping ? QStringLiteral("Stop Sweep") : QStringLiteral("Run Sweep"));
    // The button stays enabled during a sweep, as it is then the way to stop it.
    ui->pbSweep->setEnabled(sweeping || free);
}

void SweepPanel::useConditions(const SetupConditions &c)
{
    // The tolerance is set before the return because setups without a sweep carry it too. Each box
    // changed here emits its signal and so runs applySettings; no closing call is needed.
    ui->dsbSweepTolerance->setValue(c.settings.tolerancePercent);
    if (!c.sweep)
        return;
    ui->leGeneratorResource->setText(c.generator);
    // setText does not emit editingFinished, so the new resource has to be handed over explicitly.
    applyGeneratorResource();
    const SweepSettings &s = c.settings.sweep;
    ui->dsbSweepStart->setValue(s.start);
    ui->dsbSweepStop->setValue(s.stop);
    ui->sbSweepPoints->setValue(s.points);
    ui->chkSweepLog->setChecked(s.logSpacing);
    ui->dsbGeneratorLevel->setValue(s.level);
    ui->sbSettleMs->setValue(s.settleMs);
    ui->chkSweepFreshSweep->setChecked(s.freshSweep);
}

// The bench changes only after a successful parse. A text that fails is reported on the status
// line, and the bench keeps the generator it had.
bool SweepPanel::applyGeneratorResource()
{
    Resource r;
    QString error;
    if (!parseResource(ui->leGeneratorResource->text(), &r, &error)) {
        status->show(QStringLiteral("Generator: %1").arg(error));
        return false;
    }
    bench->setGeneratorResource(r);
    return true;
}

void SweepPanel::startOrStop()
{
    // Stopping comes first, so it works whatever the resource line holds at that moment.
    if (bench->sweepInProgress()) {
        bench->stopSweep();
        return;
    }
    if (!applyGeneratorResource())
        return;
    // Remembered only once it has parsed, and trimmed so that stray spaces do not make a second
    // entry of the same resource.
    rememberResource(ui->leGeneratorResource->text().trimmed());
    emit aboutToMeasure();
    ui->progressSweep->setValue(0);
    bench->startSweep();
}
