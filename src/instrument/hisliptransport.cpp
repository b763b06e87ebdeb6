#include "instrument/hisliptransport.h"

#include "instrument/ieeeblock.h"

#include <QTcpSocket>
#include <QtEndian>

#include <algorithm>

namespace {

// Message types of HiSLIP 1.0 that this client sends or looks at.
enum : quint8 {
    msgInitialize = 0,
    msgInitializeResponse = 1,
    msgFatalError = 2,
    msgError = 3,
    msgAsyncLock = 4,
    msgAsyncLockResponse = 5,
    msgData = 6,
    msgDataEnd = 7,
    msgDeviceClearComplete = 8,
    msgDeviceClearAcknowledge = 9,
    msgAsyncMaxMsgSize = 15,
    msgAsyncMaxMsgSizeResponse = 16,
    msgAsyncInitialize = 17,
    msgAsyncInitializeResponse = 18,
    msgAsyncDeviceClear = 19,
    msgAsyncServiceRequest = 20,
    msgAsyncStatusQuery = 21,
    msgAsyncStatusResponse = 22,
    msgAsyncDeviceClearAcknowledge = 23,
    msgAsyncLockInfo = 24,
    msgAsyncLockInfoResponse = 25,
};

// AsyncLock's control codes, and its response's.
constexpr quint8 lockRelease = 0;
constexpr quint8 lockRequest = 1;
constexpr quint8 lockFailed = 0;
constexpr quint8 lockInvalid = 3;

constexpr int headerSize = 16;
constexpr quint16 protocolVersion = 0x0100; // 1.0: major in the high byte
constexpr quint16 vendorId = ('K' << 8) | 'M';
constexpr quint32 firstMessageId = 0xffffff00u;
// The largest message we take from an instrument; also what AsyncMaxMsgSize tells it,
// so a longer reply comes in several Data messages.
constexpr quint64 ourMaxMessage = 1 << 20;
// What is taken from a socket at a time, and all Qt may hold for us: whatever an
// instrument sends, a channel holds at most one message and one read besides.
constexpr int readChunk = 64 * 1024;

// What the codes of FatalError and Error mean; codes beyond these are the device's own.
const char *const fatalMeanings[] = {"unidentified error", "poorly formed message header",
                                     "a channel was used before both were set up", "invalid initialization sequence",
                                     "too many clients"};
const char *const errorMeanings[] = {"unidentified error", "unrecognized message type", "unrecognized control code",
                                     "unrecognized vendor-defined message", "message too large"};

template <std::size_t n>
QString meaning(const char *const (&meanings)[n], int code)
{
    return QString::fromLatin1(std::size_t(code) < n ? meanings[code] : meanings[0]);
}

} // namespace

HislipTransport::HislipTransport(const QString &host, quint16 port, const QString &subAddress, HostLookup lookup,
                                 int timeoutMs)
    : host(host),
      port(port),
      subAddress(subAddress),
      lookup(std::move(lookup)),
      timeoutMs(timeoutMs)
{
}

HislipTransport::~HislipTransport()
{
    close();
}

bool HislipTransport::isOpen() const
{
    return sync && async && sync->state() == QAbstractSocket::ConnectedState
           && async->state() == QAbstractSocket::ConnectedState;
}

TransportFailure HislipTransport::unreachable(const QString &reason) const
{
    return instrumentFailure(role(), place(), QStringLiteral("cannot be reached"), reason);
}

TransportFailure HislipTransport::instrumentError(const Message &message) const
{
    const bool fatal = message.type == msgFatalError;
    const QString text = QString::fromLatin1(message.payload).trimmed();
    const QString standard = fatal ? meaning(fatalMeanings, message.control) : meaning(errorMeanings, message.control);
    return instrumentFailure(role(), place(),
                             fatal ? QStringLiteral("reports a fatal error") : QStringLiteral("reports an error"),
                             QStringLiteral("%1 (%2 %3)")
                                 .arg(text.isEmpty() ? standard : text)
                                 .arg(fatal ? QStringLiteral("fatal error") : QStringLiteral("error"))
                                 .arg(message.control));
}

QString HislipTransport::place() const
{
    return QStringLiteral("%1, port %2 (HiSLIP %3),").arg(host).arg(port).arg(subAddress);
}

bool HislipTransport::fail(TransportFailure *failure, const TransportFailure &report)
{
    *failure = report;
    close();
    return false;
}

bool HislipTransport::connectChannel(QTcpSocket &socket, const QHostAddress &address, TransportFailure *failure)
{
    socket.connectToHost(address, port);
    if (socket.waitForConnected(timeoutMs)) {
        // The link stays open between exchanges; let the system notice a dead peer.
        socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        socket.setReadBufferSize(readChunk);
        return true;
    }
    const QString reason = socket.error() == QAbstractSocket::SocketTimeoutError
                               ? QStringLiteral("no connection within %1 ms").arg(timeoutMs)
                               : socket.errorString();
    return fail(failure, unreachable(reason));
}

bool HislipTransport::open(TransportFailure *failure)
{
    if (isOpen()) {
        // A peer that closed while we were idle shows only once its end of stream is read.
        sync->waitForReadyRead(0);
        async->waitForReadyRead(0);
        if (isOpen())
            return true;
    }
    close();
    QString error;
    const QHostAddress address = lookup(host, timeoutMs, &error);
    if (address.isNull())
        return fail(failure, unreachable(error.isEmpty() ? QStringLiteral("unknown host") : error));

    sync = std::make_unique<QTcpSocket>();
    if (!connectChannel(*sync, address, failure))
        return false;
    QDeadlineTimer deadline(timeoutMs);
    Message m;
    if (!send(*sync, msgInitialize, 0, quint32(protocolVersion) << 16 | vendorId, subAddress.toLatin1())
        || !expect(*sync, syncInbox, msgInitializeResponse, &m, deadline, failure))
        return failure->title.isEmpty() ? fail(failure, unreachable(QStringLiteral("no HiSLIP session"))) : false;
    const quint16 sessionId = quint16(m.parameter & 0xffff);

    async = std::make_unique<QTcpSocket>();
    if (!connectChannel(*async, address, failure))
        return false;
    deadline = QDeadlineTimer(timeoutMs);
    QByteArray size(8, '\0');
    qToBigEndian<quint64>(ourMaxMessage, size.data());
    if (!send(*async, msgAsyncInitialize, 0, sessionId)
        || !expect(*async, asyncInbox, msgAsyncInitializeResponse, &m, deadline, failure)
        || !send(*async, msgAsyncMaxMsgSize, 0, 0, size)
        || !expect(*async, asyncInbox, msgAsyncMaxMsgSizeResponse, &m, deadline, failure))
        return failure->title.isEmpty() ? fail(failure, unreachable(QStringLiteral("no HiSLIP session"))) : false;
    serverMaxMessage = m.payload.size() >= 8 ? qFromBigEndian<quint64>(m.payload.constData()) : 0;
    messageId = firstMessageId;
    replyDelivered = false;
    return true;
}

bool HislipTransport::send(QTcpSocket &socket, quint8 type, quint8 control, quint32 parameter, const QByteArray &payload)
{
    QByteArray message(headerSize, '\0');
    message[0] = 'H';
    message[1] = 'S';
    message[2] = char(type);
    message[3] = char(control);
    qToBigEndian<quint32>(parameter, message.data() + 4);
    qToBigEndian<quint64>(quint64(payload.size()), message.data() + 8);
    message += payload;
    if (socket.write(message) != message.size())
        return false;
    QDeadlineTimer deadline(timeoutMs);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            return false;
    return true;
}

HislipTransport::Got HislipTransport::receive(QTcpSocket &socket, Inbox &inbox, Message *message,
                                              const QDeadlineTimer &deadline)
{
    for (;;) {
        const QByteArray &buffer = inbox.bytes;
        const int available = buffer.size() - inbox.at;
        if (available >= headerSize) {
            const char *head = buffer.constData() + inbox.at;
            if (head[0] != 'H' || head[1] != 'S')
                return Got::Garbled;
            const quint64 length = qFromBigEndian<quint64>(head + 8);
            if (length > ourMaxMessage)
                return Got::Garbled;
            if (quint64(available) >= headerSize + length) {
                message->type = quint8(head[2]);
                message->control = quint8(head[3]);
                message->parameter = qFromBigEndian<quint32>(head + 4);
                message->payload = QByteArray(head + headerSize, int(length));
                // Taken by position: a flood of small messages is not copied over and over.
                inbox.at += headerSize + int(length);
                return Got::Message;
            }
        }
        if (socket.state() != QAbstractSocket::ConnectedState)
            return Got::Lost;
        if (deadline.hasExpired())
            return Got::TimedOut;
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime()))
            && socket.bytesAvailable() == 0) {
            if (socket.state() != QAbstractSocket::ConnectedState)
                return Got::Lost;
            continue;
        }
        // The used part goes once it is worth a read, so a message is copied little.
        if (inbox.at > 0 && (inbox.at == buffer.size() || inbox.at >= readChunk)) {
            inbox.bytes.remove(0, inbox.at);
            inbox.at = 0;
        }
        inbox.bytes += socket.read(readChunk);
    }
}

bool HislipTransport::expect(QTcpSocket &socket, Inbox &inbox, quint8 wanted, Message *message,
                             const QDeadlineTimer &deadline, TransportFailure *failure)
{
    for (;;) {
        const Got got = deadline.hasExpired() ? Got::TimedOut : receive(socket, inbox, message, deadline);
        switch (got) {
        case Got::TimedOut:
            return fail(failure,
                        lanSilence(role(), host, port, QStringLiteral("no HiSLIP answer within %1 ms").arg(timeoutMs)));
        case Got::Lost:
            return fail(failure, unreachable(QStringLiteral("the connection was lost")));
        case Got::Garbled:
            return fail(failure, unreachable(QStringLiteral("the instrument does not speak HiSLIP")));
        case Got::Message:
            break;
        }
        if (message->type == wanted)
            return true;
        if (message->type == msgFatalError || message->type == msgError)
            return fail(failure, instrumentError(*message));
        // Anything else (a service request, a status or an interruption notice) is not
        // what this exchange waits for.
    }
}

bool HislipTransport::write(const QByteArray &command, TransportFailure *failure)
{
    if (!isOpen())
        return false;
    // An instrument that takes only short messages gets the command in pieces.
    const int piece = serverMaxMessage > headerSize && serverMaxMessage - headerSize < quint64(command.size())
                          ? int(serverMaxMessage - headerSize)
                          : qMax(1, command.size());
    for (int at = 0;; at += piece) {
        const bool last = at + piece >= command.size();
        const quint8 control = replyDelivered ? 1 : 0; // "RMT delivered"
        if (!send(*sync, last ? msgDataEnd : msgData, control, messageId, command.mid(at, piece))) {
            const bool lost = sync->state() != QAbstractSocket::ConnectedState;
            return fail(failure,
                        unreachable(lost ? QStringLiteral("the connection was lost")
                                         : QStringLiteral("the command could not be sent (%1)").arg(sync->errorString())));
        }
        replyDelivered = false;
        lastSentId = messageId;
        messageId += 2;
        if (last)
            return true;
    }
}

RawReply HislipTransport::read(int timeLimitMs, TransportFailure *failure)
{
    RawReply reply;
    if (!isOpen())
        return reply;
    const QDeadlineTimer deadline(timeLimitMs);
    QByteArray bytes;
    bool cut = false;     // longer than we keep
    bool cleared = false; // and its rest cleared away
    for (;;) {
        Message m;
        if (!nextReplyData(deadline, bytes, &m, &reply, failure))
            return reply;
        const int room = replyLimit - bytes.size();
        cut = m.payload.size() > room;
        bytes += m.payload.left(room);
        if (m.type == msgDataEnd)
            break;
        if (cut) {
            // Longer than any reply we take, and not over yet: its rest, however long,
            // is cleared away.
            clearDevice();
            cleared = true;
            break;
        }
    }
    replyDelivered = !cleared;
    reply.status = RawReply::Received;
    // The message's END marks the end of the reply; a line feed is not needed, but an
    // instrument may add one. The reply is handed on as one line, unless it is too long
    // to keep (then without a line end, which reads as too long).
    if (!cut && bytes.endsWith('\n'))
        bytes.chop(1);
    reply.bytes = cut || bytes.size() >= replyLimit ? bytes : bytes + '\n';
    return reply;
}

bool HislipTransport::nextReplyData(const QDeadlineTimer &deadline, const QByteArray &bytes, Message *m,
                                    RawReply *reply, TransportFailure *failure)
{
    for (;;) {
        // Waits in short slices, so that a stop closes the link at once: the instrument
        // may hold a reply for a whole sweep.
        Got got = Got::TimedOut;
        // Looked at between messages too: Data of other exchanges, or a reply that never
        // ends, may keep coming faster than they are read.
        while (!deadline.hasExpired()) {
            if (abandonRequested()) {
                close();
                reply->status = RawReply::Abandoned;
                return false;
            }
            got = receive(*sync, syncInbox, m, QDeadlineTimer(std::min<qint64>(deadline.remainingTime(), abandonPollMs)));
            if (got != Got::TimedOut)
                break;
        }
        switch (got) {
        case Got::TimedOut:
            // A late answer would be read as the next query's: clear the device.
            reply->status = RawReply::TimedOut;
            reply->bytes = bytes;
            clearDevice();
            return false;
        case Got::Lost:
            fail(failure, unreachable(QStringLiteral("the connection was lost")));
            reply->status = RawReply::Lost;
            return false;
        case Got::Garbled:
            fail(failure, unreachable(QStringLiteral("the instrument does not speak HiSLIP")));
            return false;
        case Got::Message:
            break;
        }
        if (m->type == msgFatalError || m->type == msgError) {
            // After an error the reply will not come and the session's state is unsure.
            fail(failure, instrumentError(*m));
            return false;
        }
        // Only the reply to the command just sent counts.
        if ((m->type == msgData || m->type == msgDataEnd) && m->parameter == lastSentId)
            return true;
    }
}

RawReply HislipTransport::readBlock(int timeLimitMs, qint64, TransportFailure *failure)
{
    RawReply reply;
    if (!isOpen())
        return reply;
    // The limit is on silence: each message that comes starts it again.
    QDeadlineTimer deadline(timeLimitMs);
    QByteArray bytes;
    for (;;) {
        Message m;
        if (!nextReplyData(deadline, bytes, &m, &reply, failure))
            return reply;
        deadline = QDeadlineTimer(timeLimitMs);
        bytes += m.payload;
        if (m.type == msgDataEnd) {
            replyDelivered = true;
            break;
        }
        if (announcesTooLarge(bytes) || bytes.size() > blockByteLimit + qint64(ourMaxMessage)) {
            // Refused by its header, or past any block's length: its rest is cleared away.
            clearDevice();
            break;
        }
    }
    reply.status = RawReply::Received;
    reply.bytes = bytes;
    return reply;
}

bool HislipTransport::clearDevice()
{
    // A clear that fails leaves the link closed: the next exchange starts a new session.
    TransportFailure ignored;
    const QDeadlineTimer deadline(timeoutMs);
    Message m;
    if (!send(*async, msgAsyncDeviceClear, 0, 0)
        || !expect(*async, asyncInbox, msgAsyncDeviceClearAcknowledge, &m, deadline, &ignored)) {
        close();
        return false;
    }
    // Ask for the mode the instrument prefers; this client sends one query at a time.
    const quint8 features = m.control & 1;
    // Whatever the instrument still sends before the acknowledgement belongs to the
    // cleared exchange and is passed over.
    if (!send(*sync, msgDeviceClearComplete, features, 0)
        || !expect(*sync, syncInbox, msgDeviceClearAcknowledge, &m, deadline, &ignored)) {
        close();
        return false;
    }
    messageId = firstMessageId;
    replyDelivered = false;
    return true;
}

bool HislipTransport::enableServiceRequests()
{
    requests = isOpen();
    return requests;
}

ServiceRequestWait HislipTransport::waitForServiceRequest(int timeLimitMs, TransportFailure *failure)
{
    if (!serviceRequestsEnabled())
        return ServiceRequestWait::Failed;
    return waitInSlices(timeLimitMs, [this, failure](int sliceMs) {
        Message m;
        switch (receive(*async, asyncInbox, &m, QDeadlineTimer(sliceMs))) {
        case Got::TimedOut:
            return ServiceRequestWait::TimedOut;
        case Got::Lost:
            fail(failure, unreachable(QStringLiteral("the connection was lost")));
            return ServiceRequestWait::Failed;
        case Got::Garbled:
            fail(failure, unreachable(QStringLiteral("the instrument does not speak HiSLIP")));
            return ServiceRequestWait::Failed;
        case Got::Message:
            break;
        }
        if (m.type == msgFatalError || m.type == msgError) {
            fail(failure, instrumentError(m));
            return ServiceRequestWait::Failed;
        }
        // Anything else on the channel is not a request.
        return m.type == msgAsyncServiceRequest ? ServiceRequestWait::Requested : ServiceRequestWait::TimedOut;
    });
}

bool HislipTransport::readStatusByte(quint8 *statusByte, TransportFailure *failure)
{
    if (!isOpen())
        return false;
    // The query names the last message we sent and whether its reply was read, so the
    // instrument can tell whether a reply is still waiting for us (MAV).
    Message m;
    if (!send(*async, msgAsyncStatusQuery, replyDelivered ? 1 : 0, lastSentId)) {
        fail(failure, unreachable(QStringLiteral("the connection was lost")));
        return false;
    }
    // Requests that came before the answer are ended by it.
    if (!expect(*async, asyncInbox, msgAsyncStatusResponse, &m, QDeadlineTimer(timeoutMs), failure))
        return false;
    *statusByte = m.control;
    return true;
}

HislipTransport::Lock HislipTransport::requestLock(const QByteArray &sharedName, int waitMs, TransportFailure *failure)
{
    Message m;
    if (!isOpen() || !send(*async, msgAsyncLock, lockRequest, quint32(std::max(waitMs, 0)), sharedName)
        || !expect(*async, asyncInbox, msgAsyncLockResponse, &m, QDeadlineTimer(waitMs + timeoutMs), failure))
        return Lock::Failed;
    return m.control == lockFailed ? Lock::Refused : m.control == lockInvalid ? Lock::Invalid : Lock::Granted;
}

HislipTransport::Lock HislipTransport::releaseLock(TransportFailure *failure)
{
    Message m;
    // Names the last message sent, so that the commands before it go out under the lock.
    if (!isOpen() || !send(*async, msgAsyncLock, lockRelease, lastSentId)
        || !expect(*async, asyncInbox, msgAsyncLockResponse, &m, QDeadlineTimer(timeoutMs), failure))
        return Lock::Failed;
    return m.control == lockInvalid ? Lock::Invalid : Lock::Granted;
}

bool HislipTransport::lockInfo(bool *exclusive, quint32 *holders, TransportFailure *failure)
{
    Message m;
    if (!isOpen() || !send(*async, msgAsyncLockInfo, 0, 0)
        || !expect(*async, asyncInbox, msgAsyncLockInfoResponse, &m, QDeadlineTimer(timeoutMs), failure))
        return false;
    *exclusive = m.control == 1;
    *holders = m.parameter;
    return true;
}

void HislipTransport::close()
{
    requests = false;
    for (auto *socket : {&sync, &async}) {
        if (*socket) {
            (*socket)->abort();
            socket->reset();
        }
    }
    syncInbox.clear();
    asyncInbox.clear();
}
