#include "measure/bench.h"

#include "instrument/instrumentsession.h"

Bench::Bench(QObject *parent)
    : QObject(parent),
      analyserSession(new InstrumentSession(this)),
      generatorSession(new InstrumentSession(this)),
      spectrumAnalyser(new SpectrumAnalyser(analyserSession, this)),
      signalGenerator(new SignalGenerator(generatorSession, this)),
      averagedRun(new MeasurementRun(spectrumAnalyser, this)),
      bandSweep(new Sweep(signalGenerator, spectrumAnalyser, averagedRun, this)),
      traceCapture(new TraceCapture(spectrumAnalyser, this))
{
    analyserSession->setObjectName(QStringLiteral("instrumentSession"));
    generatorSession->setObjectName(QStringLiteral("generatorSession"));
    generatorSession->setRole(InstrumentRole::Generator);
    averagedRun->setObjectName(QStringLiteral("measurementRun"));
    bandSweep->setObjectName(QStringLiteral("sweep"));
    traceCapture->setObjectName(QStringLiteral("traceCapture"));
    traceCapture->setReference(&ref);
    bandSweep->setPointCheck([this](cPoint *point, QString *why) { return !ref.isSet() || ref.relative(*point, point, why); });

    for (InstrumentSession *s : {analyserSession, generatorSession}) {
        connect(s, &InstrumentSession::failed, this, &Bench::instrumentFailed);
        connect(s, &InstrumentSession::busyChanged, this, &Bench::changed);
    }
    connect(analyserSession, &InstrumentSession::simulatedChanged, this, &Bench::simulatedChanged);
    connect(averagedRun, &MeasurementRun::stateChanged, this, &Bench::changed);
    connect(averagedRun, &MeasurementRun::progress, this, &Bench::readingProgress);
    connect(averagedRun, &MeasurementRun::waitingForSweep, this, &Bench::waitingForSweep);
    connect(bandSweep, &Sweep::runningChanged, this, &Bench::changed);
    connect(bandSweep, &Sweep::stepStarted, this, &Bench::sweepStepStarted);
    connect(bandSweep, &Sweep::pointReady, this, &Bench::pointMeasured);
    connect(bandSweep, &Sweep::ended, this, &Bench::sweepEnded);
    connect(bandSweep, &Sweep::waitingForSweep, this, &Bench::waitingForSweep);
    connect(traceCapture, &TraceCapture::runningChanged, this, &Bench::changed);
    connect(traceCapture, &TraceCapture::traceStarted, this, &Bench::traceStarted);
    connect(traceCapture, &TraceCapture::progress, this, &Bench::captureProgress);
    connect(traceCapture, &TraceCapture::ended, this, &Bench::captureEnded);
}

void Bench::changed()
{
    emit busyChanged(isBusy());
}

void Bench::setAnalyserCommands(const AnalyserCommands &commands)
{
    spectrumAnalyser->setCommands(commands);
}

const AnalyserCommands &Bench::analyserCommands() const
{
    return spectrumAnalyser->commands();
}

void Bench::setAnalyserResource(const Resource &resource)
{
    analyserSession->setResource(resource);
}

Resource Bench::analyserResource() const
{
    return analyserSession->resource();
}

void Bench::setGeneratorResource(const Resource &resource)
{
    generatorSession->setResource(resource);
}

void Bench::setGpibDriver(const GpibDriver &driver)
{
    analyserSession->setDriver(driver);
    generatorSession->setDriver(driver);
}

void Bench::loadDriver()
{
    analyserSession->loadDriver();
}

void Bench::setTransportMaker(const TransportMaker &maker)
{
    analyserSession->setTransportMaker(maker);
    generatorSession->setTransportMaker(maker);
}

bool Bench::isMeasuring() const
{
    return bandSweep->isRunning() || averagedRun->isActive() || peakFirst != PeakFirst::None
           || traceCapture->isRunning();
}

bool Bench::instrumentsBusy() const
{
    return analyserSession->isBusy() || generatorSession->isBusy();
}

bool Bench::isBusy() const
{
    return isMeasuring() || instrumentsBusy();
}

bool Bench::isSimulated() const
{
    return analyserSession->isSimulated();
}

void Bench::applyRunSettings()
{
    averagedRun->setReadingsPerPoint(current.readingsPerPoint);
    averagedRun->setFreshSweep(current.freshSweep);
    averagedRun->setSweepWaitMs(current.sweepWaitMs);
    averagedRun->setTolerancePercent(current.tolerancePercent);
}

void Bench::startRun(bool searchPeakFirst)
{
    if (bandSweep->isRunning() || peakFirst != PeakFirst::None || traceCapture->isRunning())
        return;
    applyRunSettings();
    if (!searchPeakFirst) {
        averagedRun->start([this](const RunOutcome &outcome) { runDone(outcome); });
        return;
    }
    MarkerQuery peak;
    peak.searchPeak = true;
    peak.readX = false;
    peak.readY = false;
    const bool sent = spectrumAnalyser->read(peak, this, [this](const InstrumentAnswer<MarkerReading> &answer) {
        if (peakFirst == PeakFirst::None)
            return; // shut down meanwhile
        const bool stopped = peakFirst == PeakFirst::Stopped;
        peakFirst = PeakFirst::None;
        RunOutcome outcome;
        outcome.total = std::max(current.readingsPerPoint, 1);
        if (!answer.ok) {
            outcome.kind = RunOutcome::PeakFailed;
            outcome.failure = answer.why;
            outcome.failureText = answer.reason;
            runDone(outcome);
        } else if (stopped) {
            runDone(outcome); // stopped before its first reading
        } else {
            averagedRun->start([this](const RunOutcome &o) { runDone(o); });
        }
        changed();
    });
    if (!sent) {
        RunOutcome busy;
        busy.kind = RunOutcome::PeakFailed;
        busy.failure = ReadingFailure::Busy;
        busy.failureText = readingFailureText(busy.failure);
        runDone(busy);
        return;
    }
    peakFirst = PeakFirst::Asked;
    changed();
}

void Bench::stopRun()
{
    if (peakFirst == PeakFirst::Asked)
        peakFirst = PeakFirst::Stopped;
    averagedRun->stop();
}

void Bench::runDone(const RunOutcome &measured)
{
    RunOutcome outcome = measured;
    QString outside;
    if (outcome.kind == RunOutcome::Point && ref.isSet() && !ref.relative(measured.point, &outcome.point, &outside)) {
        outcome.kind = RunOutcome::Refused;
        outcome.refusal = RunRefusal::OutsideReference;
        outcome.failureText = outside;
    }
    if (outcome.kind == RunOutcome::Point)
        emit pointMeasured(outcome.point);
    emit runEnded(outcome);
}

void Bench::setReference(const Reference &value)
{
    ref = value;
    emit referenceChanged(ref.isSet() ? ref.relativeText() : QString());
}

bool Bench::setReferenceFromPoints(const QVector<cPoint> &points, QString *why)
{
    Reference taken;
    if (!taken.set(points, Reference::tableName(points.size()), why))
        return false;
    setReference(taken);
    return true;
}

bool Bench::setReferenceFromFile(const QString &path, QString *why)
{
    Reference read;
    if (!read.setFromFile(path, why))
        return false;
    setReference(read);
    return true;
}

void Bench::clearReference()
{
    setReference(Reference());
}

QString Bench::sweepRefusal(const SweepSettings &settings) const
{
    if (!ref.isSet())
        return QString();
    for (double hz : {settings.start, settings.stop})
        if (!ref.covers(hz))
            return ref.outsideText(hz);
    return QString();
}

void Bench::startSweep()
{
    if (isMeasuring())
        return;
    const QString refused = sweepRefusal(current.sweep);
    if (!refused.isEmpty()) {
        SweepOutcome outcome;
        outcome.stop.kind = SweepStop::OutsideReference;
        outcome.stop.cause = refused;
        outcome.steps = std::max(2, current.sweep.points);
        emit sweepEnded(outcome);
        return;
    }
    applyRunSettings();
    bandSweep->start(current.sweep);
}

void Bench::startCapture()
{
    if (isMeasuring())
        return;
    CaptureSettings settings;
    settings.traces = current.readingsPerPoint;
    settings.freshSweep = current.freshSweep;
    settings.sweepWaitMs = current.sweepWaitMs;
    traceCapture->start(settings);
}

void Bench::stopCapture()
{
    traceCapture->stop();
}

void Bench::stopSweep()
{
    bandSweep->stop();
}

void Bench::shutdown()
{
    peakFirst = PeakFirst::None;
    traceCapture->shutdown();
    bandSweep->shutdown();
    averagedRun->shutdown();
    spectrumAnalyser->freeRun();
    changed();
}

bool Bench::identify(QObject *context, AnswerCallback<Identity> done)
{
    return spectrumAnalyser->identify(context, std::move(done));
}

bool Bench::readMarker(bool searchPeak, QObject *context, AnswerCallback<MarkerReading> done)
{
    return searchPeak ? spectrumAnalyser->searchPeak(context, std::move(done))
                      : spectrumAnalyser->marker(context, std::move(done));
}
