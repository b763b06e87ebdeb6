#include "instrument/gpibtransport.h"

#include <QtGlobal>

#include "instrument/gpibfailurereport.h"
#include "instrument/ieeeblock.h"

namespace {

// ibdev parameters: no secondary address, 1 s time-out (code 11), EOI with the last
// byte of each write, no end-of-string character.
constexpr int gpibSecondaryAddress = 0;
constexpr int gpibTimeout1s = 11;
constexpr int gpibTimeout30ms = 8;
constexpr int gpibSendEoi = 1;
constexpr int gpibNoEos = 0;

const QString gpibErrorTitle = QStringLiteral("GPIB Error");

} // namespace

GpibTransport::GpibTransport(GpibDriver *driver, int board, int address)
    : driver(driver),
      board(board),
      address(address),
      timeoutCode(gpibTimeout1s)
{
}

GpibTransport::~GpibTransport()
{
    close();
}

TransportFailure GpibTransport::report(const QString &message) const
{
    // Read the status before our own release call overwrites it.
    const int sta = static_cast<int>(driver->ThreadIbsta());
    const int err = static_cast<int>(driver->ThreadIberr());
    const long cnt = static_cast<long>(driver->ThreadIbcnt());
    return TransportFailure{gpibErrorTitle, gpibFailureReport(sta, err, cnt, message), QString()};
}

bool GpibTransport::open(TransportFailure *failure)
{
    if (device > 0)
        return true;
    if (!driver->isComplete()) {
        QString reason;
        if (!loadGpibDriver(*driver, &reason)) {
            *failure = TransportFailure{gpibErrorTitle, reason, QString()};
            return false;
        }
    }
    const int descriptor = driver->ibdev(board, address, gpibSecondaryAddress, gpibTimeout1s, gpibSendEoi, gpibNoEos);
    if (descriptor < 0) {
        *failure = report(QStringLiteral("ibdev error"));
        return false;
    }
    device = descriptor;
    timeoutCode = gpibTimeout1s;
    driver->ibclr(device);
    if (static_cast<int>(driver->ThreadIbsta()) & GpibSta::ERR) {
        *failure = report(QStringLiteral("ibclr error"));
        close();
        return false;
    }
    return true;
}

bool GpibTransport::write(const QByteArray &command, TransportFailure *failure)
{
    if (device <= 0)
        return false;
    driver->ibwrt(device, command.constData(), static_cast<GpibCount>(command.size()));
    if (static_cast<int>(driver->ThreadIbsta()) & GpibSta::ERR) {
        *failure = report(QStringLiteral("ibwrt error"));
        close();
        return false;
    }
    return true;
}

// The device's own time-out, given when it was opened, bounds the read.
RawReply GpibTransport::read(int, TransportFailure *)
{
    RawReply reply;
    if (device <= 0)
        return reply;
    char buffer[replyLimit] = {};
    driver->ibrd(device, buffer, replyLimit);
    const int sta = static_cast<int>(driver->ThreadIbsta());
    const long count = qBound(0L, static_cast<long>(driver->ThreadIbcnt()), static_cast<long>(replyLimit));
    reply.bytes = QByteArray(buffer, static_cast<int>(count));
    // A read that ends in an error has nothing usable, whatever arrived before it.
    reply.status = (sta & (GpibSta::ERR | GpibSta::TMO)) ? RawReply::TimedOut : RawReply::Received;
    if (reply.status == RawReply::TimedOut)
        reply.bytes.clear();
    return reply;
}

RawReply GpibTransport::readBlock(int, qint64, TransportFailure *)
{
    RawReply reply;
    if (device <= 0)
        return reply;
    constexpr int chunk = 256 * 1024;
    QByteArray bytes;
    for (;;) {
        const int at = bytes.size();
        bytes.resize(at + chunk);
        driver->ibrd(device, bytes.data() + at, chunk);
        const int sta = static_cast<int>(driver->ThreadIbsta());
        const long count = qBound(0L, static_cast<long>(driver->ThreadIbcnt()), static_cast<long>(chunk));
        bytes.resize(at + int(count));
        if (sta & (GpibSta::ERR | GpibSta::TMO)) {
            // Silence within the device's time-out: what came is all there is.
            reply.status = RawReply::TimedOut;
            reply.bytes = bytes;
            return reply;
        }
        if ((sta & GpibSta::END) || announcesTooLarge(bytes) || bytes.size() > blockByteLimit + chunk) {
            // A reply over the limit is refused by its header; the device is cleared at the next open.
            reply.status = RawReply::Received;
            reply.bytes = bytes;
            return reply;
        }
    }
}

int gpibTimeoutCode(int timeLimitMs)
{
    // T1s is code 11; each code up to T1000s (17) is the next step.
    static const int stepsMs[] = {1000, 3000, 10000, 30000, 100000, 300000, 1000000};
    int code = gpibTimeout1s;
    for (int step : stepsMs) {
        if (step >= timeLimitMs)
            return code;
        ++code;
    }
    return code - 1;
}

bool GpibTransport::setTimeLimit(int timeLimitMs, TransportFailure *failure)
{
    if (device <= 0)
        return false;
    if (!driver->ibtmo) {
        if (failure)
            *failure = TransportFailure{gpibErrorTitle,
                                        driver->ibtmoMissing.isEmpty()
                                            ? QStringLiteral("The GPIB driver lacks the function ibtmo")
                                            : driver->ibtmoMissing,
                                        QString()};
        return false;
    }
    driver->ibtmo(device, gpibTimeoutCode(timeLimitMs));
    if (static_cast<int>(driver->ThreadIbsta()) & GpibSta::ERR) {
        if (failure)
            *failure = report(QStringLiteral("ibtmo error"));
        return false;
    }
    timeoutCode = gpibTimeoutCode(timeLimitMs);
    return true;
}

bool GpibTransport::enableServiceRequests()
{
    requests = driver->ibwait && driver->ibrsp && driver->ibtmo;
    return requests;
}

ServiceRequestWait GpibTransport::waitForServiceRequest(int timeLimitMs, TransportFailure *failure)
{
    if (device <= 0 || !requests)
        return ServiceRequestWait::Failed;
    // Each ibwait ends by the device time-out at the latest, set short for the wait.
    driver->ibtmo(device, gpibTimeout30ms);
    const ServiceRequestWait outcome = waitInSlices(timeLimitMs, [this, failure](int) {
        const int sta = static_cast<int>(driver->ibwait(device, GpibSta::RQS | GpibSta::TMO));
        if (sta & GpibSta::ERR) {
            *failure = report(QStringLiteral("ibwait error"));
            return ServiceRequestWait::Failed;
        }
        return (sta & GpibSta::RQS) ? ServiceRequestWait::Requested : ServiceRequestWait::TimedOut;
    });
    driver->ibtmo(device, timeoutCode);
    if (outcome == ServiceRequestWait::Failed)
        close();
    return outcome;
}

bool GpibTransport::readStatusByte(quint8 *statusByte, TransportFailure *failure)
{
    if (device <= 0 || !driver->ibrsp)
        return false;
    char byte = 0;
    const int sta = static_cast<int>(driver->ibrsp(device, &byte));
    if (sta & (GpibSta::ERR | GpibSta::TMO)) {
        *failure = report(QStringLiteral("ibrsp error"));
        close();
        return false;
    }
    *statusByte = static_cast<quint8>(byte);
    return true;
}

void GpibTransport::close()
{
    if (device > 0)
        driver->ibonl(device, 0);
    device = 0;
}
