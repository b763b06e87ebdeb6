#include "instrument/sockettransport.h"

#include "instrument/ieeeblock.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostInfo>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

QHostAddress lookupHost(const QString &host, int timeoutMs, QString *error)
{
    QHostAddress literal;
    if (literal.setAddress(host))
        return literal;
    // QHostInfo::fromName has no time limit; the asynchronous lookup is abandoned
    // when the limit passes.
    QEventLoop loop;
    QHostInfo result;
    bool done = false;
    const int id = QHostInfo::lookupHost(host, &loop, [&](const QHostInfo &info) {
        result = info;
        done = true;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!done)
        loop.exec();
    if (!done) {
        QHostInfo::abortHostLookup(id);
        *error = QStringLiteral("the name lookup took longer than %1 ms").arg(timeoutMs);
        return QHostAddress();
    }
    if (result.error() != QHostInfo::NoError || result.addresses().isEmpty()) {
        *error = result.errorString();
        return QHostAddress();
    }
    return result.addresses().first();
}

SocketTransport::SocketTransport(const QString &host, quint16 port, HostLookup lookup, int timeoutMs)
    : host(host),
      port(port),
      lookup(std::move(lookup)),
      timeoutMs(timeoutMs)
{
}

SocketTransport::~SocketTransport()
{
    close();
}

bool SocketTransport::isOpen() const
{
    return socket && socket->state() == QAbstractSocket::ConnectedState;
}

std::unique_ptr<QTcpSocket> connectSocket(const QHostAddress &address, quint16 port, int timeoutMs, QString *error)
{
    auto socket = std::make_unique<QTcpSocket>();
    // Unbuffered: each write goes to the system at once and each read takes what the
    // system holds, rather than passing through Qt's buffers and their notifications, which
    // cost the worker's event loop a wake-up of its own per command.
    socket->connectToHost(address, port, QIODevice::ReadWrite | QIODevice::Unbuffered);
    if (!socket->waitForConnected(timeoutMs)) {
        *error = socket->error() == QAbstractSocket::SocketTimeoutError
                     ? QStringLiteral("no connection within %1 ms").arg(timeoutMs)
                     : socket->errorString();
        socket->abort();
        return nullptr;
    }
    // A link kept between exchanges: the system notices a peer that vanished. Commands
    // are short and each waits for its reply, so nothing is gained by holding them back.
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return socket;
}

TransportFailure lanFailure(InstrumentRole role, const QString &host, quint16 port, const QString &reason)
{
    return instrumentFailure(role, QStringLiteral("%1, port %2,").arg(host).arg(port), QStringLiteral("cannot be reached"),
                             reason);
}

TransportFailure SocketTransport::report(const QString &reason) const
{
    return lanFailure(role(), host, port, reason);
}

bool SocketTransport::open(TransportFailure *failure)
{
    if (isOpen()) {
        // Takes in what arrived while idle, up to an end of stream, which closes the
        // socket. Nothing is owed to us between exchanges: whatever came is stale.
        while (socket->waitForReadyRead(0))
            socket->readAll();
        pending.clear();
        if (isOpen())
            return true;
    }
    // Never opened, or closed by the instrument while idle: connect (again). Nothing
    // of the coming exchange was sent yet, so nothing is sent twice.
    close();
    QString error;
    const QHostAddress address = lookup(host, timeoutMs, &error);
    if (address.isNull()) {
        *failure = report(error.isEmpty() ? QStringLiteral("unknown host") : error);
        return false;
    }
    socket = connectSocket(address, port, timeoutMs, &error);
    if (!socket) {
        *failure = report(error);
        return false;
    }
    return true;
}

bool SocketTransport::write(const QByteArray &command, TransportFailure *failure)
{
    if (!isOpen())
        return false;
    const QByteArray line = command + '\n';
    // Qt reports a broken connection as an error; it never raises SIGPIPE.
    bool ok = socket->write(line) == line.size();
    QDeadlineTimer deadline(timeoutMs);
    while (ok && socket->bytesToWrite() > 0)
        ok = socket->waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
    if (!ok) {
        const bool lost = socket->error() == QAbstractSocket::RemoteHostClosedError
                          || socket->state() != QAbstractSocket::ConnectedState;
        *failure = report(lost ? QStringLiteral("the connection was lost")
                               : QStringLiteral("the command could not be sent (%1)").arg(socket->errorString()));
        close();
        return false;
    }
    return true;
}

RawReply SocketTransport::gather(int timeLimitMs, bool block, qint64 indefiniteBytes, TransportFailure *failure)
{
    RawReply reply;
    if (!isOpen())
        return reply;
    // A reply may arrive in pieces: gather until it ends, the link goes or the time runs out.
    QByteArray bytes = pending;
    pending.clear();
    QDeadlineTimer deadline(timeLimitMs);
    // Unbuffered, each read is a system call: one once the socket says bytes came.
    bool readable = false;
    bool grown = true;
    for (;;) {
        if (readable) {
            // A line is taken a little at a time, so that a peer's flood is never held
            // whole; a block, announced as long as it is, as fast as it comes.
            const qint64 want = block ? std::max<qint64>(socket->bytesAvailable(), 64 * 1024) : 4 * replyLimit;
            const int at = bytes.size();
            bytes.resize(at + int(want));
            const qint64 n = socket->read(bytes.data() + at, want);
            bytes.resize(at + int(std::max<qint64>(n, 0)));
            grown = n > 0;
            // For a block the limit is on silence: it keeps coming as long as bytes do.
            if (grown && block)
                deadline = QDeadlineTimer(timeLimitMs);
        }
        bool dropLink = false;
        if (grown && takeStreamReply(bytes, block, indefiniteBytes, &reply, &pending, &dropLink)) {
            // The rest of an over-long reply is of no use; it goes with the connection.
            if (dropLink)
                close();
            return reply;
        }
        grown = false;
        if (socket->state() != QAbstractSocket::ConnectedState)
            return lost(failure);
        if (abandonRequested()) {
            close();
            reply.status = RawReply::Abandoned;
            return reply;
        }
        // Waits in short slices, so that a request to give up is seen at once.
        const int slice = static_cast<int>(std::min<qint64>(deadline.remainingTime(), abandonPollMs));
        readable = (!deadline.hasExpired() && socket->waitForReadyRead(slice)) || socket->bytesAvailable() > 0;
        if (readable)
            continue;
        if (socket->state() != QAbstractSocket::ConnectedState)
            return lost(failure);
        if (deadline.hasExpired()) {
            reply.status = RawReply::TimedOut;
            reply.bytes = bytes;
            // A late reply would be taken for the next one's: start afresh.
            close();
            return reply;
        }
    }
}

RawReply SocketTransport::read(int timeLimitMs, TransportFailure *failure)
{
    return gather(timeLimitMs, false, 0, failure);
}

RawReply SocketTransport::readBlock(int timeLimitMs, qint64 indefiniteBytes, TransportFailure *failure)
{
    return gather(timeLimitMs, true, indefiniteBytes, failure);
}

RawReply SocketTransport::lost(TransportFailure *failure)
{
    *failure = report(QStringLiteral("the connection was lost"));
    close();
    RawReply reply;
    reply.status = RawReply::Lost;
    return reply;
}

void SocketTransport::close()
{
    if (socket) {
        socket->abort();
        socket.reset();
    }
    pending.clear();
}
