// The analyser commands: which instrument, the marker buttons, Identify, and the
// reports of the instrument link.
#include "app/mainwindow.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>

#include "instrument/instrumentsession.h"
#include "measure/measurementrun.h"
#include "measure/sweep.h"
#include "ui_mainwindow.h"

namespace {

// Our own simulator names itself so in its identification.
bool namesSimulator(const QString &identity)
{
    return identity.contains(QLatin1String("Kestrame"), Qt::CaseInsensitive)
           && identity.contains(QLatin1String("Simulated"), Qt::CaseInsensitive);
}

} // namespace

void MainWindow::initInstrument()
{
    connect(session, &InstrumentSession::failed, this, &MainWindow::showInstrumentError);
    connect(session, &InstrumentSession::simulatedChanged, this, [this] { markSimulated(); });
    connect(session, &InstrumentSession::busyChanged, this, [this] { updateInstrumentControls(); });
    connect(ui->leResource, &QLineEdit::editingFinished, this, [this] { applyResource(); });
    connect(ui->sbGpibAddress, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int address) {
        // The spin box speaks GPIB: choosing an address chooses that GPIB instrument.
        Resource r;
        if (!parseResource(ui->leResource->text(), &r, nullptr) || r.kind != Resource::Gpib || r.address != address)
            ui->leResource->setText(gpibResourceText(address, r.kind == Resource::Gpib ? r.board : 0));
        applyResource();
    });
    applyResource();
    initFindInstrument();
    // Loading now lets the title show the simulator from the start.
    session->loadDriver();
}

void MainWindow::setGpibDriver(const GpibDriver &driver)
{
    // One bus: the generator of a sweep hangs on the same driver as the analyser.
    session->setDriver(driver);
    generatorSession->setDriver(driver);
}

bool MainWindow::setResource(const QString &text)
{
    ui->leResource->setText(text);
    return applyResource();
}

bool MainWindow::applyResource()
{
    Resource r;
    QString error;
    if (!parseResource(ui->leResource->text(), &r, &error)) {
        ui->statusBar->showMessage(error);
        return false;
    }
    if (!(r == session->resource()))
        lanSimulator = false;
    session->setResource(r);
    if (r.kind == Resource::Gpib && ui->sbGpibAddress->value() != r.address) {
        const QSignalBlocker block(ui->sbGpibAddress);
        ui->sbGpibAddress->setValue(r.address);
    }
    markSimulated();
    return true;
}

bool MainWindow::useResource()
{
    if (!applyResource())
        return false;
    rememberResource(ui->leResource->text().trimmed());
    return true;
}

void MainWindow::showInstrumentError(const QString &title, const QString &text)
{
    QMessageBox::warning(this, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

// Simulated readings must never pass for measured ones: say so in the title.
void MainWindow::markSimulated()
{
    const bool simulated = session->resource().kind == Resource::Gpib ? session->isSimulated() : lanSimulator;
    const QString suffix = QStringLiteral(" \u2014 simulated analyser");
    QString title = windowTitle();
    if (title.endsWith(suffix))
        title.chop(suffix.size());
    if (simulated)
        title += suffix;
    setWindowTitle(title);
}

void MainWindow::updateInstrumentControls()
{
    const bool sweeping = sweep->isRunning();
    const bool idle = run->isIdle() && !sweeping;
    const bool busy = session->isBusy() || generatorSession->isBusy();
    ui->pbStartMeasure->setText(run->isIdle() ? QStringLiteral("Start") : QStringLiteral("Stop"));
    const bool free = idle && !busy;
    for (QWidget *w : {static_cast<QWidget *>(ui->leResource), static_cast<QWidget *>(ui->sbGpibAddress),
                       static_cast<QWidget *>(ui->sbPointsCount), static_cast<QWidget *>(ui->pbSearchPeak),
                       static_cast<QWidget *>(ui->pbGetMarkerPos), static_cast<QWidget *>(ui->pbIdentify),
                       static_cast<QWidget *>(ui->leGeneratorResource), static_cast<QWidget *>(ui->dsbSweepStart),
                       static_cast<QWidget *>(ui->dsbSweepStop), static_cast<QWidget *>(ui->sbSweepPoints),
                       static_cast<QWidget *>(ui->chkSweepLog), static_cast<QWidget *>(ui->dsbGeneratorLevel),
                       static_cast<QWidget *>(ui->sbSettleMs), static_cast<QWidget *>(ui->chkSweepCalculate),
                       static_cast<QWidget *>(ui->cbAnalyserCommands), static_cast<QWidget *>(ui->pbAnalyserCommands),
                       static_cast<QWidget *>(ui->dsbSweepWait), static_cast<QWidget *>(ui->dsbSweepTolerance),
                       static_cast<QWidget *>(ui->pbFindInstrument), static_cast<QWidget *>(ui->pbFindGenerator)})
        w->setEnabled(free);
    updateFreshSweepControls(free);
    // Stop stays at hand while a run reads; nothing else may start an exchange. A
    // sweep's own runs are stopped with the sweep.
    ui->pbStartMeasure->setEnabled(!sweeping && (!busy || !run->isIdle()));
    ui->pbSweep->setText(sweeping ? QStringLiteral("Stop Sweep") : QStringLiteral("Run Sweep"));
    ui->pbSweep->setEnabled(sweeping || free);
    if (busy || sweeping)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void MainWindow::readMarker(bool searchPeak)
{
    if (!useResource())
        return;
    const AnalyserCommands &c = run->commands();
    ExchangeRequest request;
    if (searchPeak)
        request.command(c.peakSearch);
    request.number(c.markerX, ReadingKind::Frequency).number(c.markerY, ReadingKind::Level);
    session->request(request, this, [this](const ExchangeResult &result) {
        if (!result.ok) {
            ui->statusBar->showMessage(QStringLiteral("Marker Pos: no reading (%1)").arg(result.reason));
            return;
        }
        ui->statusBar->showMessage(
            QStringLiteral("Marker Pos: X = %1; Y = %2").arg(result.values.value(0)).arg(result.values.value(1)));
    });
}

void MainWindow::identify(const QByteArray &query, bool mayTryOther)
{
    session->queryText(query, this, [this, query, mayTryOther](const ExchangeResult &result) {
        // An analyser that does not know the query stays silent: ask in the other language.
        const QByteArray other = AnalyserCommands::preset(otherIdentifyPreset(presetOfQuery(query))).identify;
        if (!result.ok && result.reason == ReadingReason::noAnswer() && mayTryOther && other != query
            && presetOfQuery(query) != AnalyserCommands::Custom) {
            identify(other, false);
            return;
        }
        if (!result.ok) {
            ui->statusBar->showMessage(QStringLiteral("Instrument: no reply (%1)").arg(result.reason));
            return;
        }
        if (session->resource().kind != Resource::Gpib) {
            lanSimulator = namesSimulator(result.text);
            markSimulated();
        }
        const AnalyserCommands::Preset named = presetForIdentity(query, result.text);
        if (analyserPreset() != AnalyserCommands::Custom && named != AnalyserCommands::Custom)
            setAnalyserPreset(named);
        ui->statusBar->showMessage(QStringLiteral("Instrument: %1 (commands: %2)")
                                       .arg(result.text, AnalyserCommands::presetName(analyserPreset())));
    });
}

AnalyserCommands::Preset MainWindow::presetOfQuery(const QByteArray &query)
{
    for (AnalyserCommands::Preset p : {AnalyserCommands::Scpi, AnalyserCommands::Hp856x})
        if (AnalyserCommands::preset(p).identify == query)
            return p;
    return AnalyserCommands::Custom;
}

void MainWindow::on_pbGetMarkerPos_clicked()
{
    readMarker(false);
}

void MainWindow::on_pbSearchPeak_clicked()
{
    readMarker(true);
}

void MainWindow::on_pbIdentify_clicked()
{
    if (!useResource())
        return;
    const QByteArray query = run->commands().identify;
    identify(query.isEmpty() ? AnalyserCommands::preset(AnalyserCommands::Scpi).identify : query, true);
}
