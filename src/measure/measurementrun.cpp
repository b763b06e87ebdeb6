#include "measure/measurementrun.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

#include "data/counttext.h"
#include "instrument/instrumentsession.h"
#include "measure/runstatistics.h"

MeasurementRun::MeasurementRun(InstrumentSession *session, QObject *parent)
    : QObject(parent),
      session(session),
      tickTimer(new QTimer(this))
{
    tickTimer->setSingleShot(true);
    connect(tickTimer, &QTimer::timeout, this, &MeasurementRun::tick);
}

double MeasurementRun::ySum() const
{
    double sum = 0.0;
    for (double y : levels)
        sum += y;
    return sum;
}

bool MeasurementRun::tickPending() const
{
    return tickTimer->isActive();
}

void MeasurementRun::setIdle(bool isIdle)
{
    idle = isIdle;
    emit idleChanged(isIdle);
}

void MeasurementRun::start()
{
    if (inFlight || ending)
        return; // the window keeps Start disabled meanwhile
    if (tickTimer->isActive()) {
        startWhenDone = true;
        tick();
        return;
    }
    begin(true, freshWanted && analyser.canFreshSweep());
}

void MeasurementRun::startInSweep(bool freshSweep)
{
    if (inFlight || ending || tickTimer->isActive())
        return;
    begin(false, freshSweep && analyser.canFreshSweep());
}

void MeasurementRun::begin(bool ownSweepCommands, bool freshSweep)
{
    fresh = freshSweep;
    ownsSweepCommands = ownSweepCommands && fresh;
    setIdle(false);
    levels.clear();
    ticks = 0;
    tick();
}

void MeasurementRun::abandonSweep()
{
    if (!fresh || !inFlight)
        return;
    session->abandon();
    if (session->resource().kind == Resource::Gpib)
        emit waitingForSweep();
}

void MeasurementRun::stop()
{
    setIdle(true);
    if (fresh && tickTimer->isActive()) {
        // The armed reading would first wait a whole sweep: the run ends with those it has.
        tickTimer->stop();
        pointFromReadings(lastX);
        return;
    }
    abandonSweep();
}

void MeasurementRun::cancel()
{
    tickTimer->stop();
    startWhenDone = false;
    if (inFlight) {
        cancelled = true;
        abandonSweep();
    } else {
        levels.clear();
        ticks = 0;
    }
    setIdle(true);
}

void MeasurementRun::shutdown()
{
    const bool owesEnd = ownsSweepCommands && (!idle || inFlight || ending) && !analyser.sweepEnd.isEmpty();
    tickTimer->stop();
    startWhenDone = false;
    if (inFlight)
        session->abandon();
    if (owesEnd)
        session->requestNow(ExchangeRequest().command(analyser.sweepEnd));
    // Whatever comes back now finds nothing to do.
    ownsSweepCommands = false;
    cancelled = inFlight;
    ending = false;
    levels.clear();
    ticks = 0;
    idle = true;
}

void MeasurementRun::tick()
{
    // One chain of readings only, however this one was reached.
    tickTimer->stop();
    if (inFlight || ending)
        return;
    ++ticks;
    ExchangeRequest request;
    if (fresh) {
        if (ownsSweepCommands && ticks == 1)
            request.command(analyser.sweepStart);
        request.sweep(analyser.sweepWait, waitMs);
    }
    request.number(analyser.markerX, ReadingKind::Frequency).number(analyser.markerY, ReadingKind::Level);
    inFlight = session->request(request, this, [this](const ExchangeResult &result) { readingDone(result); });
    if (!inFlight) {
        ExchangeResult busy;
        busy.reason = QStringLiteral("the instrument is busy");
        inFlight = true;
        readingDone(busy);
    }
}

void MeasurementRun::readingDone(const ExchangeResult &result)
{
    inFlight = false;
    const int total = std::max(readingsPerPoint, 1);
    Outcome failed;
    failed.kind = Outcome::Failed;
    failed.reading = ticks;
    failed.total = total;
    if (cancelled) {
        cancelled = false;
        failed.reason = ReadingReason::stopped();
        finish(failed);
        return;
    }
    if (!result.ok) {
        // A stopped fresh sweep ends the run with the readings it has.
        if (result.reason == ReadingReason::stopped() && idle) {
            --ticks;
            pointFromReadings(lastX);
            return;
        }
        failed.reason = result.reason;
        finish(failed);
        return;
    }
    const double x = result.values.value(0);
    const double y = result.values.value(1);
    if (ticks == 1) {
        firstX = x;
    } else if (std::abs(x - firstX) > tolerance * std::abs(firstX)) {
        // The point would mix frequencies.
        Outcome moved;
        moved.kind = Outcome::Refused;
        moved.reason = QStringLiteral("the marker moved from %1 to %2").arg(firstX).arg(x);
        finish(moved);
        return;
    }
    levels << y;
    lastX = x;

    const int n = readingsPerPoint;
    if (n != 0)
        emit progress(runProgress(ticks, n));

    if (n > ticks && !idle) {
        // The sweep itself paces a fresh run.
        tickTimer->start(fresh ? 0 : intervalMs);
        return;
    }
    pointFromReadings(x);
}

void MeasurementRun::pointFromReadings(double x)
{
    Outcome outcome;
    outcome.reading = levels.size();
    outcome.total = std::max(readingsPerPoint, 1);
    // One reading has no spread: its dY of 0 would claim a certainty nobody measured.
    // A run asked for one reading only has said so itself.
    if (outcome.reading < outcome.total && outcome.reading < 2) {
        outcome.kind = Outcome::Stopped;
        finish(outcome);
        return;
    }
    const RunStatistics s = runStatistics(levels);
    if (!std::isfinite(s.mean) || !std::isfinite(s.spread)) {
        outcome.kind = Outcome::Refused;
        outcome.reason = std::isfinite(s.mean) ? QStringLiteral("the readings' spread is not finite")
                                               : QStringLiteral("the readings' mean is not finite");
    } else {
        outcome.kind = Outcome::Point;
        outcome.x = x;
        outcome.mean = s.mean;
        outcome.spread = s.spread;
    }
    finish(outcome);
}

void MeasurementRun::finish(const Outcome &outcome)
{
    tickTimer->stop();
    // A run that never reached the analyser has put it in no other state.
    const bool reached = !(outcome.kind == Outcome::Failed && outcome.reading <= 1
                           && outcome.reason == ReadingReason::notOpen());
    if (!ownsSweepCommands || analyser.sweepEnd.isEmpty() || !reached) {
        deliver(outcome);
        return;
    }
    ending = true;
    const bool sent = session->request(ExchangeRequest().command(analyser.sweepEnd), this,
                                       [this, outcome](const ExchangeResult &) {
                                           ending = false;
                                           deliver(outcome);
                                       });
    if (!sent) {
        ending = false;
        deliver(outcome);
    }
}

void MeasurementRun::deliver(const Outcome &outcome)
{
    levels.clear();
    ticks = 0;
    ownsSweepCommands = false;
    // A bar left at 40 % or at 100 % would claim a run that did not happen so.
    const bool complete = outcome.kind == Outcome::Point && outcome.reading >= outcome.total;
    emit progress(complete ? 100 : 0);
    switch (outcome.kind) {
    case Outcome::Point:
        emit pointReady(outcome.x, outcome.mean, outcome.spread, outcome.reading, outcome.total);
        setIdle(true);
        break;
    case Outcome::Stopped:
        setIdle(true);
        emit runStopped(outcome.reading);
        break;
    case Outcome::Failed:
        startWhenDone = false;
        setIdle(true);
        emit runFailed(outcome.reading, outcome.total, outcome.reason);
        break;
    case Outcome::Refused:
        startWhenDone = false;
        setIdle(true);
        emit runRefused(outcome.reason);
        break;
    case Outcome::Nothing:
        setIdle(true);
        break;
    }
    if (startWhenDone) {
        startWhenDone = false;
        begin(true, freshWanted && analyser.canFreshSweep());
    }
}

QString pointAddedText(double x, double y, double dY, int readings, int total)
{
    const QString values = QStringLiteral("X = %1; Y = %2; dY = %3").arg(x).arg(y).arg(dY);
    if (readings >= total)
        return QStringLiteral("Point added: ") + values;
    return QStringLiteral("Point added from %1 of %2 readings: ").arg(readings).arg(total) + values;
}

QString stoppedWithoutPointText(int readings)
{
    return QStringLiteral("Run stopped after %1; no point added")
        .arg(countText(readings, QStringLiteral("reading"), QStringLiteral("readings")));
}
