#include "simulator/vxi11server.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

#include "simulator/fairness.h"
#include "simulator/scpiserver.h"

namespace {

// ONC RPC (RFC 5531).
enum : quint32 {
    Call = 0,
    Reply = 1,
    Accepted = 0,
    Denied = 1,
    RpcMismatch = 0,
    Success = 0,
    ProgramUnavailable = 1,
    ProgramMismatch = 2,
    ProcedureUnavailable = 3,
    GarbageArguments = 4,
};
constexpr quint32 lastFragmentBit = 0x80000000u;
// A call of the core channel carries at most a command; anything this large is not one.
constexpr int maxCallSize = 1 << 20;

// The portmapper (RFC 1833, version 2).
constexpr quint32 pmapProgram = 100000;
constexpr quint32 pmapVersion = 2;
constexpr quint32 pmapNull = 0;
constexpr quint32 pmapGetPort = 3;
constexpr quint32 ipProtoTcp = 6;

// The VXI-11 core channel.
constexpr quint32 deviceCoreProgram = 0x0607AF;
constexpr quint32 deviceCoreVersion = 1;
enum : quint32 {
    CreateLink = 10,
    DeviceWrite = 11,
    DeviceRead = 12,
    DeviceReadStb = 13,
    DeviceTrigger = 14,
    DeviceClear = 15,
    DeviceRemote = 16,
    DeviceLocal = 17,
    DeviceLock = 18,
    DeviceUnlock = 19,
    DeviceEnableSrq = 20,
    DeviceDocmd = 22,
    DestroyLink = 23,
    CreateInterruptChannel = 25,
    DestroyInterruptChannel = 26,
};
enum : quint32 {
    NoError = 0,
    DeviceNotAccessible = 3,
    InvalidLink = 4,
    NotSupported = 8,
    LockedByAnother = 11,
    IoTimeout = 15,
};
constexpr quint32 endFlag = 0x08;
constexpr quint32 termCharFlag = 0x80;
constexpr qint32 requestCountReason = 0x01;
constexpr qint32 termCharReason = 0x02;
constexpr qint32 endReason = 0x04;

// What a link takes in one device_write; larger writes come in pieces.
constexpr quint32 maxReceiveSize = 64 * 1024;
// A command this long without a line end is dropped.
constexpr std::size_t maxCommandLength = 64 * 1024;
// The longest a device_read waits for a reply that will not come.
constexpr quint32 maxIoTimeoutMs = 60000;

// XDR as the server reads and writes it: QDataStream's big-endian 32-bit integers, with
// variable-length data padded to four bytes.
void writeOpaque(QDataStream &out, const QByteArray &data)
{
    static const char padding[4] = {};
    out << static_cast<quint32>(data.size());
    out.writeRawData(data.constData(), data.size());
    out.writeRawData(padding, (4 - data.size() % 4) % 4);
}

QByteArray readOpaque(QDataStream &in, quint32 limit)
{
    quint32 size = 0;
    in >> size;
    if (in.status() != QDataStream::Ok || size > limit) {
        in.setStatus(QDataStream::ReadCorruptData);
        return QByteArray();
    }
    QByteArray data(static_cast<int>((size + 3) / 4 * 4), '\0');
    if (in.readRawData(data.data(), data.size()) != data.size()) {
        in.setStatus(QDataStream::ReadPastEnd);
        return QByteArray();
    }
    data.truncate(static_cast<int>(size));
    return data;
}

template <typename... Words>
QByteArray words(Words... values)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    (out << ... << static_cast<quint32>(values));
    return bytes;
}

} // namespace

struct Vxi11Server::Connection
{
    QTcpSocket *socket = nullptr;
    bool portmapper = false;
    QByteArray input;
    int taken = 0;         // bytes of input already used
    QByteArray fragments;  // of the call being received
    bool waiting = false;  // a reply is held back until a read's time-out
    bool again = false;    // a turn to go on is queued
};

Vxi11Server::Vxi11Server(kestrame::sim::SimulatedBus &bus, bool withGenerator, QObject *parent)
    : QObject(parent), bus(bus), withGenerator(withGenerator)
{
    connect(&portmapper, &QTcpServer::newConnection, this, [this] { accept(&portmapper, true); });
    connect(&core, &QTcpServer::newConnection, this, [this] { accept(&core, false); });
}

Vxi11Server::~Vxi11Server() = default;

bool Vxi11Server::listen(const QHostAddress &address, quint16 port)
{
    if (!portmapper.listen(address, port)) {
        error = portmapper.errorString();
        return false;
    }
    if (!core.listen(address, 0)) {
        error = core.errorString();
        portmapper.close();
        return false;
    }
    return true;
}

QString Vxi11Server::endpoint() const
{
    return endpointText(portmapper.serverAddress(), portmapper.serverPort());
}

void Vxi11Server::accept(QTcpServer *from, bool isPortmapper)
{
    while (QTcpSocket *socket = from->nextPendingConnection()) {
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        connection->portmapper = isPortmapper;
        limitReading(socket);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            dropLinksOf(socket);
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, socket, [this, connection] { serve(connection); });
        connect(socket, &QTcpSocket::bytesWritten, socket, [this, connection] {
            if (caughtUp(connection->socket))
                serve(connection);
        });
    }
}

void Vxi11Server::dropLinksOf(QTcpSocket *owner)
{
    for (auto it = links.begin(); it != links.end();)
        it = it->second.owner == owner ? links.erase(it) : std::next(it);
}

void Vxi11Server::serve(const std::shared_ptr<Connection> &connection)
{
    Connection &c = *connection;
    QElapsedTimer turn;
    turn.start();
    while (!c.waiting && caughtUp(c.socket)) {
        if (turn.hasExpired(turnMs)) {
            if (!c.again) {
                c.again = true;
                QTimer::singleShot(0, c.socket, [this, connection] {
                    connection->again = false;
                    serve(connection);
                });
            }
            return;
        }
        const int left = c.input.size() - c.taken;
        if (left >= 4) {
            const auto *head = reinterpret_cast<const uchar *>(c.input.constData() + c.taken);
            const quint32 header = quint32(head[0]) << 24 | quint32(head[1]) << 16 | quint32(head[2]) << 8 | head[3];
            const int size = static_cast<int>(header & ~lastFragmentBit);
            if (size > maxCallSize || c.fragments.size() + size > maxCallSize) {
                c.socket->abort();
                return;
            }
            if (left >= 4 + size) {
                c.fragments.append(c.input.constData() + c.taken + 4, size);
                c.taken += 4 + size;
                if (header & lastFragmentBit) {
                    QByteArray call;
                    call.swap(c.fragments);
                    answer(connection, call);
                }
                continue;
            }
        }
        // Calls are taken by position; the buffer is cut once, when it is used up.
        c.input.remove(0, c.taken);
        c.taken = 0;
        if (c.socket->bytesAvailable() == 0)
            return;
        c.input += c.socket->read(readChunk);
    }
}

void Vxi11Server::answer(const std::shared_ptr<Connection> &connection, const QByteArray &record)
{
    QDataStream in(record);
    quint32 xid = 0, type = 0, rpcVersion = 0, program = 0, version = 0, procedure = 0, flavour = 0;
    in >> xid >> type >> rpcVersion >> program >> version >> procedure;
    in >> flavour;
    readOpaque(in, 400); // credentials: anyone may call
    in >> flavour;
    readOpaque(in, 400); // verifier
    if (in.status() != QDataStream::Ok || type != Call)
        return; // nothing to answer

    QByteArray reply;
    QDataStream out(&reply, QIODevice::WriteOnly);
    out << quint32(0) << xid << quint32(Reply);
    const auto send = [](QTcpSocket *socket, QByteArray &bytes) {
        const quint32 size = static_cast<quint32>(bytes.size() - 4);
        const QByteArray mark = words(lastFragmentBit | size);
        bytes.replace(0, 4, mark);
        sendTo(socket, bytes);
    };
    if (rpcVersion != 2) {
        out << quint32(Denied) << quint32(RpcMismatch) << quint32(2) << quint32(2);
        send(connection->socket, reply);
        return;
    }
    out << quint32(Accepted) << quint32(0) << quint32(0); // verifier: none

    const quint32 wantedProgram = connection->portmapper ? pmapProgram : deviceCoreProgram;
    const quint32 wantedVersion = connection->portmapper ? pmapVersion : deviceCoreVersion;
    quint32 status = Success;
    QByteArray results;
    int waitMs = -1;
    if (program != wantedProgram) {
        status = ProgramUnavailable;
    } else if (version != wantedVersion) {
        status = ProgramMismatch;
    } else if (connection->portmapper) {
        results = portmapperCall(procedure, in, &status);
    } else {
        results = coreCall(*connection, procedure, in, &status, &waitMs);
    }
    if (status == Success && in.status() != QDataStream::Ok)
        status = GarbageArguments;
    out << status;
    if (status == ProgramMismatch)
        out << wantedVersion << wantedVersion;
    if (status == Success)
        out.writeRawData(results.constData(), results.size());

    if (waitMs < 0) {
        send(connection->socket, reply);
        return;
    }
    // The read waits for its time-out, as an instrument's does; this connection's next
    // calls wait behind it, the other connections do not.
    connection->waiting = true;
    QTimer::singleShot(waitMs, connection->socket, [this, connection, reply, send]() mutable {
        send(connection->socket, reply);
        connection->waiting = false;
        serve(connection);
    });
}

QByteArray Vxi11Server::portmapperCall(quint32 procedure, QDataStream &arguments, quint32 *status)
{
    if (procedure == pmapNull)
        return QByteArray();
    if (procedure != pmapGetPort) {
        *status = ProcedureUnavailable;
        return QByteArray();
    }
    quint32 program = 0, version = 0, protocol = 0, port = 0;
    arguments >> program >> version >> protocol >> port;
    const bool ours = program == deviceCoreProgram && version == deviceCoreVersion && protocol == ipProtoTcp;
    return words(ours ? core.serverPort() : 0);
}

QByteArray Vxi11Server::coreCall(Connection &connection, quint32 procedure, QDataStream &arguments, quint32 *status,
                                 int *waitMs)
{
    if (procedure == CreateLink) {
        qint32 client = 0;
        quint32 lockDevice = 0, lockTimeout = 0;
        arguments >> client >> lockDevice >> lockTimeout;
        const QByteArray name = readOpaque(arguments, 256).toLower();
        const bool analyser = name == "inst0";
        if (!analyser && !(withGenerator && name == "inst1"))
            return words(DeviceNotAccessible, 0, 0, 0);
        if (analyser) {
            // Settings are read at each link, as the driver library reads them at each ibdev.
            bus.analyser.apply(kestrame::sim::Settings::fromEnvironment());
            if (bus.analyser.takeFault(true) == kestrame::sim::Failure::Locked)
                return words(LockedByAnother, 0, 0, 0);
        }
        const quint32 id = nextLink++;
        Link &link = links[id];
        link.analyser = analyser;
        link.owner = connection.socket;
        return words(NoError, id, 0, maxReceiveSize);
    }
    if (procedure == DeviceEnableSrq || procedure == CreateInterruptChannel || procedure == DestroyInterruptChannel)
        return words(NotSupported);
    if (procedure == DeviceDocmd)
        return words(NotSupported, 0);
    const bool known = procedure == DeviceWrite || procedure == DeviceRead || procedure == DeviceReadStb
                       || procedure == DeviceTrigger || procedure == DeviceClear || procedure == DeviceRemote
                       || procedure == DeviceLocal || procedure == DeviceLock || procedure == DeviceUnlock
                       || procedure == DestroyLink;
    if (!known) {
        *status = ProcedureUnavailable;
        return QByteArray();
    }

    quint32 id = 0;
    arguments >> id;
    const auto found = links.find(id);
    Link *link = found != links.end() && found->second.owner == connection.socket ? &found->second : nullptr;
    const bool withData = procedure == DeviceWrite || procedure == DeviceRead;
    if (!link)
        return procedure == DeviceRead ? words(InvalidLink, 0, 0) : procedure == DeviceReadStb || withData
                                                                       ? words(InvalidLink, 0)
                                                                       : words(InvalidLink);
    switch (procedure) {
    case DeviceWrite: {
        quint32 ioTimeout = 0, lockTimeout = 0, flags = 0;
        arguments >> ioTimeout >> lockTimeout >> flags;
        const QByteArray data = readOpaque(arguments, maxCallSize);
        std::size_t unread = 0;
        for (const std::string &r : link->replies)
            unread += r.size();
        // An output queue this full takes no more queries, as an instrument's would not.
        if (unread > static_cast<std::size_t>(maxUnsentBytes))
            return words(IoTimeout, 0);
        link->command.append(data.constData(), static_cast<std::size_t>(data.size()));
        carryOut(*link, flags & endFlag);
        return words(NoError, data.size());
    }
    case DeviceRead: {
        quint32 requestSize = 0, ioTimeout = 0, lockTimeout = 0, flags = 0, termChar = 0;
        arguments >> requestSize >> ioTimeout >> lockTimeout >> flags >> termChar;
        QByteArray result;
        QDataStream out(&result, QIODevice::WriteOnly);
        // A reply that waits for a sweep is ready when the sweep is over: the read waits
        // for it, or times out first and leaves it for the next read.
        const kestrame::sim::ScpiInstrument &instrument =
            link->analyser ? static_cast<const kestrame::sim::ScpiInstrument &>(bus.analyser) : bus.generator;
        const quint32 ioLimit = std::min(ioTimeout, maxIoTimeoutMs);
        const int due = link->replies.empty() ? 0 : busyMs(instrument);
        if (link->replies.empty() || quint32(due) > ioLimit) {
            *waitMs = static_cast<int>(ioLimit);
            out << quint32(IoTimeout) << qint32(0);
            writeOpaque(out, QByteArray());
            return result;
        }
        if (due > 0)
            *waitMs = due;
        const std::string &front = link->replies.front();
        std::size_t count = std::min<std::size_t>(std::max<quint32>(requestSize, 1), front.size() - link->replyRead);
        qint32 reason = 0;
        if (flags & termCharFlag) {
            const std::size_t at = front.find(static_cast<char>(termChar), link->replyRead);
            if (at != std::string::npos && at < link->replyRead + count) {
                count = at + 1 - link->replyRead;
                reason |= termCharReason;
            }
        }
        const QByteArray data(front.data() + link->replyRead, static_cast<int>(count));
        link->replyRead += count;
        if (link->replyRead == front.size()) {
            reason |= endReason;
            link->replies.pop_front();
            link->replyRead = 0;
        } else if (count == requestSize) {
            reason |= requestCountReason;
        }
        out << quint32(NoError) << reason;
        writeOpaque(out, data);
        return result;
    }
    case DeviceReadStb:
        return words(NoError, 0);
    case DeviceClear:
        link->command.clear();
        link->replies.clear();
        link->replyRead = 0;
        return words(NoError);
    case DestroyLink:
        links.erase(found);
        return words(NoError);
    default: // trigger, remote, local, lock, unlock: nothing to do for the simulation
        return words(NoError);
    }
}

void Vxi11Server::carryOut(Link &link, bool end)
{
    kestrame::sim::ScpiInstrument &instrument =
        link.analyser ? static_cast<kestrame::sim::ScpiInstrument &>(bus.analyser) : bus.generator;
    const auto run = [&](const std::string &line) {
        const std::optional<std::string> reply = bus.execute(instrument, line);
        if (!reply)
            return;
        if (!link.analyser) {
            link.replies.push_back(*reply + "\n");
            return;
        }
        // A timed-out analyser never answers: the client's device_read runs into its io_timeout.
        const kestrame::sim::Failure fault = bus.analyser.takeFault(false);
        if (fault != kestrame::sim::Failure::Timeout)
            link.replies.push_back(bus.analyser.frame(*reply, fault));
    };
    std::size_t start = 0;
    for (std::size_t lf; (lf = link.command.find('\n', start)) != std::string::npos; start = lf + 1)
        run(link.command.substr(start, lf - start));
    link.command.erase(0, start);
    // END ends the message: what is left is the last command, even without its LF.
    if (end && !link.command.empty()) {
        run(link.command);
        link.command.clear();
    }
    if (link.command.size() > maxCommandLength)
        link.command.clear();
}
