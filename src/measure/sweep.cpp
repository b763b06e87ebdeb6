#include "measure/sweep.h"

#include <QTimer>

#include <cmath>

#include "instrument/instrumentsession.h"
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

// Frequencies in messages keep enough digits to tell a small miss from a hit.
QString hertz(double f)
{
    return QString::number(f, 'g', 10);
}

// The generator counts as on the set frequency within this relative difference.
constexpr double generatorFrequencyTolerance = 1e-6;

} // namespace

Sweep::Sweep(InstrumentSession *generator, InstrumentSession *analyser, MeasurementRun *run, QObject *parent)
    : QObject(parent),
      generator(generator),
      analyser(analyser),
      run(run),
      settle(new QTimer(this))
{
    settle->setSingleShot(true);
    connect(settle, &QTimer::timeout, this, &Sweep::check);
    connect(run, &MeasurementRun::pointReady, this, &Sweep::pointMade);
    connect(run, &MeasurementRun::runFailed, this, &Sweep::runFailed);
    connect(run, &MeasurementRun::runRefused, this, [this](const QString &why) { runFailed(0, 0, why); });
}

void Sweep::start(const SweepSettings &newSettings)
{
    if (state != State::Idle)
        return;
    settings = newSettings;
    settings.freshSweep = settings.freshSweep && run->commands().canFreshSweep();
    frequencies = sweepFrequencies(settings);
    step = 0;
    kept = 0;
    sweepCommandsSent = false;
    generatorUnreachable = false;
    endReason.clear();
    emit runningChanged(true);
    emit stepStarted(1, frequencies.size(), frequencies.first());
    ask(generator, State::Starting,
        ExchangeRequest().command(GeneratorCommands::power(settings.level)).command(GeneratorCommands::output(true)),
        &Sweep::started);
}

void Sweep::ask(InstrumentSession *to, State asking, const ExchangeRequest &request, Next next)
{
    state = asking;
    inFlight = to->request(request, this, [this, to, next](const ExchangeResult &result) { answered(to, result, next); });
    if (inFlight)
        return;
    if (asking == State::Ending)
        (this->*next)(ExchangeResult());
    else
        end(to == generator ? QStringLiteral("the generator is busy") : QStringLiteral("the analyser is busy"));
}

void Sweep::answered(InstrumentSession *from, const ExchangeResult &result, Next next)
{
    inFlight = false;
    if (state == State::Idle)
        return;
    if (state == State::Ending) {
        (this->*next)(result);
        return;
    }
    // A stop that abandoned the exchange says so itself.
    if (!result.ok && !(endReason.size() && result.reason == ReadingReason::stopped())) {
        const QString who = from == generator ? QStringLiteral("generator") : QStringLiteral("analyser");
        // A generator that could not be opened gets nothing more: no output off, no second report.
        if (from == generator && !result.reached)
            generatorUnreachable = true;
        // The reason the report gave, where there was one.
        end(QStringLiteral("%1: %2").arg(who, result.failure.reason.isEmpty() ? result.reason : result.failure.reason));
        return;
    }
    if (!endReason.isEmpty()) { // Stop Sweep came while this exchange was on its way
        end(endReason);
        return;
    }
    (this->*next)(result);
}

void Sweep::stop()
{
    if (state == State::Idle || state == State::Ending)
        return;
    if (state == State::Settling) {
        settle->stop();
        end(QStringLiteral("stopped"));
        return;
    }
    if (state == State::Measuring) {
        // The reading in flight ends the run; its point is dropped.
        run->cancel();
        if (run->readingInFlight()) {
            endReason = QStringLiteral("stopped");
            return;
        }
        end(QStringLiteral("stopped"));
        return;
    }
    // An exchange is in flight: end when it is back; a sweep it waits for is given up.
    endReason = QStringLiteral("stopped");
    if (state == State::Peaking)
        analyser->abandon();
}

void Sweep::shutdown()
{
    if (state == State::Idle)
        return;
    settle->stop();
    run->cancel();
    generator->abandon();
    analyser->abandon();
    if (!generatorUnreachable)
        generator->requestNow(ExchangeRequest().command(GeneratorCommands::output(false)));
    if (sweepCommandsSent && !run->commands().sweepEnd.isEmpty())
        analyser->requestNow(ExchangeRequest().command(run->commands().sweepEnd));
    sweepCommandsSent = false;
    state = State::Idle; // callbacks still to come find the sweep over
    emit runningChanged(false);
}

void Sweep::started(const ExchangeResult &)
{
    const QByteArray &before = run->commands().sweepStart;
    if (!settings.freshSweep || before.isEmpty()) {
        nextStep();
        return;
    }
    sweepCommandsSent = true;
    ask(analyser, State::Preparing, ExchangeRequest().command(before), &Sweep::prepared);
}

void Sweep::prepared(const ExchangeResult &)
{
    nextStep();
}

void Sweep::nextStep()
{
    if (!endReason.isEmpty()) {
        end(endReason);
        return;
    }
    if (step >= frequencies.size()) {
        end(QString());
        return;
    }
    emit stepStarted(step + 1, frequencies.size(), frequencies[step]);
    ask(generator, State::Tuning, ExchangeRequest().command(GeneratorCommands::frequency(frequencies[step])),
        &Sweep::tuned);
}

void Sweep::tuned(const ExchangeResult &)
{
    state = State::Settling;
    settle->start(settings.settleMs);
}

void Sweep::check()
{
    if (!endReason.isEmpty()) {
        end(endReason);
        return;
    }
    // A generator reset or switched off by someone else would make points of noise.
    ask(generator, State::Checking,
        ExchangeRequest().number(GeneratorCommands::outputQuery()).number(GeneratorCommands::frequencyQuery()),
        &Sweep::checked);
}

QString Sweep::generatorFault(const ExchangeResult &result, bool during) const
{
    const double tuned = frequencies[step];
    if (result.values.value(0) == 0.0)
        return during ? QStringLiteral("generator output went off during the point")
                      : QStringLiteral("generator output is off");
    const double actual = result.values.value(1);
    if (!(std::abs(actual - tuned) <= generatorFrequencyTolerance * tuned))
        return during ? QStringLiteral("generator moved to %1 Hz during the point").arg(hertz(actual))
                      : QStringLiteral("generator at %1 Hz, not %2 Hz").arg(hertz(actual), hertz(tuned));
    return QString();
}

void Sweep::checked(const ExchangeResult &result)
{
    const QString fault = generatorFault(result, false);
    if (!fault.isEmpty()) {
        end(fault);
        return;
    }
    const AnalyserCommands &c = run->commands();
    ExchangeRequest request;
    if (settings.freshSweep)
        request.sweep(c.sweepWait, run->sweepWaitMs());
    request.command(c.peakSearch).number(c.markerX, ReadingKind::Frequency);
    ask(analyser, State::Peaking, request, &Sweep::peaked);
}

void Sweep::peaked(const ExchangeResult &result)
{
    const double tuned = frequencies[step];
    const double x = result.values.value(0);
    if (!(std::abs(x - tuned) <= settings.tolerancePercent / 100.0 * tuned)) {
        end(QStringLiteral("marker at %1 Hz, not near %2 Hz").arg(hertz(x), hertz(tuned)));
        return;
    }
    state = State::Measuring;
    run->setTolerancePercent(settings.tolerancePercent);
    run->startInSweep(settings.freshSweep);
}

void Sweep::report()
{
    state = State::Idle;
    emit runningChanged(false);
    if (endReason.isEmpty())
        emit finished(kept);
    else
        emit stopped(std::min(step + 1, int(frequencies.size())), frequencies.size(), endReason, kept);
}

void Sweep::pointMade(double x, double mean, double spread)
{
    if (state != State::Measuring)
        return;
    if (!endReason.isEmpty()) { // a stop came with the last reading
        end(endReason);
        return;
    }
    pointX = x;
    pointMean = mean;
    pointSpread = spread;
    // Another client may have switched the output off or retuned it while the readings
    // were taken: then the point measured something else, and it is dropped.
    ask(generator, State::Rechecking,
        ExchangeRequest().number(GeneratorCommands::outputQuery()).number(GeneratorCommands::frequencyQuery()),
        &Sweep::rechecked);
}

void Sweep::rechecked(const ExchangeResult &result)
{
    const QString fault = generatorFault(result, true);
    if (!fault.isEmpty()) {
        end(fault);
        return;
    }
    ++kept;
    emit pointReady(pointX, pointMean, pointSpread);
    ++step;
    nextStep();
}

void Sweep::runFailed(int, int, const QString &reason)
{
    if (state != State::Measuring)
        return;
    end(endReason.isEmpty() ? reason : endReason);
}

void Sweep::end(const QString &reason)
{
    endReason = reason;
    if (generatorUnreachable) {
        state = State::Ending;
        outputOff(ExchangeResult());
        return;
    }
    // The output goes off however the sweep ended; a generator that cannot be
    // reached any more simply fails this too.
    ask(generator, State::Ending, ExchangeRequest().command(GeneratorCommands::output(false)), &Sweep::outputOff);
}

void Sweep::outputOff(const ExchangeResult &)
{
    const QByteArray &after = run->commands().sweepEnd;
    if (!sweepCommandsSent || after.isEmpty()) {
        report();
        return;
    }
    sweepCommandsSent = false;
    state = State::Ending;
    inFlight = analyser->request(ExchangeRequest().command(after), this, [this](const ExchangeResult &) {
        inFlight = false;
        report();
    });
    if (!inFlight)
        report();
}
