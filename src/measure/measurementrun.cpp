#include "measure/measurementrun.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

#include "measure/runstatistics.h"

MeasurementRun::MeasurementRun(SpectrumAnalyser *analyser, QObject *parent)
    : QObject(parent),
      analyser(analyser),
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

bool MeasurementRun::readingInFlight() const
{
    return current == State::Reading || current == State::LastReading || current == State::Cancelling;
}

void MeasurementRun::setState(State next)
{
    const bool wasIdle = isIdle();
    const bool changed = next != current;
    current = next;
    if (next != State::Armed && next != State::LastArmed)
        tickTimer->stop();
    if (changed)
        emit stateChanged(next);
    if (isIdle() != wasIdle)
        emit idleChanged(isIdle());
}

void MeasurementRun::start(RunCallback done)
{
    switch (current) {
    case State::Idle:
        begin(true, freshWanted && analyser->commands().canFreshSweep(), std::move(done));
        return;
    case State::Armed:
    case State::LastArmed:
        // The armed reading is taken now as the old run's last.
        startNext = std::move(done);
        setState(State::LastArmed);
        tick();
        return;
    default:
        return; // a reading or the end commands are on their way; Start waits for them
    }
}

void MeasurementRun::startInSweep(bool freshSweep, RunCallback done)
{
    if (current != State::Idle)
        return;
    begin(false, freshSweep && analyser->commands().canFreshSweep(), std::move(done));
}

void MeasurementRun::begin(bool ownSweepCommands, bool freshSweep, RunCallback done)
{
    fresh = freshSweep;
    ownsSweepCommands = ownSweepCommands && fresh;
    whenDone = std::move(done);
    levels.clear();
    ticks = 0;
    setState(State::Armed);
    tick();
}

void MeasurementRun::abandonSweep()
{
    if (fresh && !analyser->abandon())
        emit waitingForSweep();
}

void MeasurementRun::stop()
{
    switch (current) {
    case State::Armed:
        if (fresh) {
            // The armed reading would first wait a whole sweep: the run ends with those it has.
            setState(State::LastArmed);
            pointFromReadings(lastX);
            return;
        }
        setState(State::LastArmed);
        return;
    case State::Reading:
        setState(State::LastReading);
        abandonSweep();
        return;
    default:
        return;
    }
}

void MeasurementRun::cancel()
{
    startNext.reset();
    if (readingInFlight()) {
        setState(State::Cancelling);
        abandonSweep();
        return;
    }
    if (current == State::Ending)
        return; // the end commands still go out; the outcome is on its way
    levels.clear();
    ticks = 0;
    whenDone = nullptr;
    setState(State::Idle);
}

void MeasurementRun::shutdown()
{
    if (readingInFlight())
        analyser->abandon();
    ++generation;
    startNext.reset();
    whenDone = nullptr;
    ownsSweepCommands = false;
    levels.clear();
    ticks = 0;
    setState(State::Idle);
}

void MeasurementRun::tick()
{
    // One chain of readings only, however this one was reached.
    if (!tickPending())
        return;
    const State sending = current == State::Armed ? State::Reading : State::LastReading;
    setState(sending);
    ++ticks;
    MarkerQuery query;
    query.beginFreshSweeps = ownsSweepCommands && ticks == 1;
    query.waitForSweep = fresh;
    query.sweepWaitMs = waitMs;
    const unsigned asked = generation;
    const bool sent = analyser->read(query, this, [this, asked](const InstrumentAnswer<MarkerReading> &answer) {
        if (asked == generation)
            readingDone(answer);
    });
    if (!sent) {
        InstrumentAnswer<MarkerReading> busy;
        busy.why = ReadingFailure::Busy;
        busy.reason = readingFailureText(busy.why);
        readingDone(busy);
    }
}

RunOutcome MeasurementRun::failed(ReadingFailure why, const QString &text) const
{
    RunOutcome outcome;
    outcome.kind = RunOutcome::Failed;
    outcome.failedReading = ticks;
    outcome.total = std::max(readingsPerPoint, 1);
    outcome.failure = why;
    outcome.failureText = text;
    return outcome;
}

void MeasurementRun::readingDone(const InstrumentAnswer<MarkerReading> &answer)
{
    const State was = current;
    if (was == State::Cancelling) {
        finish(failed(ReadingFailure::Stopped, readingFailureText(ReadingFailure::Stopped)));
        return;
    }
    if (!answer.ok) {
        // A stopped fresh sweep ends the run with the readings it has.
        if (answer.why == ReadingFailure::Stopped && was == State::LastReading) {
            --ticks;
            pointFromReadings(lastX);
            return;
        }
        finish(failed(answer.why, answer.reason));
        return;
    }
    const double x = answer.value.x;
    const double y = answer.value.y;
    if (ticks == 1) {
        firstX = x;
    } else if (std::abs(x - firstX) > tolerance * std::abs(firstX)) {
        // The point would mix frequencies.
        RunOutcome moved;
        moved.kind = RunOutcome::Refused;
        moved.refusal = RunRefusal::MarkerMoved;
        moved.firstX = firstX;
        moved.movedX = x;
        finish(moved);
        return;
    }
    levels << y;
    lastX = x;

    const int n = readingsPerPoint;
    if (n != 0)
        emit progress(runProgress(ticks, n));

    if (n > ticks && was == State::Reading) {
        // The sweep itself paces a fresh run. The timer runs before the state says so,
        // so that whoever hears of it may stop the run at once.
        tickTimer->start(fresh ? 0 : intervalMs);
        setState(State::Armed);
        return;
    }
    pointFromReadings(x);
}

void MeasurementRun::pointFromReadings(double x)
{
    RunOutcome outcome;
    outcome.readings = levels.size();
    outcome.total = std::max(readingsPerPoint, 1);
    // One reading has no spread: its dY of 0 would claim a certainty nobody measured.
    // A run asked for one reading only has said so itself.
    if (outcome.readings < outcome.total && outcome.readings < 2) {
        outcome.kind = RunOutcome::Stopped;
        finish(outcome);
        return;
    }
    const RunStatistics s = runStatistics(levels);
    if (!std::isfinite(s.mean) || !std::isfinite(s.spread)) {
        outcome.kind = RunOutcome::Refused;
        outcome.refusal = std::isfinite(s.mean) ? RunRefusal::SpreadNotFinite : RunRefusal::MeanNotFinite;
    } else {
        outcome.kind = RunOutcome::Point;
        outcome.point = cPoint{x, s.mean, s.spread};
    }
    finish(outcome);
}

void MeasurementRun::finish(const RunOutcome &outcome)
{
    // A run that never reached the analyser owes it nothing: the driver knows.
    if (!ownsSweepCommands || !analyser->owesFreeRun()) {
        deliver(outcome);
        return;
    }
    setState(State::Ending);
    const unsigned asked = generation;
    const bool sent = analyser->endFreshSweeps(this, [this, outcome, asked](const InstrumentAnswer<NoValue> &) {
        if (asked == generation)
            deliver(outcome);
    });
    if (!sent)
        deliver(outcome);
}

void MeasurementRun::deliver(const RunOutcome &outcome)
{
    levels.clear();
    ticks = 0;
    ownsSweepCommands = false;
    // A bar left at 40 % or at 100 % would claim a run that did not happen so.
    const bool complete = outcome.kind == RunOutcome::Point && outcome.readings >= outcome.total;
    emit progress(complete ? 100 : 0);
    RunCallback done = std::move(whenDone);
    whenDone = nullptr;
    std::optional<RunCallback> next = std::move(startNext);
    startNext.reset();
    setState(State::Idle);
    if (done)
        done(outcome);
    // A run that failed takes the start with it: the user sees why first.
    if (next && current == State::Idle && (outcome.kind == RunOutcome::Point || outcome.kind == RunOutcome::Stopped))
        begin(true, freshWanted && analyser->commands().canFreshSweep(), std::move(*next));
}
