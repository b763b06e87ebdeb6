#include "measure/sweep.h"

#include <QTimer>

#include <cmath>

#include "measure/measurementrun.h"

QList<double> sweepFrequencies(const SweepSettings &s)
{
    QList<double> list;
    const int n = std::max(2, s.points);
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / (n - 1);
        double f = s.logSpacing ? s.start * std::pow(s.stop / s.start, t) : s.start + (s.stop - s.start) * t;
        if (i == 0)
            f = s.start;
        else if (i == n - 1)
            f = s.stop;
        list << f;
    }
    return list;
}

namespace {

// The generator counts as on the set frequency within this relative difference.
constexpr double generatorFrequencyTolerance = 1e-6;

SweepStopReason stopReason(SweepStop kind, double found = 0, double tuned = 0)
{
    SweepStopReason r;
    r.kind = kind;
    r.found = found;
    r.tuned = tuned;
    return r;
}

} // namespace

Sweep::Sweep(SignalGenerator *generator, SpectrumAnalyser *analyser, MeasurementRun *run, QObject *parent)
    : QObject(parent),
      generator(generator),
      analyser(analyser),
      run(run),
      settle(new QTimer(this))
{
    settle->setSingleShot(true);
    connect(settle, &QTimer::timeout, this, &Sweep::check);
}

void Sweep::start(const SweepSettings &newSettings)
{
    if (current != State::Idle)
        return;
    settings = newSettings;
    settings.freshSweep = settings.freshSweep && analyser->commands().canFreshSweep();
    frequencies = sweepFrequencies(settings);
    step = 0;
    kept = 0;
    generatorUnreachable = false;
    endReason = SweepStopReason();
    ++generation;
    emit runningChanged(true);
    emit stepStarted(1, frequencies.size(), frequencies.first());
    ask<NoValue>(true, State::Starting,
                 [this](QObject *ctx, AnswerCallback<NoValue> done) { return generator->start(settings.level, ctx, done); },
                 &Sweep::started);
}

template <typename T, typename Send>
void Sweep::ask(bool toGenerator, State asking, Send send, void (Sweep::*next)(const T &value))
{
    current = asking;
    const unsigned asked = generation;
    const bool sent = send(this, [this, asked, toGenerator, next](const InstrumentAnswer<T> &answer) {
        if (asked == generation)
            answered(toGenerator, answer, next);
    });
    if (sent)
        return;
    end(stopReason(toGenerator ? SweepStop::GeneratorBusy : SweepStop::AnalyserBusy));
}

template <typename T>
void Sweep::answered(bool fromGenerator, const InstrumentAnswer<T> &answer, void (Sweep::*next)(const T &value))
{
    if (current == State::Idle)
        return;
    // A stop that abandoned the exchange says so itself.
    const bool stopping = endReason.kind != SweepStop::None;
    if (!answer.ok && !(stopping && answer.why == ReadingFailure::Stopped)) {
        // A generator that could not be opened gets nothing more: no output off, no second report.
        if (fromGenerator && !answer.reached)
            generatorUnreachable = true;
        SweepStopReason failed = stopReason(fromGenerator ? SweepStop::GeneratorFailed : SweepStop::AnalyserFailed);
        failed.failure = answer.why;
        failed.cause = answer.shownReason(); // the cause the report gave, where there was one
        end(failed);
        return;
    }
    if (stopping) { // Stop Sweep came while this exchange was on its way
        end(endReason);
        return;
    }
    (this->*next)(answer.value);
}

void Sweep::stop()
{
    switch (current) {
    case State::Idle:
    case State::Ending:
        return;
    case State::Settling:
        settle->stop();
        end(stopReason(SweepStop::Stopped));
        return;
    case State::Measuring:
        // The reading in flight ends the run; its point is dropped.
        run->cancel();
        if (run->isActive()) {
            endReason = stopReason(SweepStop::Stopped);
            return;
        }
        end(stopReason(SweepStop::Stopped));
        return;
    default:
        // An exchange is in flight: end when it is back; a sweep it waits for is given up.
        endReason = stopReason(SweepStop::Stopped);
        if (current == State::Peaking && !analyser->abandon() && settings.freshSweep)
            emit waitingForSweep();
    }
}

void Sweep::shutdown()
{
    if (current == State::Idle)
        return;
    settle->stop();
    ++generation; // answers still to come find the sweep over
    run->shutdown();
    generator->abandon();
    analyser->abandon();
    if (!generatorUnreachable)
        generator->offNow();
    current = State::Idle;
    emit runningChanged(false);
}

void Sweep::started(const NoValue &)
{
    if (!settings.freshSweep) {
        nextStep();
        return;
    }
    ask<NoValue>(false, State::Preparing,
                 [this](QObject *ctx, AnswerCallback<NoValue> done) { return analyser->beginFreshSweeps(ctx, done); },
                 &Sweep::prepared);
}

void Sweep::prepared(const NoValue &)
{
    nextStep();
}

void Sweep::nextStep()
{
    if (endReason.kind != SweepStop::None) {
        end(endReason);
        return;
    }
    if (step >= frequencies.size()) {
        end(SweepStopReason());
        return;
    }
    emit stepStarted(step + 1, frequencies.size(), frequencies[step]);
    const double hz = frequencies[step];
    ask<NoValue>(true, State::Tuning,
                 [this, hz](QObject *ctx, AnswerCallback<NoValue> done) { return generator->tune(hz, ctx, done); },
                 &Sweep::tuned);
}

void Sweep::tuned(const NoValue &)
{
    current = State::Settling;
    settle->start(settings.settleMs);
}

void Sweep::check()
{
    if (endReason.kind != SweepStop::None) {
        end(endReason);
        return;
    }
    // A generator reset or switched off by someone else would make points of noise.
    ask<GeneratorState>(true, State::Checking,
                        [this](QObject *ctx, AnswerCallback<GeneratorState> done) { return generator->state(ctx, done); },
                        &Sweep::checked);
}

SweepStopReason Sweep::generatorFault(const GeneratorState &state, bool during) const
{
    const double tuned = frequencies[step];
    if (!state.on)
        return stopReason(during ? SweepStop::GeneratorOffDuring : SweepStop::GeneratorOff);
    if (!(std::abs(state.hz - tuned) <= generatorFrequencyTolerance * tuned))
        return stopReason(during ? SweepStop::GeneratorMoved : SweepStop::GeneratorElsewhere, state.hz, tuned);
    return SweepStopReason();
}

void Sweep::checked(const GeneratorState &state)
{
    const SweepStopReason fault = generatorFault(state, false);
    if (fault.kind != SweepStop::None) {
        end(fault);
        return;
    }
    MarkerQuery query;
    query.waitForSweep = settings.freshSweep;
    query.sweepWaitMs = run->sweepWaitMs();
    query.searchPeak = true;
    query.readY = false;
    ask<MarkerReading>(false, State::Peaking,
                       [this, query](QObject *ctx, AnswerCallback<MarkerReading> done) { return analyser->read(query, ctx, done); },
                       &Sweep::peaked);
}

void Sweep::peaked(const MarkerReading &marker)
{
    const double tuned = frequencies[step];
    if (!(std::abs(marker.x - tuned) <= settings.tolerancePercent / 100.0 * tuned)) {
        end(stopReason(SweepStop::MarkerNotNear, marker.x, tuned));
        return;
    }
    current = State::Measuring;
    run->setTolerancePercent(settings.tolerancePercent);
    const unsigned asked = generation;
    run->startInSweep(settings.freshSweep, [this, asked](const RunOutcome &outcome) {
        if (asked == generation)
            runEnded(outcome);
    });
}

void Sweep::runEnded(const RunOutcome &outcome)
{
    if (current != State::Measuring)
        return;
    if (endReason.kind != SweepStop::None) { // a stop came with the last reading
        end(endReason);
        return;
    }
    if (outcome.kind != RunOutcome::Point) {
        SweepStopReason failed = stopReason(outcome.kind == RunOutcome::Refused ? SweepStop::RunRefused : SweepStop::RunFailed);
        failed.failure = outcome.failure;
        failed.cause = outcome.reason();
        end(failed);
        return;
    }
    point = outcome.point;
    // Another client may have switched the output off or retuned it while the readings
    // were taken: then the point measured something else, and it is dropped.
    ask<GeneratorState>(true, State::Rechecking,
                        [this](QObject *ctx, AnswerCallback<GeneratorState> done) { return generator->state(ctx, done); },
                        &Sweep::rechecked);
}

void Sweep::rechecked(const GeneratorState &state)
{
    const SweepStopReason fault = generatorFault(state, true);
    if (fault.kind != SweepStop::None) {
        end(fault);
        return;
    }
    QString refused;
    if (pointCheck && !pointCheck(&point, &refused)) {
        SweepStopReason outside = stopReason(SweepStop::OutsideReference);
        outside.cause = refused;
        end(outside);
        return;
    }
    ++kept;
    emit pointReady(point);
    ++step;
    nextStep();
}

void Sweep::end(const SweepStopReason &reason)
{
    endReason = reason;
    current = State::Ending;
    if (generatorUnreachable) {
        outputOff();
        return;
    }
    // The output goes off however the sweep ended; a generator that cannot be
    // reached any more simply fails this too.
    const unsigned asked = generation;
    if (!generator->off(this, [this, asked](const InstrumentAnswer<NoValue> &) {
            if (asked == generation)
                outputOff();
        }))
        outputOff();
}

void Sweep::outputOff()
{
    const unsigned asked = generation;
    if (!analyser->endFreshSweeps(this, [this, asked](const InstrumentAnswer<NoValue> &) {
            if (asked == generation)
                report();
        }))
        report();
}

void Sweep::report()
{
    current = State::Idle;
    emit runningChanged(false);
    SweepOutcome outcome;
    outcome.stop = endReason;
    outcome.step = std::min(step + 1, int(frequencies.size()));
    outcome.steps = frequencies.size();
    outcome.kept = kept;
    emit ended(outcome);
}
