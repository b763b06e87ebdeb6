#include "instrument/instrumentsession.h"

#include <QByteArray>
#include <QtGlobal>

#include "instrument/gpiblink.h"

namespace {

// ibdev parameters: first board, no secondary address, 1 s time-out (code 11),
// EOI with the last byte of each write, no end-of-string character.
constexpr int gpibBoard = 0;
constexpr int gpibSecondaryAddress = 0;
constexpr int gpibTimeout1s = 11;
constexpr int gpibSendEoi = 1;
constexpr int gpibNoEos = 0;

} // namespace

InstrumentSession::InstrumentSession(QObject *parent)
    : QObject(parent)
{
}

void InstrumentSession::loadDriver()
{
    if (!driver.isComplete() && loadGpibDriver(driver, nullptr))
        emit simulatedChanged(driver.simulated);
}

void InstrumentSession::setDriver(const GpibDriver &newDriver)
{
    driver = newDriver;
    emit simulatedChanged(driver.simulated);
}

bool InstrumentSession::open()
{
    if (device != 0)
        return true;
    if (!driver.isComplete()) {
        QString reason;
        if (!loadGpibDriver(driver, &reason)) {
            emit failed(reason);
            return false;
        }
        emit simulatedChanged(driver.simulated);
    }
    device = driver.ibdev(gpibBoard, address, gpibSecondaryAddress, gpibTimeout1s, gpibSendEoi, gpibNoEos);
    if (device < 0) {
        fail(QStringLiteral("ibdev error"));
        return false;
    }
    driver.ibclr(device);
    if (static_cast<int>(driver.ThreadIbsta()) & gpibStatusErr) {
        fail(QStringLiteral("ibclr error"));
        return false;
    }
    return true;
}

void InstrumentSession::write(const QString &command)
{
    if (device <= 0)
        return;
    const QByteArray bytes = command.toLocal8Bit();
    driver.ibwrt(device, bytes.constData(), static_cast<GpibCount>(bytes.size()));
    if (static_cast<int>(driver.ThreadIbsta()) & gpibStatusErr)
        fail(QStringLiteral("ibwrt error"));
}

double InstrumentSession::read()
{
    if (device <= 0)
        return 0.0;
    char buffer[gpibReadBufferSize] = {};
    driver.ibrd(device, buffer, gpibReadBufferSize);
    // The status is not examined: a time-out or short reply simply parses as 0.
    const long count = qBound(0L, static_cast<long>(driver.ThreadIbcnt()), static_cast<long>(gpibReadBufferSize));
    return parseReply(QByteArray(buffer, static_cast<int>(count)));
}

void InstrumentSession::close()
{
    if (device > 0)
        driver.ibonl(device, 0);
    device = 0;
}

void InstrumentSession::fail(const QString &message)
{
    // Read the status before our own release call overwrites it.
    const int sta = static_cast<int>(driver.ThreadIbsta());
    const int err = static_cast<int>(driver.ThreadIberr());
    const long cnt = static_cast<long>(driver.ThreadIbcnt());
    emit failed(gpibFailureReport(sta, err, cnt, message));
    close();
}

MarkerPos InstrumentSession::readMarkerPos()
{
    MarkerPos pos;
    if (!open())
        return pos;
    write(QStringLiteral("CALC:MARK:X?"));
    pos.x = read();
    write(QStringLiteral("CALC:MARK:Y?"));
    pos.y = read();
    close();
    return pos;
}
