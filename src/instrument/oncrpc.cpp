#include "instrument/oncrpc.h"

#include "instrument/sockettransport.h"

#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QtEndian>

#include <algorithm>
#include <random>

namespace {

constexpr quint32 rpcVersion = 2;
constexpr quint32 messageCall = 0;
constexpr quint32 messageReply = 1;
constexpr quint32 replyAccepted = 0;
constexpr quint32 acceptSuccess = 0;
constexpr quint32 authNone = 0;
// Record marking: the top bit of a fragment's header marks the record's last fragment.
constexpr quint32 lastFragment = 0x80000000u;

QString acceptError(quint32 status)
{
    switch (status) {
    case 1:
        return QStringLiteral("the server does not offer this RPC program");
    case 2:
        return QStringLiteral("the server does not offer this version of the RPC program");
    case 3:
        return QStringLiteral("the server does not offer this RPC procedure");
    case 4:
        return QStringLiteral("the server could not decode the RPC call");
    default:
        return QStringLiteral("the server failed the RPC call (status %1)").arg(status);
    }
}

} // namespace

XdrWriter &XdrWriter::word(quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
    return *this;
}

XdrWriter &XdrWriter::opaque(const QByteArray &data)
{
    word(static_cast<quint32>(data.size()));
    out.append(data);
    out.append((4 - data.size() % 4) % 4, '\0');
    return *this;
}

quint32 XdrReader::word()
{
    if (!good || at + 4 > in.size()) {
        good = false;
        return 0;
    }
    const quint32 value = qFromBigEndian<quint32>(in.constData() + at);
    at += 4;
    return value;
}

QByteArray XdrReader::opaque(int maxSize)
{
    const quint32 size = word();
    const int padded = static_cast<int>((size + 3) & ~3u);
    if (!good || size > static_cast<quint32>(maxSize) || at + padded > in.size()) {
        good = false;
        return QByteArray();
    }
    const QByteArray data = in.mid(at, static_cast<int>(size));
    at += padded;
    return data;
}

RpcClient::RpcClient()
    : xid(static_cast<quint32>(std::random_device{}()))
{
}

RpcClient::~RpcClient()
{
    close();
}

bool RpcClient::connectTo(const QHostAddress &address, quint16 port, int timeoutMs, QString *error)
{
    close();
    socket = connectSocket(address, port, timeoutMs, error);
    return socket != nullptr;
}

bool RpcClient::isConnected() const
{
    return socket && socket->state() == QAbstractSocket::ConnectedState;
}

bool RpcClient::idleAndConnected()
{
    if (!isConnected())
        return false;
    // Takes in what arrived while idle, up to an end of stream, which closes the socket
    // (unbuffered, the socket sees it only when it is read).
    bool unasked = received.size() > consumed;
    while (socket->waitForReadyRead(0)) {
        if (!socket->readAll().isEmpty())
            unasked = true;
    }
    return isConnected() && !unasked;
}

QHostAddress RpcClient::localAddress() const
{
    return socket ? socket->localAddress() : QHostAddress();
}

void RpcClient::adopt(std::unique_ptr<QTcpSocket> connected)
{
    close();
    socket = std::move(connected);
    // A server's pending connection is its child; this client alone owns it now.
    if (socket)
        socket->setParent(nullptr);
}

RpcClient::Outcome RpcClient::nextCall(quint32 *program, quint32 *procedure, int timeoutMs,
                                       const std::function<bool()> &giveUp)
{
    if (!isConnected())
        return Outcome::Lost;
    QByteArray record;
    Outcome why = Outcome::Lost;
    QString error;
    if (!readRecord(&record, QDeadlineTimer(timeoutMs), timeoutMs, giveUp, &error, &why)) {
        // A call cut off part-way cannot be taken up again.
        if ((why != Outcome::NoReply && why != Outcome::Abandoned) || !record.isEmpty())
            close();
        return why;
    }
    XdrReader in(record);
    const quint32 id = in.word();
    const quint32 type = in.word();
    const quint32 version = in.word();
    *program = in.word();
    in.word(); // the program's version
    *procedure = in.word();
    in.word();      // credentials' flavour
    in.opaque(400); // and body
    in.word();      // verifier's
    in.opaque(400);
    if (!in.ok() || type != messageCall || version != rpcVersion) {
        close();
        return Outcome::Lost;
    }
    XdrWriter reply;
    reply.word(id).word(messageReply).word(replyAccepted).word(authNone).opaque({}).word(acceptSuccess);
    XdrWriter header;
    header.word(lastFragment | static_cast<quint32>(reply.bytes().size()));
    // The caller need not read it; a reply that cannot go out leaves the call taken.
    socket->write(header.bytes() + reply.bytes());
    socket->waitForBytesWritten(0);
    return Outcome::Done;
}

void RpcClient::close()
{
    if (socket) {
        socket->abort();
        socket.reset();
    }
    received.clear();
    consumed = 0;
}

RpcClient::Outcome RpcClient::call(quint32 program, quint32 version, quint32 procedure, const QByteArray &arguments,
                                   int timeoutMs, QByteArray *results, QString *error,
                                   const std::function<bool()> &giveUp)
{
    if (!isConnected()) {
        *error = QStringLiteral("not connected");
        return Outcome::Lost;
    }
    const quint32 id = ++xid;
    XdrWriter message;
    message.word(id).word(messageCall).word(rpcVersion).word(program).word(version).word(procedure);
    message.word(authNone).opaque({}); // credentials
    message.word(authNone).opaque({}); // verifier
    const QByteArray body = message.bytes() + arguments;
    XdrWriter header;
    header.word(lastFragment | static_cast<quint32>(body.size()));
    // One write, so the call leaves in as few packets as it can.
    const QByteArray record = header.bytes() + body;

    QDeadlineTimer deadline(timeoutMs);
    bool sent = socket->write(record) == record.size();
    while (sent && socket->bytesToWrite() > 0)
        sent = socket->waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
    if (!sent) {
        *error = socket->state() == QAbstractSocket::ConnectedState
                     ? QStringLiteral("the call could not be sent (%1)").arg(socket->errorString())
                     : QStringLiteral("the connection was lost");
        close();
        return Outcome::Lost;
    }

    for (;;) {
        QByteArray reply;
        Outcome why = Outcome::Lost;
        // Replies to other calls do not move the deadline: a server that floods them
        // still ends this call in time.
        if (!readRecord(&reply, deadline, timeoutMs, giveUp, error, &why)) {
            close();
            return why;
        }
        XdrReader in(reply);
        const quint32 replyId = in.word();
        if (in.word() != messageReply || !in.ok()) {
            *error = QStringLiteral("the reply is not an RPC reply");
            close();
            return Outcome::Lost;
        }
        // A reply to an earlier call that we gave up on is of no use now.
        if (replyId != id)
            continue;
        if (in.word() != replyAccepted) {
            *error = QStringLiteral("the server denied the RPC call");
            return in.ok() ? Outcome::Rejected : Outcome::Lost;
        }
        in.word();        // verifier flavour
        in.opaque(400);   // verifier body, at most 400 bytes
        const quint32 status = in.word();
        if (!in.ok()) {
            *error = QStringLiteral("the RPC reply is cut short");
            close();
            return Outcome::Lost;
        }
        if (status != acceptSuccess) {
            *error = acceptError(status);
            return Outcome::Rejected;
        }
        *results = in.rest();
        return Outcome::Done;
    }
}

bool RpcClient::readRecord(QByteArray *record, const QDeadlineTimer &deadline, int timeoutMs,
                           const std::function<bool()> &giveUp, QString *error, Outcome *why)
{
    const auto fail = [&](const QString &text, Outcome outcome) {
        *error = text;
        *why = outcome;
        return false;
    };
    const auto lost = [&] { return fail(QStringLiteral("the connection was lost"), Outcome::Lost); };
    const auto late = [&] { return fail(QStringLiteral("no reply within %1 ms").arg(timeoutMs), Outcome::NoReply); };
    const auto abandoned = [&] { return fail(QStringLiteral("given up"), Outcome::Abandoned); };
    record->clear();
    // A flood of records is no reason to wait on past a stop.
    if (giveUp && giveUp())
        return abandoned();
    quint32 left = 0;      // bytes of the current fragment still to come
    bool inFragment = false;
    bool last = false;     // the current fragment ends the record
    for (;;) {
        // Take what is buffered: whole fragments, and the start of an unfinished one.
        for (;;) {
            if (!inFragment) {
                if (deadline.hasExpired())
                    return late();
                if (received.size() - consumed < 4)
                    break;
                const quint32 header = qFromBigEndian<quint32>(received.constData() + consumed);
                consumed += 4;
                left = header & ~lastFragment;
                last = (header & lastFragment) != 0;
                if (left > quint32(maxRecordSize) || quint32(record->size()) + left > quint32(maxRecordSize))
                    return fail(QStringLiteral("the RPC reply is too large"), Outcome::Lost);
                inFragment = true;
            }
            const int take = int(std::min<qint64>(left, received.size() - consumed));
            record->append(received.constData() + consumed, take);
            consumed += take;
            left -= quint32(take);
            if (left > 0)
                break;
            inFragment = false;
            if (last)
                return true;
        }
        if (socket->state() != QAbstractSocket::ConnectedState)
            return lost();
        if (giveUp && giveUp())
            return abandoned();
        // Waits in short slices when it may be asked to give up.
        const qint64 slice = giveUp ? std::min<qint64>(deadline.remainingTime(), abandonPollMs) : deadline.remainingTime();
        if ((deadline.hasExpired() || !socket->waitForReadyRead(int(slice))) && socket->bytesAvailable() <= 0) {
            if (socket->state() != QAbstractSocket::ConnectedState)
                return lost();
            if (deadline.hasExpired())
                return late();
            continue;
        }
        // Less than a fragment's header is left over; the rest was used up in place.
        received.remove(0, consumed);
        consumed = 0;
        const QByteArray more = socket->read(readChunk);
        // Readable and yet empty: the server hung up (unbuffered, the socket learns of
        // an end of stream only by reading it).
        if (more.isEmpty())
            return lost();
        received += more;
    }
}
