#include "instrument/usbtmctransport.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <linux/usb/tmc.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "instrument/ieeeblock.h"
#include "instrument/usbtmcdevices.h"

namespace {

// The driver refuses shorter time-outs.
constexpr unsigned int driverTimeoutFloorMs = 100;
constexpr unsigned char endOfMessage = 0x01;

unsigned int driverTimeout(int ms)
{
    return std::max(static_cast<unsigned int>(std::max(ms, 0)), driverTimeoutFloorMs);
}

int result(int value)
{
    return value < 0 ? -errno : value;
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool gone(int error)
{
    return error == ENODEV || error == ENXIO || error == ENOENT || error == ESHUTDOWN;
}

} // namespace

int UsbtmcCalls::open(const char *path)
{
    return result(::open(path, O_RDWR | O_CLOEXEC | O_NOCTTY));
}

int UsbtmcCalls::setTimeout(int fd, unsigned int ms)
{
    __u32 value = ms;
    return result(::ioctl(fd, USBTMC_IOCTL_SET_TIMEOUT, &value));
}

int UsbtmcCalls::getTimeout(int fd, unsigned int *ms)
{
    __u32 value = 0;
    const int r = result(::ioctl(fd, USBTMC_IOCTL_GET_TIMEOUT, &value));
    *ms = value;
    return r;
}

int UsbtmcCalls::messageInAttributes(int fd, unsigned char *attributes)
{
    __u8 value = 0;
    const int r = result(::ioctl(fd, USBTMC_IOCTL_MSG_IN_ATTR, &value));
    *attributes = value;
    return r;
}

int UsbtmcCalls::clear(int fd)
{
    return result(::ioctl(fd, USBTMC_IOCTL_CLEAR));
}

int UsbtmcCalls::capabilities488(int fd, unsigned char *capabilities)
{
    unsigned char value = 0;
    const int r = result(::ioctl(fd, USBTMC488_IOCTL_GET_CAPS, &value));
    *capabilities = value;
    return r;
}

int UsbtmcCalls::readStatusByte(int fd, unsigned char *statusByte)
{
    unsigned char value = 0;
    const int r = result(::ioctl(fd, USBTMC488_IOCTL_READ_STB, &value));
    *statusByte = value;
    return r;
}

int UsbtmcCalls::waitForServiceRequest(int fd, unsigned int ms)
{
    __u32 value = ms;
    return result(::ioctl(fd, USBTMC488_IOCTL_WAIT_SRQ, &value));
}

ssize_t UsbtmcCalls::read(int fd, char *buffer, size_t size)
{
    const ssize_t n = ::read(fd, buffer, size);
    return n < 0 ? -errno : n;
}

QString usbtmcPermissionHint()
{
    return QStringLiteral(
        "Install the kestrame package: it brings a udev rule that gives the user at the seat access to USB "
        "instruments. Then unplug the instrument and plug it in again (or run 'sudo udevadm trigger'). Over SSH, "
        "add the user to the plugdev group (sudo adduser $USER plugdev) and log in again.");
}

UsbtmcTransport::UsbtmcTransport(const Resource &resource, std::shared_ptr<UsbtmcCalls> calls)
    : resource(resource),
      calls(calls ? std::move(calls) : std::make_shared<UsbtmcCalls>())
{
}

UsbtmcTransport::~UsbtmcTransport()
{
    close();
}

TransportFailure UsbtmcTransport::report(const QString &reason) const
{
    return instrumentFailure(role(),
                             QStringLiteral("USB %1:%2 serial %3")
                                 .arg(usbIdText(resource.vendor), usbIdText(resource.product), resource.serial),
                             QStringLiteral("cannot be reached"), reason);
}

bool UsbtmcTransport::open(TransportFailure *failure)
{
    if (isOpen() && stillThere())
        return true;
    // Never opened, or unplugged while idle (then it may be back under another number):
    // find it again. Nothing of the coming exchange was sent yet.
    close();
    return openNode(failure);
}

bool UsbtmcTransport::stillThere()
{
    if (driver) {
        unsigned int ms = 0;
        return !gone(-calls->getTimeout(fd, &ms));
    }
    // Whatever came while idle is stale: a late reply, or the end of the node.
    pending.clear();
    char buffer[256];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0)
            return true;
        if (p.revents & (POLLERR | POLLNVAL))
            return false;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return !(p.revents & POLLHUP) && n < 0 && errno == EAGAIN;
    }
}

bool UsbtmcTransport::openNode(TransportFailure *failure)
{
    QString error;
    if (!findUsbtmcNode(resource, &path, &error)) {
        *failure = report(error);
        return false;
    }
    fd = calls->open(path.toLocal8Bit().constData());
    if (fd < 0) {
        const int e = -fd;
        fd = -1;
        if (e == EACCES || e == EPERM) {
            const QString reason = QStringLiteral("permission denied on %1").arg(path);
            *failure = report(reason + QStringLiteral("\n\n") + usbtmcPermissionHint());
            failure->reason = reason;
        } else {
            *failure = report(e == EBUSY  ? QStringLiteral("the instrument is busy")
                              : gone(e)   ? QStringLiteral("the instrument was disconnected")
                                          : QStringLiteral("%1: %2").arg(path, errnoText(e)));
        }
        return false;
    }
    const unsigned int ms = driverTimeout(writeLimitMs);
    const int e = -calls->setTimeout(fd, ms);
    driver = e == 0;
    deviceTimeoutMs = driver ? ms : 0;
    // No usbtmc device (a stand-in): waits are poll()'s, replies end with their LF.
    if (driver || e == ENOTTY)
        return true;
    *failure = report(QStringLiteral("%1: the time-out cannot be set (%2)").arg(path, errnoText(e)));
    close();
    return false;
}

bool UsbtmcTransport::setDeviceTimeout(int ms)
{
    const unsigned int wanted = driverTimeout(ms);
    if (wanted == deviceTimeoutMs)
        return true;
    if (calls->setTimeout(fd, wanted) != 0)
        return false;
    deviceTimeoutMs = wanted;
    return true;
}

bool UsbtmcTransport::setTimeLimit(int timeLimitMs, TransportFailure *failure)
{
    (void)failure;
    writeLimitMs = timeLimitMs;
    return true;
}

bool UsbtmcTransport::write(const QByteArray &command, TransportFailure *failure)
{
    if (!isOpen())
        return false;
    const QByteArray line = command + '\n';
    if (driver) {
        setDeviceTimeout(writeLimitMs);
        ssize_t n;
        do
            n = ::write(fd, line.constData(), static_cast<size_t>(line.size()));
        while (n < 0 && errno == EINTR);
        if (n == line.size())
            return true;
        const int e = n < 0 ? errno : EIO;
        if (e == ETIMEDOUT)
            calls->clear(fd);
        *failure = report(gone(e) ? QStringLiteral("the instrument was disconnected")
                          : e == ETIMEDOUT
                              ? QStringLiteral("the instrument took no command within %1 ms").arg(deviceTimeoutMs)
                              : QStringLiteral("the command could not be sent (%1)").arg(errnoText(e)));
        close();
        return false;
    }
    // A stand-in takes the line as a stream may: in pieces, within the time limit.
    QDeadlineTimer deadline(writeLimitMs);
    qint64 sent = 0;
    while (sent < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + sent, static_cast<size_t>(line.size() - sent));
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno != EINTR && errno != EAGAIN) {
            lost(errno, failure);
            return false;
        }
        pollfd p{fd, POLLOUT, 0};
        if (deadline.hasExpired() || ::poll(&p, 1, static_cast<int>(deadline.remainingTime())) == 0) {
            *failure = report(QStringLiteral("the instrument took no command within %1 ms").arg(writeLimitMs));
            close();
            return false;
        }
    }
    return true;
}

RawReply UsbtmcTransport::read(int timeLimitMs, TransportFailure *failure)
{
    if (!isOpen())
        return RawReply();
    return driver ? readDriver(timeLimitMs, failure) : readPolled(timeLimitMs, failure);
}

RawReply UsbtmcTransport::readDriver(int timeLimitMs, TransportFailure *failure)
{
    RawReply reply;
    const QDeadlineTimer deadline(timeLimitMs);
    QByteArray bytes(replyLimit, Qt::Uninitialized);
    int got = 0;
    while (got < replyLimit) {
        // A device that hands its reply out in small pieces still ends the read in time:
        // each piece may take only what is left of the limit.
        const bool late = got > 0 && deadline.hasExpired();
        if (!late)
            setDeviceTimeout(int(got > 0 ? deadline.remainingTime() : timeLimitMs));
        const ssize_t n = late ? -ETIMEDOUT : calls->read(fd, bytes.data() + got, static_cast<size_t>(replyLimit - got));
        if (n == -EINTR)
            continue;
        if (n == -ETIMEDOUT) {
            // A reply that comes later must not pass for the next one's.
            calls->clear(fd);
            reply.status = RawReply::TimedOut;
            reply.bytes = bytes.left(got);
            return reply;
        }
        if (n < 0)
            return lost(static_cast<int>(-n), failure);
        got += static_cast<int>(n);
        unsigned char attributes = 0;
        const bool ended = n == 0 || (calls->messageInAttributes(fd, &attributes) == 0 && (attributes & endOfMessage))
                           || (got > 0 && bytes.at(got - 1) == '\n');
        if (ended)
            break;
        if (abandonRequested()) {
            calls->clear(fd);
            close();
            reply.status = RawReply::Abandoned;
            return reply;
        }
    }
    // A reply cut at the limit: its rest is dropped with the device's output.
    if (got >= replyLimit)
        calls->clear(fd);
    reply.status = RawReply::Received;
    reply.bytes = bytes.left(got);
    return reply;
}

RawReply UsbtmcTransport::gatherPolled(int timeLimitMs, bool block, qint64 indefiniteBytes, TransportFailure *failure)
{
    RawReply reply;
    QByteArray bytes = pending;
    pending.clear();
    QDeadlineTimer deadline(timeLimitMs);
    std::vector<char> buffer(block ? 256 * 1024 : replyLimit);
    bool grown = true;
    for (;;) {
        bool dropLink = false;
        if (grown && takeStreamReply(bytes, block, indefiniteBytes, &reply, &pending, &dropLink)) {
            // The rest of an over-long reply is of no use; it goes with the node.
            if (dropLink)
                close();
            return reply;
        }
        grown = false;
        if (abandonRequested()) {
            close();
            reply.status = RawReply::Abandoned;
            return reply;
        }
        if (deadline.hasExpired()) {
            reply.status = RawReply::TimedOut;
            reply.bytes = bytes;
            return reply;
        }
        // Waits in short slices, so that a request to give up is seen at once.
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(std::min<qint64>(deadline.remainingTime(), abandonPollMs)));
        if (r < 0 && errno != EINTR)
            return lost(errno, failure);
        if (r <= 0)
            continue;
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            bytes.append(buffer.data(), static_cast<int>(n));
            grown = true;
            // For a block the limit is on silence: it keeps coming as long as bytes do.
            if (block)
                deadline = QDeadlineTimer(timeLimitMs);
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            return lost(n == 0 ? ENODEV : errno, failure);
        }
    }
}

RawReply UsbtmcTransport::readPolled(int timeLimitMs, TransportFailure *failure)
{
    return gatherPolled(timeLimitMs, false, 0, failure);
}

RawReply UsbtmcTransport::readBlock(int timeLimitMs, qint64 indefiniteBytes, TransportFailure *failure)
{
    if (!isOpen())
        return RawReply();
    if (!driver)
        return gatherPolled(timeLimitMs, true, indefiniteBytes, failure);
    RawReply reply;
    constexpr int chunk = 256 * 1024;
    std::vector<char> buffer(chunk);
    QByteArray bytes;
    for (;;) {
        // Each transfer may be silent for the time limit, no longer.
        setDeviceTimeout(timeLimitMs);
        const ssize_t n = calls->read(fd, buffer.data(), chunk);
        if (n == -EINTR)
            continue;
        if (n == -ETIMEDOUT) {
            calls->clear(fd);
            reply.status = RawReply::TimedOut;
            reply.bytes = bytes;
            return reply;
        }
        if (n < 0)
            return lost(static_cast<int>(-n), failure);
        bytes.append(buffer.data(), int(n));
        unsigned char attributes = 0;
        const bool ended = n == 0 || (calls->messageInAttributes(fd, &attributes) == 0 && (attributes & endOfMessage));
        if (ended || announcesTooLarge(bytes) || bytes.size() > blockByteLimit + chunk) {
            if (!ended) // refused by its header; its rest goes with the device's output
                calls->clear(fd);
            reply.status = RawReply::Received;
            reply.bytes = bytes;
            return reply;
        }
        if (abandonRequested()) {
            calls->clear(fd);
            close();
            reply.status = RawReply::Abandoned;
            return reply;
        }
    }
}

RawReply UsbtmcTransport::lost(int error, TransportFailure *failure)
{
    *failure = report(gone(error) || error == EIO ? QStringLiteral("the instrument was disconnected")
                                                   : QStringLiteral("the reply could not be read (%1)").arg(errnoText(error)));
    close();
    RawReply reply;
    reply.status = RawReply::Lost;
    return reply;
}

bool UsbtmcTransport::enableServiceRequests()
{
    // A node that refuses the ioctl (no USB488 interface, or a stand-in) is asked by query.
    unsigned char caps = 0;
    requests = isOpen() && driver && calls->capabilities488(fd, &caps) == 0 && (caps & USBTMC488_CAPABILITY_SR1);
    return requests;
}

ServiceRequestWait UsbtmcTransport::waitForServiceRequest(int timeLimitMs, TransportFailure *failure)
{
    if (!serviceRequestsEnabled())
        return ServiceRequestWait::Failed;
    return waitInSlices(timeLimitMs, [this, failure](int sliceMs) {
        const int r = calls->waitForServiceRequest(fd, static_cast<unsigned int>(std::max(sliceMs, 1)));
        if (r == 0)
            return ServiceRequestWait::Requested;
        if (r == -ETIMEDOUT || r == -EINTR)
            return ServiceRequestWait::TimedOut;
        lost(-r, failure);
        return ServiceRequestWait::Failed;
    });
}

bool UsbtmcTransport::readStatusByte(quint8 *statusByte, TransportFailure *failure)
{
    if (!isOpen() || !driver)
        return false;
    unsigned char value = 0;
    const int r = calls->readStatusByte(fd, &value);
    if (r != 0) {
        lost(-r, failure);
        return false;
    }
    *statusByte = value;
    return true;
}

void UsbtmcTransport::close()
{
    requests = false;
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    pending.clear();
    deviceTimeoutMs = 0;
}
