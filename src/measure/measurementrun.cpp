#include "measure/measurementrun.h"

#include <QTimer>

#include <algorithm>

#include "instrument/instrumentsession.h"
#include "measure/runstatistics.h"

namespace {
constexpr int tickIntervalMs = 500;
}

MeasurementRun::MeasurementRun(InstrumentSession *session, QObject *parent)
    : QObject(parent),
      session(session),
      tickTimer(new QTimer(this))
{
    tickTimer->setSingleShot(true);
    tickTimer->setInterval(tickIntervalMs);
    connect(tickTimer, &QTimer::timeout, this, &MeasurementRun::tick);
    connect(session, &InstrumentSession::finished, this, &MeasurementRun::readingDone);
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
    if (inFlight)
        return; // the window keeps Start disabled meanwhile
    if (tickTimer->isActive()) {
        startWhenDone = true;
        tick();
        return;
    }
    begin();
}

void MeasurementRun::begin()
{
    setIdle(false);
    squareSum = 0.0;
    sum = 0.0;
    ticks = 0;
    tick();
}

void MeasurementRun::stop()
{
    setIdle(true);
}

void MeasurementRun::cancel()
{
    tickTimer->stop();
    startWhenDone = false;
    sum = squareSum = 0.0;
    if (inFlight)
        cancelled = true;
    else
        ticks = 0;
    setIdle(true);
}

void MeasurementRun::tick()
{
    // One chain of readings only, however this one was reached.
    tickTimer->stop();
    if (inFlight)
        return;
    ++ticks;
    inFlight = session->exchange({}, {QByteArrayLiteral("CALC:MARK:X?"), QByteArrayLiteral("CALC:MARK:Y?")});
    if (!inFlight) {
        ExchangeResult busy;
        busy.reason = QStringLiteral("the instrument is busy");
        readingDone(0, busy);
    }
}

void MeasurementRun::readingDone(quint64 id, const ExchangeResult &result)
{
    if (id != inFlight)
        return; // another command's exchange
    inFlight = 0;
    const int n = readingsPerPoint;
    if (cancelled) {
        cancelled = false;
        const int reading = ticks;
        ticks = 0;
        emit runFailed(reading, std::max(n, 1), QStringLiteral("stopped"));
        return;
    }
    if (!result.ok) {
        const int reading = ticks;
        tickTimer->stop();
        sum = squareSum = 0.0;
        ticks = 0;
        startWhenDone = false;
        setIdle(true);
        emit runFailed(reading, std::max(n, 1), result.reason);
        return;
    }
    const double x = result.values.value(0);
    const double y = result.values.value(1);
    sum += y;
    squareSum += y * y;

    if (n != 0)
        emit progress(runProgress(ticks, n));

    if (n > ticks && !idle) {
        tickTimer->start();
        return;
    }

    emit progress(100);
    const double mean = runMean(sum, ticks);
    const double spread = runSpread(sum, squareSum, ticks);
    emit pointReady(x, mean, spread);
    setIdle(true);
    ticks = 0;
    if (startWhenDone) {
        startWhenDone = false;
        begin();
    }
}
