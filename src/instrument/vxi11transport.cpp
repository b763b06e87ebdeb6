#include "instrument/vxi11transport.h"

#include "instrument/ieeeblock.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtGlobal>

namespace {

// The portmapper (RFC 1833), version 2, asked over TCP.
constexpr quint32 portmapperProgram = 100000;
constexpr quint32 portmapperVersion = 2;
constexpr quint32 portmapperGetPort = 3;
constexpr quint32 protocolTcp = 6;
constexpr quint16 standardPortmapperPort = 111;

// VXI-11's core channel.
constexpr quint32 coreProgram = 0x0607AF;
constexpr quint32 coreVersion = 1;
constexpr quint32 createLink = 10;
constexpr quint32 deviceWrite = 11;
constexpr quint32 deviceRead = 12;
constexpr quint32 deviceReadStb = 13;
constexpr quint32 deviceClear = 15;
constexpr quint32 deviceEnableSrq = 20;
constexpr quint32 destroyLink = 23;
constexpr quint32 createIntrChan = 25;
constexpr quint32 destroyIntrChan = 26;

// The interrupt channel, which the instrument calls on our side.
constexpr quint32 interruptProgram = 0x0607B1;
constexpr quint32 interruptVersion = 1;
constexpr quint32 deviceIntrSrq = 30;
constexpr quint32 familyTcp = 0;
// Handed to device_enable_srq and given back with each request (at most 40 bytes).
const QByteArray requestHandle = QByteArrayLiteral("kestrame");
// The status byte's RQS bit, as a serial poll reads it.
constexpr quint8 requestServiceBit = 0x40;

constexpr quint32 flagEnd = 0x08;
constexpr quint32 reasonCharacter = 0x02;
constexpr quint32 reasonEnd = 0x04;
constexpr quint32 errorIoTimeout = 15;

// The instrument answers a device_read by its io_timeout; this much more is allowed for
// the network before the link is given up.
constexpr int rpcGraceMs = 500;

} // namespace

quint16 vxi11PortmapperPort()
{
    bool ok = false;
    const int port = qEnvironmentVariableIntValue("KESTRAME_VXI11_PORTMAPPER_PORT", &ok);
    return ok && port > 0 && port <= 65535 ? static_cast<quint16>(port) : standardPortmapperPort;
}

QString vxi11ErrorText(quint32 code)
{
    const char *name = nullptr;
    switch (code) {
    case 1: name = "syntax error"; break;
    case 3: name = "the device is not accessible"; break;
    case 4: name = "invalid link identifier"; break;
    case 5: name = "parameter error"; break;
    case 6: name = "channel not established"; break;
    case 8: name = "operation not supported"; break;
    case 9: name = "out of resources"; break;
    case 11: name = "the device is locked by another link"; break;
    case 12: name = "no lock held by this link"; break;
    case 15: name = "I/O timeout"; break;
    case 17: name = "I/O error"; break;
    case 21: name = "invalid address"; break;
    case 23: name = "abort"; break;
    case 29: name = "channel already established"; break;
    default: name = "unknown error"; break;
    }
    return QStringLiteral("%1 (error %2)").arg(QLatin1String(name)).arg(code);
}

Vxi11Transport::Vxi11Transport(const QString &host, const QString &device, HostLookup lookup, int timeoutMs,
                               quint16 portmapperPort)
    : host(host),
      device(device),
      lookup(std::move(lookup)),
      timeoutMs(timeoutMs),
      portmapperPort(portmapperPort)
{
}

Vxi11Transport::~Vxi11Transport()
{
    close();
}

bool Vxi11Transport::isOpen() const
{
    return core.isConnected();
}

bool Vxi11Transport::open(TransportFailure *failure)
{
    if (core.idleAndConnected()) {
        if (!needsClear || clearDevice())
            return true;
    }
    // Never opened, or dropped by the instrument while idle, or not to be cleared: a new
    // link. Nothing of the coming exchange was sent yet, so nothing is sent twice.
    close();
    return connectLink(failure);
}

bool Vxi11Transport::connectLink(TransportFailure *failure)
{
    QString error;
    const QHostAddress address = lookup(host, timeoutMs, &error);
    if (address.isNull()) {
        *failure = lanFailure(role(), host, portmapperPort, error.isEmpty() ? QStringLiteral("unknown host") : error);
        return false;
    }

    // Which port the core channel listens on: one GETPORT, on a connection of its own.
    quint32 port = 0;
    {
        RpcClient portmapper;
        QByteArray results;
        if (!portmapper.connectTo(address, portmapperPort, timeoutMs, &error)) {
            *failure = lanFailure(role(), host, portmapperPort, error);
            return false;
        }
        const QByteArray mapping = XdrWriter().word(coreProgram).word(coreVersion).word(protocolTcp).word(0).bytes();
        const RpcClient::Outcome outcome = portmapper.call(portmapperProgram, portmapperVersion, portmapperGetPort,
                                                           mapping, timeoutMs, &results, &error);
        if (outcome != RpcClient::Outcome::Done) {
            const QString reason = QStringLiteral("the portmapper: %1").arg(error);
            *failure = outcome == RpcClient::Outcome::NoReply ? lanSilence(role(), host, portmapperPort, reason)
                                                              : lanFailure(role(), host, portmapperPort, reason);
            return false;
        }
        XdrReader in(results);
        port = in.word();
        if (!in.ok() || port > 65535) {
            *failure = lanFailure(role(), host, portmapperPort, QStringLiteral("the portmapper's reply is garbled"));
            return false;
        }
    }
    if (port == 0) {
        *failure = lanFailure(role(), host, portmapperPort, QStringLiteral("no VXI-11 server on %1").arg(host));
        return false;
    }
    corePort = static_cast<quint16>(port);
    if (!core.connectTo(address, corePort, timeoutMs, &error)) {
        *failure = lanFailure(role(), host, corePort, error);
        return false;
    }

    // No lock is asked for: the tool shares the instrument as any other client does.
    const QByteArray arguments = XdrWriter().word(0).word(0).word(0).opaque(device.toLatin1()).bytes();
    QByteArray results;
    if (!callCore(createLink, arguments, timeoutMs, "create_link", &results, failure))
        return false;
    XdrReader in(results);
    const quint32 code = in.word();
    link = in.word();
    in.word(); // the abort channel's port: no abort is ever sent
    maxRecvSize = in.word();
    if (!in.ok() || code != 0) {
        *failure = lanFailure(role(), host, corePort,
                              QStringLiteral("create_link %1: %2")
                                  .arg(device, in.ok() ? vxi11ErrorText(code) : QStringLiteral("garbled reply")));
        core.close();
        return false;
    }
    linked = true;
    needsClear = false;
    return true;
}

bool Vxi11Transport::clearDevice()
{
    const QByteArray arguments = XdrWriter().word(link).word(0).word(0).word(static_cast<quint32>(timeoutMs)).bytes();
    QByteArray results;
    TransportFailure ignored;
    if (!callCore(deviceClear, arguments, timeoutMs + rpcGraceMs, "device_clear", &results, &ignored))
        return false;
    XdrReader in(results);
    if (in.word() != 0 || !in.ok())
        return false;
    needsClear = false;
    return true;
}

bool Vxi11Transport::callCore(quint32 procedure, const QByteArray &arguments, int waitMs, const char *name,
                              QByteArray *results, TransportFailure *failure)
{
    QString error;
    const RpcClient::Outcome outcome = core.call(coreProgram, coreVersion, procedure, arguments, waitMs, results, &error);
    if (outcome == RpcClient::Outcome::Done)
        return true;
    const QString reason = QStringLiteral("%1: %2").arg(QLatin1String(name), error);
    // A host that took the call and then kept silent is there, only late.
    *failure = outcome == RpcClient::Outcome::NoReply ? lanSilence(role(), host, corePort, reason)
                                                      : lanFailure(role(), host, corePort, reason);
    close();
    return false;
}

bool Vxi11Transport::serviceRequestsEnabled() const
{
    return interruptServer && isOpen();
}

bool Vxi11Transport::enableServiceRequests()
{
    if (serviceRequestsEnabled())
        return true;
    if (!isOpen())
        return false;
    // The channel's address is a 32-bit word: IPv4 only.
    bool ipv4 = false;
    const quint32 ours = core.localAddress().toIPv4Address(&ipv4);
    if (!ipv4)
        return false;
    auto server = std::make_unique<QTcpServer>();
    if (!server->listen(core.localAddress(), 0))
        return false;
    // The instrument connects while it answers create_intr_chan; the system takes the
    // connection in meanwhile.
    const QByteArray channel = XdrWriter()
                                   .word(ours)
                                   .word(server->serverPort())
                                   .word(interruptProgram)
                                   .word(interruptVersion)
                                   .word(familyTcp)
                                   .bytes();
    QByteArray results;
    QString error;
    // A refusal is no failure of the link: the sweep is then asked for instead.
    if (core.call(coreProgram, coreVersion, createIntrChan, channel, timeoutMs + rpcGraceMs, &results, &error)
            != RpcClient::Outcome::Done
        || XdrReader(results).word() != 0)
        return false;
    interruptServer = std::move(server);
    const QByteArray enable = XdrWriter().word(link).word(1).opaque(requestHandle).bytes();
    if (!interruptServer->waitForNewConnection(timeoutMs)
        || core.call(coreProgram, coreVersion, deviceEnableSrq, enable, timeoutMs + rpcGraceMs, &results, &error)
               != RpcClient::Outcome::Done
        || XdrReader(results).word() != 0) {
        dropInterruptChannel();
        return false;
    }
    interrupts.adopt(std::unique_ptr<QTcpSocket>(interruptServer->nextPendingConnection()));
    return interrupts.isConnected() || (dropInterruptChannel(), false);
}

ServiceRequestWait Vxi11Transport::waitForServiceRequest(int timeLimitMs, TransportFailure *failure)
{
    if (!serviceRequestsEnabled())
        return ServiceRequestWait::Failed;
    const QDeadlineTimer deadline(timeLimitMs);
    for (;;) {
        quint32 program = 0;
        quint32 procedure = 0;
        const RpcClient::Outcome outcome = interrupts.nextCall(&program, &procedure,
                                                               int(qMax<qint64>(0, deadline.remainingTime())),
                                                               [this] { return abandonRequested(); });
        switch (outcome) {
        case RpcClient::Outcome::Done:
            if (program == interruptProgram && procedure == deviceIntrSrq)
                return ServiceRequestWait::Requested;
            continue; // a ping, or a call of no interest
        case RpcClient::Outcome::Abandoned:
            return ServiceRequestWait::Abandoned;
        case RpcClient::Outcome::NoReply:
            return ServiceRequestWait::TimedOut;
        default:
            break;
        }
        break;
    }
    // The instrument closed its interrupt channel, its core link still standing: the
    // status byte is polled for the request until the time is up.
    return waitInSlices(int(qMax<qint64>(0, deadline.remainingTime())), [this, failure](int sliceMs) {
        quint8 statusByte = 0;
        if (!readStatusByte(&statusByte, failure))
            return ServiceRequestWait::Failed;
        if (statusByte & requestServiceBit)
            return ServiceRequestWait::Requested;
        QThread::msleep(static_cast<unsigned long>(sliceMs));
        return ServiceRequestWait::TimedOut;
    });
}

bool Vxi11Transport::readStatusByte(quint8 *statusByte, TransportFailure *failure)
{
    if (!isOpen())
        return false;
    const QByteArray arguments = XdrWriter().word(link).word(0).word(0).word(static_cast<quint32>(timeoutMs)).bytes();
    QByteArray results;
    if (!callCore(deviceReadStb, arguments, timeoutMs + rpcGraceMs, "device_readstb", &results, failure))
        return false;
    XdrReader in(results);
    const quint32 code = in.word();
    const quint32 value = in.word();
    if (!in.ok() || code != 0) {
        *failure = lanFailure(role(), host, corePort,
                              QStringLiteral("device_readstb: %1")
                                  .arg(in.ok() ? vxi11ErrorText(code) : QStringLiteral("garbled reply")));
        return false;
    }
    *statusByte = static_cast<quint8>(value & 0xff);
    return true;
}

void Vxi11Transport::dropInterruptChannel()
{
    if (!interruptServer)
        return;
    interrupts.close();
    interruptServer.reset();
    if (core.isConnected()) {
        QByteArray results;
        QString error;
        core.call(coreProgram, coreVersion, destroyIntrChan, QByteArray(), timeoutMs, &results, &error);
    }
}

bool Vxi11Transport::write(const QByteArray &command, TransportFailure *failure)
{
    if (!isOpen())
        return false;
    // The LF ends the line for instruments that parse lines; END ends the message. A
    // message larger than the instrument takes at once goes in pieces, END on the last.
    const QByteArray message = command + '\n';
    const int chunk = maxRecvSize > 0 ? static_cast<int>(qMin<quint32>(maxRecvSize, 1u << 20)) : message.size();
    for (int sent = 0; sent < message.size();) {
        const QByteArray piece = message.mid(sent, chunk);
        const bool last = sent + piece.size() >= message.size();
        const QByteArray arguments = XdrWriter()
                                         .word(link)
                                         .word(static_cast<quint32>(timeoutMs))
                                         .word(0)
                                         .word(last ? flagEnd : 0)
                                         .opaque(piece)
                                         .bytes();
        QByteArray results;
        if (!callCore(deviceWrite, arguments, timeoutMs + rpcGraceMs, "device_write", &results, failure))
            return false;
        XdrReader in(results);
        const quint32 code = in.word();
        const quint32 size = in.word();
        if (!in.ok() || code != 0 || size == 0 || size > static_cast<quint32>(piece.size())) {
            *failure = lanFailure(role(), host, corePort,
                                  QStringLiteral("device_write: %1")
                                      .arg(!in.ok() ? QStringLiteral("garbled reply")
                                           : code != 0 ? vxi11ErrorText(code)
                                                       : QStringLiteral("the instrument took %1 of %2 %3")
                                                             .arg(size)
                                                             .arg(piece.size())
                                                             .arg(piece.size() == 1 ? QStringLiteral("byte")
                                                                                    : QStringLiteral("bytes"))));
            close();
            return false;
        }
        sent += static_cast<int>(size);
    }
    return true;
}

bool Vxi11Transport::readPiece(quint32 requestSize, int ioTimeoutMs, const QByteArray &bytes, QByteArray *data,
                               quint32 *reason, RawReply *reply, TransportFailure *failure)
{
    const QByteArray arguments = XdrWriter()
                                     .word(link)
                                     .word(requestSize)
                                     .word(static_cast<quint32>(ioTimeoutMs))
                                     .word(0)
                                     .word(0)
                                     .word(0)
                                     .bytes();
    QByteArray results;
    QString error;
    // A stop closes the link at once: the instrument may hold a read for a whole sweep.
    const RpcClient::Outcome outcome = core.call(coreProgram, coreVersion, deviceRead, arguments,
                                                 ioTimeoutMs + rpcGraceMs, &results, &error,
                                                 [this] { return abandonRequested(); });
    if (outcome == RpcClient::Outcome::Abandoned) {
        close();
        reply->status = RawReply::Abandoned;
        return false;
    }
    if (outcome == RpcClient::Outcome::NoReply) {
        // Not even the instrument's own time-out came back: the link cannot be trusted.
        close();
        reply->status = RawReply::TimedOut;
        reply->bytes = bytes;
        return false;
    }
    if (outcome != RpcClient::Outcome::Done) {
        *failure = lanFailure(role(), host, corePort, QStringLiteral("device_read: %1").arg(error));
        close();
        reply->status = outcome == RpcClient::Outcome::Lost ? RawReply::Lost : RawReply::Failed;
        return false;
    }
    XdrReader in(results);
    const quint32 code = in.word();
    *reason = in.word();
    *data = in.opaque(RpcClient::maxRecordSize);
    if (!in.ok() || (code != 0 && code != errorIoTimeout)) {
        *failure = lanFailure(role(), host, corePort,
                              QStringLiteral("device_read: %1")
                                  .arg(in.ok() ? vxi11ErrorText(code) : QStringLiteral("garbled reply")));
        close();
        reply->status = RawReply::Failed;
        return false;
    }
    if (code == errorIoTimeout) {
        // Cleared before the next command; closing would lose the link for no gain.
        needsClear = true;
        reply->status = RawReply::TimedOut;
        reply->bytes = bytes + *data;
        return false;
    }
    return true;
}

RawReply Vxi11Transport::read(int timeLimitMs, TransportFailure *failure)
{
    RawReply reply;
    if (!isOpen())
        return reply;
    QDeadlineTimer deadline(timeLimitMs);
    QByteArray bytes;
    for (;;) {
        const int ioTimeout = static_cast<int>(qMax<qint64>(0, deadline.remainingTime()));
        QByteArray data;
        quint32 reason = 0;
        if (!readPiece(static_cast<quint32>(replyLimit), ioTimeout, bytes, &data, &reason, &reply, failure))
            return reply;
        bytes += data;
        if (reason & (reasonEnd | reasonCharacter)) {
            // END ends the reply; the LF the raw socket needs is optional here.
            if (!bytes.endsWith('\n'))
                bytes += '\n';
            reply.status = RawReply::Received;
            reply.bytes = bytes;
            return reply;
        }
        if (bytes.size() >= replyLimit) {
            // The rest of an over-long reply waits in the instrument: clear it away.
            needsClear = true;
            reply.status = RawReply::Received;
            reply.bytes = bytes.left(replyLimit);
            return reply;
        }
        if (deadline.hasExpired()) {
            needsClear = true;
            reply.status = RawReply::TimedOut;
            reply.bytes = bytes;
            return reply;
        }
    }
}

RawReply Vxi11Transport::readBlock(int timeLimitMs, qint64, TransportFailure *failure)
{
    RawReply reply;
    if (!isOpen())
        return reply;
    // Each read takes what one record holds; the time limit is the silence allowed per read.
    constexpr quint32 requestSize = RpcClient::maxRecordSize - 4096;
    QByteArray bytes;
    for (;;) {
        QByteArray data;
        quint32 reason = 0;
        if (!readPiece(requestSize, timeLimitMs, bytes, &data, &reason, &reply, failure))
            return reply;
        if (bytes.isEmpty())
            bytes = data;
        else
            bytes += data;
        if ((reason & reasonEnd) || announcesTooLarge(bytes) || bytes.size() > blockByteLimit + qint64(requestSize)) {
            // A reply over the limit is refused by its header; its rest is cleared away.
            if (!(reason & reasonEnd))
                needsClear = true;
            reply.status = RawReply::Received;
            reply.bytes = bytes;
            return reply;
        }
    }
}

void Vxi11Transport::close()
{
    dropInterruptChannel();
    if (core.isConnected() && linked) {
        QByteArray results;
        QString error;
        core.call(coreProgram, coreVersion, destroyLink, XdrWriter().word(link).bytes(), timeoutMs, &results, &error);
    }
    core.close();
    linked = false;
    needsClear = false;
}
