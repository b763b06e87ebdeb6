#include "measure/sweep.h"

#include <QTimer>

#include <charconv>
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

QByteArray scpiNumber(double value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return QByteArray(text, int(result.ptr - text));
}

Sweep::Sweep(InstrumentSession *generator, InstrumentSession *analyser, MeasurementRun *run, QObject *parent)
    : QObject(parent),
      generator(generator),
      analyser(analyser),
      run(run),
      settle(new QTimer(this))
{
    settle->setSingleShot(true);
    connect(settle, &QTimer::timeout, this, &Sweep::search);
    connect(generator, &InstrumentSession::finished, this, &Sweep::exchangeDone);
    connect(analyser, &InstrumentSession::finished, this, &Sweep::exchangeDone);
    connect(run, &MeasurementRun::pointReady, this, &Sweep::pointMade);
    connect(run, &MeasurementRun::runFailed, this, &Sweep::runFailed);
}

void Sweep::start(const SweepSettings &newSettings)
{
    if (state != State::Idle)
        return;
    settings = newSettings;
    frequencies = sweepFrequencies(settings);
    step = 0;
    kept = 0;
    endReason.clear();
    state = State::Starting;
    emit runningChanged(true);
    emit stepStarted(1, frequencies.size(), frequencies.first());
    pending = generator->exchange({":POW " + scpiNumber(settings.level), ":OUTP ON"}, {});
    if (!pending)
        end(QStringLiteral("the generator is busy"));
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
    // An exchange is in flight: end when it is back.
    endReason = QStringLiteral("stopped");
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
    state = State::Tuning;
    pending = generator->exchange({":FREQ " + scpiNumber(frequencies[step])}, {});
    if (!pending)
        end(QStringLiteral("the generator is busy"));
}

void Sweep::search()
{
    if (!endReason.isEmpty()) {
        end(endReason);
        return;
    }
    state = State::Peaking;
    pending = analyser->exchange({QByteArrayLiteral("CALC:MARK:MAX")}, {});
    if (!pending)
        end(QStringLiteral("the analyser is busy"));
}

void Sweep::exchangeDone(quint64 id, const ExchangeResult &result)
{
    if (id != pending || state == State::Idle)
        return;
    // Both sessions count their ids alike; the state says whose exchange this is.
    const bool fromGenerator = sender() == generator;
    const bool expectGenerator = state == State::Starting || state == State::Tuning || state == State::Ending;
    if (fromGenerator != expectGenerator)
        return;
    pending = 0;
    if (state == State::Ending) {
        report();
        return;
    }
    if (!result.ok) {
        const QString who = fromGenerator ? QStringLiteral("generator") : QStringLiteral("analyser");
        end(QStringLiteral("%1: %2").arg(who, result.reason));
        return;
    }
    if (!endReason.isEmpty()) { // Stop Sweep came while this exchange was on its way
        end(endReason);
        return;
    }
    switch (state) {
    case State::Starting:
        nextStep();
        break;
    case State::Tuning:
        state = State::Settling;
        settle->start(settings.settleMs);
        break;
    case State::Peaking:
        state = State::Measuring;
        run->start();
        break;
    default:
        break;
    }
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

void Sweep::pointMade()
{
    if (state != State::Measuring)
        return;
    ++kept;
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
    state = State::Ending;
    // The output goes off however the sweep ended; a generator that cannot be
    // reached any more simply fails this too.
    pending = generator->exchange({":OUTP OFF"}, {});
    if (!pending)
        report();
}
