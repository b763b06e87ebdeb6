#include "measure/measurementrun.h"

#include <QTimer>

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
    if (tickTimer->isActive())
        tick();
    setIdle(false);
    squareSum = 0.0;
    sum = 0.0;
    tick();
}

void MeasurementRun::stop()
{
    setIdle(true);
}

void MeasurementRun::tick()
{
    // One chain of ticks only, however this tick was reached.
    tickTimer->stop();

    ++ticks;
    const MarkerPos pos = session->readMarkerPos();
    sum += pos.y;
    squareSum += pos.y * pos.y;

    const int n = readingsPerPoint;
    if (n != 0)
        emit progress(runProgress(ticks, n));

    if (n > ticks && !idle) {
        tickTimer->start();
        return;
    }

    emit progress(100);
    const double mean = runMean(sum, ticks);
    const double spread = runSpread(sum, squareSum, ticks);
    emit pointReady(pos.x, mean, spread);
    setIdle(true);
    ticks = 0;
}
