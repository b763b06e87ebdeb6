/*
 * Runs one analyser and one generator as a single bench and turns a start into a run, a sweep or a
 * trace capture. A start may first ask the instruments for their identities; startNow then applies
 * the settings and takes the setup, and the measuring object does the work. Results come back
 * through callbacks and signals: run and sweep points leave by emitPoint under the current setup,
 * captured points inside their outcome. Progress is held in identifying, pending and peakFirst as
 * well as in the measuring objects, so the busy queries combine them. Stops only mark the early
 * stages, and the answer in flight then ends them.
 */
#include "measure/bench.h"

#include <QDateTime>

#include "instrument/instrumentsession.h"
#include "measure/setuprecord.h"

namespace {
// What takeSetup writes for a resource absent from identities; identityOf gives a null string in
// that case instead.
const QString notAsked = QStringLiteral("none (not asked)");
}

// Members are built in the order the class declares them: sessions, then instruments, then the
// run, the sweep and the capture. Each is handed pointers built before it, so the declarations
// must keep this order.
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
    // The address of the member itself: setReference assigns to ref in place, so this pointer
    // stays valid when the reference changes.
    traceCapture->setReference(&ref);
    // Passes each point unchanged while no reference is set; otherwise the point is made relative
    // in place, or refused with *why. Sweep points therefore reach emitPoint already relative,
    // while a single run's point is converted in runDone. Converting in emitPoint as well would
    // apply the reference twice.
    bandSweep->setPointCheck([this](cPoint *point, QString *why) { return !ref.isSet() || ref.relative(*point, point, why); });

    for (InstrumentSession *s : {analyserSession, generatorSession}) {
        connect(s, &InstrumentSession::failed, this, &Bench::instrumentFailed);
        connect(s, &InstrumentSession::busyChanged, this, &Bench::changed);
    }
    connect(analyserSession, &InstrumentSession::simulatedChanged, this, &Bench::simulatedChanged);
    connect(spectrumAnalyser, &SpectrumAnalyser::notice, this, &Bench::analyserNotice);
    connect(averagedRun, &MeasurementRun::stateChanged, this, &Bench::changed);
    connect(averagedRun, &MeasurementRun::progress, this, &Bench::readingProgress);
    connect(averagedRun, &MeasurementRun::waitingForSweep, this, &Bench::waitingForSweep);
    connect(bandSweep, &Sweep::runningChanged, this, &Bench::changed);
    connect(bandSweep, &Sweep::stepStarted, this, &Bench::sweepStepStarted);
    connect(bandSweep, &Sweep::pointReady, this, &Bench::emitPoint);
    connect(bandSweep, &Sweep::ended, this, &Bench::sweepEnded);
    connect(bandSweep, &Sweep::waitingForSweep, this, &Bench::waitingForSweep);
    connect(traceCapture, &TraceCapture::runningChanged, this, &Bench::changed);
    connect(traceCapture, &TraceCapture::traceStarted, this, &Bench::traceStarted);
    connect(traceCapture, &TraceCapture::progress, this, &Bench::captureProgress);
    // The outcome is taken by value because the setup is added before it is passed on. The setup
    // is made here and not at the start, since the span and the trace points are known only now.
    // traceRecord is filled just for takeSetup and cleared after it, so the next run's setup does
    // not describe this trace. The time is stamped here because captured points do not pass
    // through emitPoint.
    connect(traceCapture, &TraceCapture::ended, this, [this](CaptureOutcome outcome) {
        if (outcome.kind == CaptureOutcome::Captured) {
            // The setup names the traces averaged, their span and their points.
            traceRecord = QStringLiteral("%1 traces averaged, %2 Hz to %3 Hz, %4 trace points")
                              .arg(outcome.traces)
                              .arg(recordNumber(outcome.start), recordNumber(outcome.stop))
                              .arg(outcome.tracePoints);
            takeSetup(false);
            traceRecord.clear();
            outcome.setup = currentSetup;
            currentSetup->pointAt(QDateTime::currentDateTimeUtc());
        }
        emit captureEnded(outcome);
    });
}

// Works out the state afresh whichever object reported a change, so the same value can be sent
// several times in a row.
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

Resource Bench::generatorResource() const
{
    return generatorSession->resource();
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

// The identity and peak stages count too: nothing else is running yet, but a start is already
// committed. A stopped stage still counts until its answer arrives.
bool Bench::isMeasuring() const
{
    return bandSweep->isRunning() || averagedRun->isActive() || peakFirst != PeakFirst::None
           || identifying != Identifying::None || traceCapture->isRunning();
}

// pending keeps its last value after a start, so it means something only while identifying is not
// None.
bool Bench::runInProgress() const
{
    return runTakesReadings() || peakFirst != PeakFirst::None
           || (identifying != Identifying::None && (pending == Start::Run || pending == Start::RunAfterPeak));
}

bool Bench::sweepInProgress() const
{
    return bandSweep->isRunning() || (identifying != Identifying::None && pending == Start::Sweep);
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

// Copies the settings at a start, so a later setSettings leaves these values alone until the next
// one. A sweep needs them as well, because it measures through the same averagedRun.
void Bench::applyRunSettings()
{
    averagedRun->setReadingsPerPoint(current.readingsPerPoint);
    averagedRun->setFreshSweep(current.freshSweep);
    averagedRun->setSweepWaitMs(current.sweepWaitMs);
    averagedRun->setTolerancePercent(current.tolerancePercent);
}

void Bench::startRun(bool searchPeakFirst)
{
    if (bandSweep->isRunning() || peakFirst != PeakFirst::None || identifying != Identifying::None
        || traceCapture->isRunning())
        return;
    const Start what = searchPeakFirst ? Start::RunAfterPeak : Start::Run;
    // True means identifyNext has taken over the start and calls startNow itself, possibly before
    // this call returns; starting here as well would start twice.
    if (!identifyThenStart(what))
        startNow(what);
}

// The setup is taken before anything is started, so that the first point already has one. A
// capture takes none here; its setup is made when it ends.
void Bench::startNow(Start what)
{
    if (what == Start::Capture) {
        startCaptureNow();
        return;
    }
    if (what == Start::Sweep) {
        applyRunSettings();
        takeSetup(true);
        bandSweep->start(current.sweep);
        return;
    }
    applyRunSettings();
    takeSetup(false);
    if (what == Start::Run) {
        averagedRun->start([this](const RunOutcome &outcome) { runDone(outcome); });
        return;
    }
    // Only moves the marker to the peak; its position is left to the averaged run that follows.
    MarkerQuery peak;
    peak.searchPeak = true;
    peak.readX = false;
    peak.readY = false;
    // Relies on the answer coming after peakFirst is set to Asked below: an answer that finds None
    // is dropped. The state is reset before runDone, so a receiver of runEnded can start another
    // run at once. A failed search is reported as a failure even when a stop came meanwhile.
    const bool sent = spectrumAnalyser->read(peak, this, [this](const InstrumentAnswer<MarkerReading> &answer) {
        if (peakFirst == PeakFirst::None)
            return; // shut down meanwhile
        const bool stopped = peakFirst == PeakFirst::Stopped;
        peakFirst = PeakFirst::None;
        RunOutcome outcome;
        // A count of 0 is reported as 1.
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
    // Nothing was sent, so no answer will come: the run ends here, before startRun returns, and
    // peakFirst stays None.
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

// The generator matters only to a sweep: a run with the analyser known and the generator unknown
// starts at once. A resource that failed to answer is in identities too, with the reason as its
// value, so it is not asked again at every start.
bool Bench::identifyThenStart(Start what)
{
    if (!identifyFirst)
        return false;
    const bool analyserKnown = identities.contains(resourceText(analyserResource()));
    const bool generatorKnown = what != Start::Sweep || identities.contains(resourceText(generatorResource()));
    if (analyserKnown && generatorKnown)
        return false;
    // Both are set before changed() and identifyNext(), which read them; a stop made from a
    // busyChanged receiver is then seen before any query is sent.
    pending = what;
    identifying = Identifying::Asking;
    changed();
    identifyNext();
    return true;
}

// One step of a chain: asks for one missing identity, and the answer stores it and calls this
// again. For a sweep with both unknown, the first call asks the analyser, the second the
// generator, and the third finds both and starts the sweep. Each step takes a new generation
// number, so an answer belonging to an earlier step is ignored.
void Bench::identifyNext()
{
    const unsigned generation = ++identifyGeneration;
    const auto stillAsked = [this, generation] { return identifying != Identifying::None && generation == identifyGeneration; };
    const QString analyser = resourceText(analyserResource());
    const QString generator = resourceText(generatorResource());
    bool sent = true;
    // A stop ends the asking too: what is still unknown is asked at the next start.
    const bool allKnown = identities.contains(analyser) && (pending != Start::Sweep || identities.contains(generator));
    if (allKnown || identifying == Identifying::Stopped) {
        const bool stopped = identifying == Identifying::Stopped;
        // Cleared before the start or the end report, so that receivers find the asking over and
        // may start something new.
        identifying = Identifying::None;
        if (!stopped) {
            startNow(pending);
        } else if (pending == Start::Capture) {
            CaptureOutcome outcome;
            outcome.kind = CaptureOutcome::Stopped;
            outcome.traces = std::max(current.readingsPerPoint, 1);
            emit captureEnded(outcome);
        } else if (pending == Start::Sweep) {
            SweepOutcome outcome;
            outcome.stop.kind = SweepStop::Stopped;
            outcome.step = 1;
            outcome.steps = current.sweep.points;
            emit sweepEnded(outcome);
        } else {
            RunOutcome outcome;
            outcome.total = std::max(current.readingsPerPoint, 1);
            runDone(outcome);
        }
        changed();
        return;
    }
    if (!identities.contains(analyser)) {
        // The resource text is captured, so the answer is filed under the resource that was asked
        // even if another has been chosen since; the next step then asks the new one. After a stop
        // the answer is still stored, and the next step ends the start.
        sent = spectrumAnalyser->identify(this, [this, analyser, stillAsked](const InstrumentAnswer<Identity> &answer) {
            if (!stillAsked())
                return;
            identities.insert(analyser, identityValue(answer.ok, answer.value.reply, answer.shownReason()));
            identifyNext();
        });
        // Storing the reason makes the resource count as known; without an entry the identifyNext
        // call below would ask again without end.
        if (!sent)
            identities.insert(analyser, identityValue(false, QString(), readingFailureText(ReadingFailure::Busy)));
    } else {
        // Reached only for a sweep: the analyser is known here, yet something is missing, and the
        // generator is required by no other start.
        sent = signalGenerator->identify(this, [this, generator, stillAsked](const InstrumentAnswer<QString> &answer) {
            if (!stillAsked())
                return;
            identities.insert(generator, identityValue(answer.ok, answer.value, answer.shownReason()));
            identifyNext();
        });
        if (!sent)
            identities.insert(generator, identityValue(false, QString(), readingFailureText(ReadingFailure::Busy)));
    }
    // A link busy with another exchange: no identity from it now; the start goes on.
    if (!sent)
        identifyNext();
}

// Gathers the conditions in force now; the generator is named only for a sweep. When they differ
// from the last ones a new object replaces the old instead of changing it, because points already
// sent out share the old one.
void Bench::takeSetup(bool sweep)
{
    SetupConditions c;
    c.settings = current;
    c.commands = analyserCommands();
    c.analyser = resourceText(analyserResource());
    c.analyserIdentity = identities.value(c.analyser, notAsked);
    c.sweep = sweep;
    if (sweep) {
        c.generator = resourceText(generatorResource());
        c.generatorIdentity = identities.value(c.generator, notAsked);
    }
    c.trace = traceRecord;
    c.reference = referenceRecord;
    const RecordSetup made = recordSetup(c);
    // The same conditions again: the same setup, whose span the new points extend.
    if (!currentSetup || currentSetup->entries != made.entries)
        currentSetup = std::make_shared<RecordSetup>(made);
}

// The time is stamped before the signals, so receivers see a span that already includes this
// point.
void Bench::emitPoint(const cPoint &point)
{
    if (currentSetup)
        currentSetup->pointAt(QDateTime::currentDateTimeUtc());
    emit pointMeasured(point);
    emit pointMeasuredUnder(point, currentSetup);
}

// Covers the three stages of a run: identities, peak search, readings. The first two are only
// marked, and runEnded follows when the answer in flight arrives. pending is checked so that the
// asking before a sweep or a capture is left alone.
void Bench::stopRun()
{
    if (identifying == Identifying::Asking && (pending == Start::Run || pending == Start::RunAfterPeak))
        identifying = Identifying::Stopped;
    if (peakFirst == PeakFirst::Asked)
        peakFirst = PeakFirst::Stopped;
    averagedRun->stop();
}

// Every end of a run comes through here, including a failed peak search and a stop during the
// identities. The point, if there is one, is sent before runEnded.
void Bench::runDone(const RunOutcome &measured)
{
    RunOutcome outcome = measured;
    QString outside;
    // The conversion reads the measured point and writes into the copy. A point the reference does
    // not cover turns the outcome into a refusal, so no point is sent but runEnded still is.
    if (outcome.kind == RunOutcome::Point && ref.isSet() && !ref.relative(measured.point, &outcome.point, &outside)) {
        outcome.kind = RunOutcome::Refused;
        outcome.refusal = RunRefusal::OutsideReference;
        outcome.failureText = outside;
    }
    if (outcome.kind == RunOutcome::Point)
        emitPoint(outcome.point);
    emit runEnded(outcome);
}

void Bench::setReference(const Reference &value)
{
    ref = value;
    // Each setup from now on says what its points are relative to.
    referenceRecord = ref.isSet() ? referenceValue(ref.name(), ref.points()) : QString();
    emit referenceChanged(ref.isSet() ? ref.relativeText() : QString());
}

// Fills a local Reference first, so a refusal leaves ref untouched and sends no signal.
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

// Tests just the two ends, the start first, so the text names the start when both lie outside. The
// points between are checked one by one by the point check set in the constructor.
QString Bench::sweepRefusal(const SweepSettings &settings) const
{
    if (!ref.isSet())
        return QString();
    for (double hz : {settings.start, settings.stop})
        if (!ref.covers(hz))
            return ref.outsideText(hz);
    return QString();
}

// A refusal is reported through sweepEnded before this returns, ahead of any identity query, and
// with at least 2 steps: a setting of 1 point is reported as 2.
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
    if (!identifyThenStart(Start::Sweep))
        startNow(Start::Sweep);
}

// With a refusal the second test is skipped, so no identity is asked and startNow hands the
// settings to the capture at once. Otherwise startNow is called here only if identifyThenStart has
// not taken over.
void Bench::startCapture()
{
    if (isMeasuring())
        return;
    // A capture that would be refused is refused before anything is sent, identities too.
    if (!traceCapture->refusal(captureSettings()).isEmpty() || !identifyThenStart(Start::Capture))
        startNow(Start::Capture);
}

// readingsPerPoint serves as the number of traces and is passed on as it is, 0 included. This is
// read again after the identities are in, so settings changed during the asking are the ones used.
CaptureSettings Bench::captureSettings() const
{
    CaptureSettings settings;
    settings.traces = current.readingsPerPoint;
    settings.freshSweep = current.freshSweep;
    settings.sweepWaitMs = current.sweepWaitMs;
    return settings;
}

void Bench::startCaptureNow()
{
    traceCapture->start(captureSettings());
}

// During the asking this only marks the stop; captureEnded comes from identifyNext once the
// pending answer is in.
void Bench::stopCapture()
{
    if (identifying == Identifying::Asking && pending == Start::Capture)
        identifying = Identifying::Stopped;
    traceCapture->stop();
}

void Bench::stopSweep()
{
    if (identifying == Identifying::Asking && pending == Start::Sweep)
        identifying = Identifying::Stopped;
    bandSweep->stop();
}

// The states are cleared first, so a late peak or identity answer returns without starting
// anything, and Bench itself reports no end for a start given up at that stage. The sweep is shut
// down before the averagedRun it measures through, and the analyser is set to free run after all
// three have ended.
void Bench::shutdown()
{
    peakFirst = PeakFirst::None;
    identifying = Identifying::None;
    ++identifyGeneration;
    traceCapture->shutdown();
    bandSweep->shutdown();
    averagedRun->shutdown();
    spectrumAnalyser->freeRun();
    changed();
}

// The identity is stored before done is called, so the callback can already read it with
// identityOf. A failed query replaces an earlier identity with the reason. False means the query
// was not sent.
bool Bench::identify(QObject *context, AnswerCallback<Identity> done)
{
    const QString resource = resourceText(analyserResource());
    return spectrumAnalyser->identify(context, [this, resource, done](const InstrumentAnswer<Identity> &answer) {
        identities.insert(resource, identityValue(answer.ok, answer.value.reply, answer.shownReason()));
        done(answer);
    });
}

bool Bench::readMarker(bool searchPeak, QObject *context, AnswerCallback<MarkerReading> done)
{
    return searchPeak ? spectrumAnalyser->searchPeak(context, std::move(done))
                      : spectrumAnalyser->marker(context, std::move(done));
}
