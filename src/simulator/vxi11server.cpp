#include "simulator/vxi11server.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <utility>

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
constexpr quint32 rpcNull = 0; // procedure 0 of every program: a ping
constexpr quint32 pmapGetPort = 3;
constexpr quint32 pmapDump = 4;
constexpr quint32 ipProtoTcp = 6;
constexpr quint32 ipProtoUdp = 17;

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
// The abort channel, and the interrupt channel the server calls on the client's side.
constexpr quint32 deviceAsyncProgram = 0x0607B0;
constexpr quint32 deviceAbort = 1;
// The program and version on the client's side are the ones create_intr_chan names
// (DEVICE_INTR, 0x0607B1, version 1, as a rule).
constexpr quint32 deviceIntrSrq = 30;
enum : quint32 {
    NoError = 0,
    DeviceNotAccessible = 3,
    InvalidLink = 4,
    ChannelNotEstablished = 6,
    NotSupported = 8,
    LockedByAnother = 11,
    NoLockHeld = 12,
    IoTimeout = 15,
    InvalidAddress = 21,
    Aborted = 23,
    ChannelAlreadyEstablished = 29,
};
constexpr quint32 waitLockFlag = 0x01;
constexpr quint32 endFlag = 0x08;
constexpr quint32 termCharFlag = 0x80;
constexpr qint32 requestCountReason = 0x01;
constexpr qint32 termCharReason = 0x02;
constexpr qint32 endReason = 0x04;

// What a link takes in one device_write; larger writes come in pieces.
constexpr quint32 maxReceiveSize = 64 * 1024;
// A command this long without a line end is dropped.
constexpr std::size_t maxCommandLength = 64 * 1024;
// The longest a device_read waits for a reply that will not come, and a call for a lock.
constexpr quint32 maxIoTimeoutMs = 60000;
// How long setting up an interrupt channel may take before create_intr_chan fails.
constexpr int interruptConnectMs = 5000;
constexpr int maxSrqHandle = 40;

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

QByteArray recordMarked(const QByteArray &message)
{
    return words(lastFragmentBit | static_cast<quint32>(message.size())) + message;
}

int remainingMs(kestrame::sim::Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - kestrame::sim::Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

} // namespace

// A call held back on its connection: a read waiting for its reply, a call waiting for
// a lock, create_intr_chan waiting for its connection.
struct Held
{
    QByteArray record;
    std::optional<kestrame::sim::Clock::time_point> lockDeadline;
    std::optional<kestrame::sim::Clock::time_point> ioDeadline;
    quint32 procedure = 0;
    quint32 link = 0;
    bool forLock = false; // waits for a lock to be let go
};

// The interrupt channel a client asked for: the server's connection to the client's
// device_intr_srq service.
struct InterruptChannel
{
    enum class State { Connecting, Up, Failed };
    QTcpSocket *socket = nullptr;
    State state = State::Connecting;
    quint32 program = 0;
    quint32 version = 0;
    quint32 xid = 1;
};

struct Vxi11Server::Connection
{
    QTcpSocket *socket = nullptr;
    Channel channel = Channel::Core;
    QByteArray input;
    int taken = 0;         // bytes of input already used
    QByteArray fragments;  // of the call being received
    bool again = false;    // a turn to go on is queued
    std::optional<Held> held;
    QTimer *timer = nullptr; // ends the held call's wait
    std::weak_ptr<Connection> self;
    std::optional<InterruptChannel> interrupt;

    bool waiting() const { return held.has_value(); }
};

Vxi11Server::Vxi11Server(kestrame::sim::SimulatedBus &bus, bool withGenerator, QObject *parent)
    : QObject(parent), bus(bus), withGenerator(withGenerator)
{
    connect(&portmapper, &QTcpServer::newConnection, this, [this] { accept(&portmapper, Channel::Portmapper); });
    connect(&core, &QTcpServer::newConnection, this, [this] { accept(&core, Channel::Core); });
    connect(&abortChannel, &QTcpServer::newConnection, this, [this] { accept(&abortChannel, Channel::Abort); });
    connect(&portmapperUdp, &QUdpSocket::readyRead, this, &Vxi11Server::answerDatagrams);
    analyserListener = bus.analyser.listen([this] { serviceRequested(true); });
    generatorListener = bus.generator.listen([this] { serviceRequested(false); });
}

Vxi11Server::~Vxi11Server()
{
    bus.analyser.unlisten(analyserListener);
    bus.generator.unlisten(generatorListener);
}

bool Vxi11Server::listenPortmapper(const QHostAddress &address, quint16 port)
{
    // The same port number over TCP and UDP, as rpcbind has it. A free port picked for
    // TCP may be taken over UDP: then another is tried.
    for (int attempt = 0; attempt < (port == 0 ? 20 : 1); ++attempt) {
        if (!portmapper.listen(address, port)) {
            error = portmapper.errorString();
            return false;
        }
        if (portmapperUdp.bind(address, portmapper.serverPort()))
            return true;
        error = portmapperUdp.errorString();
        portmapper.close();
    }
    return false;
}

bool Vxi11Server::listen(const QHostAddress &address, quint16 port)
{
    if (!listenPortmapper(address, port))
        return false;
    if (!core.listen(address, 0) || !abortChannel.listen(address, 0)) {
        error = core.isListening() ? abortChannel.errorString() : core.errorString();
        portmapper.close();
        portmapperUdp.close();
        core.close();
        return false;
    }
    return true;
}

QString Vxi11Server::endpoint() const
{
    return endpointText(portmapper.serverAddress(), portmapper.serverPort());
}

void Vxi11Server::accept(QTcpServer *from, Channel channel)
{
    while (QTcpSocket *socket = from->nextPendingConnection()) {
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        connection->channel = channel;
        connection->self = connection;
        connection->timer = new QTimer(socket);
        connection->timer->setSingleShot(true);
        connection->timer->setTimerType(Qt::PreciseTimer);
        connections.erase(std::remove_if(connections.begin(), connections.end(), [](const auto &c) { return c.expired(); }),
                          connections.end());
        connections.push_back(connection);
        limitReading(socket);
        connect(connection->timer, &QTimer::timeout, socket, [this, connection] { resume(connection, Turn::Expired); });
        connect(socket, &QTcpSocket::disconnected, this, [this, connection] {
            Connection *c = connection.get();
            c->held.reset();
            c->timer->stop();
            if (c->interrupt && c->interrupt->socket)
                c->interrupt->socket->deleteLater();
            c->interrupt.reset();
            dropLinksOf(c);
            c->socket->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, socket, [this, connection] { serve(connection); });
        connect(socket, &QTcpSocket::bytesWritten, socket, [this, connection] {
            if (caughtUp(connection->socket))
                serve(connection);
        });
    }
}

void Vxi11Server::dropLinksOf(Connection *owner)
{
    bool released = false;
    for (auto it = links.begin(); it != links.end();) {
        const auto o = it->second.owner.lock();
        if (o && o.get() != owner) {
            ++it;
            continue;
        }
        // A link goes with its connection, and its lock with it.
        if (lockOf(it->second.analyser) == it->first) {
            lockOf(it->second.analyser) = 0;
            released = true;
        }
        it = links.erase(it);
    }
    if (released)
        retryLockWaiters();
}

void Vxi11Server::release(quint32 link)
{
    for (quint32 *lock : {&analyserLock, &generatorLock})
        if (*lock == link)
            *lock = 0;
    retryLockWaiters();
}

void Vxi11Server::retryLockWaiters()
{
    // Each waiter tries again in the order they came; the first one takes the lock.
    const std::vector<std::weak_ptr<Connection>> waiting = connections;
    for (const auto &weak : waiting)
        if (const auto c = weak.lock(); c && c->held && c->held->forLock)
            resume(c, Turn::Again);
}

void Vxi11Server::serve(const std::shared_ptr<Connection> &connection)
{
    Connection &c = *connection;
    QElapsedTimer turn;
    turn.start();
    while (!c.waiting() && caughtUp(c.socket)) {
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
                    answer(connection, call, Turn::Fresh);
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

void Vxi11Server::answer(const std::shared_ptr<Connection> &connection, const QByteArray &record, Turn turn)
{
    Connection &c = *connection;
    int holdMs = -1;
    const QByteArray message = reply(&c, c.channel, record, turn, &holdMs);
    if (holdMs >= 0) {
        // The connection's next calls wait behind this one; the other connections do not.
        c.held->record = record;
        c.timer->start(holdMs);
        return;
    }
    c.held.reset();
    c.timer->stop();
    if (!message.isEmpty())
        sendTo(c.socket, recordMarked(message));
}

void Vxi11Server::resume(const std::shared_ptr<Connection> &connection, Turn turn)
{
    if (!connection->held || !connected(connection->socket))
        return;
    const QByteArray record = connection->held->record;
    connection->timer->stop();
    answer(connection, record, turn);
    if (!connection->waiting())
        serve(connection);
}

void Vxi11Server::answerDatagrams()
{
    // UDP carries the portmapper only: each datagram one call, no record mark.
    while (portmapperUdp.hasPendingDatagrams()) {
        QHostAddress from;
        quint16 fromPort = 0;
        QByteArray call(int(std::max<qint64>(portmapperUdp.pendingDatagramSize(), 0)), '\0');
        const qint64 got = portmapperUdp.readDatagram(call.data(), call.size(), &from, &fromPort);
        if (got < 0)
            continue;
        call.truncate(int(got));
        int holdMs = -1;
        const QByteArray message = reply(nullptr, Channel::Portmapper, call, Turn::Fresh, &holdMs);
        if (!message.isEmpty())
            portmapperUdp.writeDatagram(message, from, fromPort);
    }
}

QByteArray Vxi11Server::reply(Connection *connection, Channel channel, const QByteArray &record, Turn turn, int *holdMs)
{
    QDataStream in(record);
    quint32 xid = 0, type = 0, rpcVersion = 0, program = 0, version = 0, procedure = 0, flavour = 0;
    in >> xid >> type >> rpcVersion >> program >> version >> procedure;
    in >> flavour;
    readOpaque(in, 400); // credentials: anyone may call
    in >> flavour;
    readOpaque(in, 400); // verifier
    if (in.status() != QDataStream::Ok || type != Call)
        return QByteArray(); // nothing to answer

    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out << xid << quint32(Reply);
    if (rpcVersion != 2) {
        out << quint32(Denied) << quint32(RpcMismatch) << quint32(2) << quint32(2);
        return message;
    }
    out << quint32(Accepted) << quint32(0) << quint32(0); // verifier: none

    const quint32 wantedProgram = channel == Channel::Portmapper ? pmapProgram
                                  : channel == Channel::Core     ? deviceCoreProgram
                                                                 : deviceAsyncProgram;
    const quint32 wantedVersion = channel == Channel::Portmapper ? pmapVersion : deviceCoreVersion;
    quint32 status = Success;
    QByteArray results;
    if (program != wantedProgram) {
        status = ProgramUnavailable;
    } else if (version != wantedVersion) {
        status = ProgramMismatch;
    } else if (procedure == rpcNull) {
        // Answered on every program, with no results.
    } else if (channel == Channel::Portmapper) {
        results = portmapperCall(procedure, in, &status);
    } else if (channel == Channel::Abort) {
        results = abortCall(procedure, in, &status);
    } else {
        results = coreCall(*connection, procedure, in, &status, turn, holdMs);
        if (*holdMs >= 0)
            return QByteArray();
    }
    if (status == Success && in.status() != QDataStream::Ok)
        status = GarbageArguments;
    out << status;
    if (status == ProgramMismatch)
        out << wantedVersion << wantedVersion;
    if (status == Success)
        out.writeRawData(results.constData(), results.size());
    return message;
}

QByteArray Vxi11Server::portmapperCall(quint32 procedure, QDataStream &arguments, quint32 *status)
{
    // What this server registers: the portmapper itself, the core and the abort channel.
    struct Mapping
    {
        quint32 program, version, protocol, port;
    };
    const Mapping mappings[] = {{pmapProgram, pmapVersion, ipProtoTcp, portmapper.serverPort()},
                                {pmapProgram, pmapVersion, ipProtoUdp, portmapper.serverPort()},
                                {deviceCoreProgram, deviceCoreVersion, ipProtoTcp, core.serverPort()},
                                {deviceAsyncProgram, deviceCoreVersion, ipProtoTcp, abortChannel.serverPort()}};
    if (procedure == pmapDump) {
        QByteArray list;
        for (const Mapping &m : mappings)
            list += words(1, m.program, m.version, m.protocol, m.port); // "one more follows", then the mapping
        return list + words(0);
    }
    if (procedure != pmapGetPort) {
        *status = ProcedureUnavailable;
        return QByteArray();
    }
    // As rpcbind answers: the program over that protocol, in that version if it is served,
    // else in the one that is (a client that asks for version 0 learns the port, then
    // finds the versions from the program itself).
    quint32 program = 0, version = 0, protocol = 0, port = 0;
    arguments >> program >> version >> protocol >> port;
    quint32 found = 0;
    for (const Mapping &m : mappings)
        if (m.program == program && m.protocol == protocol && (found == 0 || m.version == version))
            found = m.port;
    return words(found);
}

QByteArray Vxi11Server::abortCall(quint32 procedure, QDataStream &arguments, quint32 *status)
{
    if (procedure != deviceAbort) {
        *status = ProcedureUnavailable;
        return QByteArray();
    }
    quint32 id = 0;
    arguments >> id;
    const auto found = links.find(id);
    if (found == links.end())
        return words(InvalidLink);
    // A read in progress on the link ends at once with error 23.
    if (const auto owner = found->second.owner.lock();
        owner && owner->held && owner->held->procedure == DeviceRead && owner->held->link == id) {
        QTimer::singleShot(0, owner->socket, [this, owner] { resume(owner, Turn::Aborted); });
    }
    return words(NoError);
}

kestrame::sim::ScpiInstrument &Vxi11Server::instrumentOf(const Link &link)
{
    return link.analyser ? static_cast<kestrame::sim::ScpiInstrument &>(bus.analyser) : bus.generator;
}

QByteArray Vxi11Server::coreCall(Connection &connection, quint32 procedure, QDataStream &arguments, quint32 *status,
                                 Turn turn, int *holdMs)
{
    using kestrame::sim::Clock;
    if (turn == Turn::Fresh) {
        connection.held = Held{};
        connection.held->procedure = procedure;
    }
    Held &held = *connection.held;
    // Whether the call must wait for a lock another link holds: it waits while its own
    // lock_timeout lasts when it asks to (the waitlock flag), else fails at once with 11.
    const auto lockedOut = [&](bool analyser, quint32 id, quint32 flags, quint32 lockTimeout) {
        const quint32 holder = lockOf(analyser);
        if (holder == 0 || holder == id)
            return false;
        if (!(flags & waitLockFlag) || (turn == Turn::Expired && held.forLock))
            return true;
        if (!held.lockDeadline)
            held.lockDeadline = Clock::now() + std::chrono::milliseconds(std::min(lockTimeout, maxIoTimeoutMs));
        const int left = remainingMs(*held.lockDeadline);
        if (left == 0)
            return true;
        held.forLock = true;
        *holdMs = left;
        return false;
    };

    if (procedure == CreateLink) {
        qint32 client = 0;
        quint32 lockDevice = 0, lockTimeout = 0;
        arguments >> client >> lockDevice >> lockTimeout;
        const QByteArray name = readOpaque(arguments, 256).toLower();
        const bool analyser = name == "inst0";
        if (!analyser && !(withGenerator && name == "inst1"))
            return words(DeviceNotAccessible, 0, 0, 0);
        if (lockDevice && lockedOut(analyser, 0, waitLockFlag, lockTimeout))
            return words(LockedByAnother, 0, 0, 0);
        if (*holdMs >= 0)
            return QByteArray();
        if (analyser) {
            // Settings are read at each link, as the driver library reads them at each ibdev.
            bus.analyser.apply(kestrame::sim::Settings::fromEnvironment());
            if (bus.analyser.takeFault(true) == kestrame::sim::Failure::Locked)
                return words(LockedByAnother, 0, 0, 0);
        }
        const quint32 id = nextLink++;
        Link &link = links[id];
        link.analyser = analyser;
        link.owner = connection.self;
        if (lockDevice)
            lockOf(analyser) = id;
        return words(NoError, id, abortChannel.serverPort(), maxReceiveSize);
    }
    if (procedure == CreateInterruptChannel) {
        quint32 hostAddress = 0, hostPort = 0, program = 0, version = 0, family = 0;
        arguments >> hostAddress >> hostPort >> program >> version >> family;
        if (arguments.status() != QDataStream::Ok)
            return QByteArray();
        if (turn == Turn::Fresh) {
            if (connection.interrupt)
                return words(ChannelAlreadyEstablished);
            if (family != 0) // TCP only
                return words(NotSupported);
            // Calls go back only to the host this connection comes from.
            const QHostAddress host(hostAddress);
            if (!host.isEqual(connection.socket->peerAddress(), QHostAddress::ConvertV4MappedToIPv4))
                return words(InvalidAddress);
            connection.interrupt = InterruptChannel{};
            InterruptChannel &channel = *connection.interrupt;
            channel.program = program;
            channel.version = version;
            channel.socket = new QTcpSocket(connection.socket);
            QTcpSocket *socket = channel.socket;
            const std::weak_ptr<Connection> weakSelf = connection.self;
            const auto settle = [this, weakSelf, socket](bool up) {
                const auto c = weakSelf.lock();
                if (!c || !c->interrupt || c->interrupt->socket != socket
                    || c->interrupt->state != InterruptChannel::State::Connecting)
                    return;
                c->interrupt->state = up ? InterruptChannel::State::Up : InterruptChannel::State::Failed;
                resume(c, Turn::Again);
            };
            connect(socket, &QTcpSocket::connected, socket, [settle] { settle(true); });
            connect(socket, &QAbstractSocket::errorOccurred, socket, [settle] { settle(false); });
            connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); }); // replies, if any, are not needed
            socket->connectToHost(host, quint16(hostPort));
            *holdMs = interruptConnectMs;
            return QByteArray();
        }
        if (connection.interrupt && connection.interrupt->state == InterruptChannel::State::Up)
            return words(NoError);
        if (connection.interrupt && connection.interrupt->socket)
            connection.interrupt->socket->deleteLater();
        connection.interrupt.reset();
        return words(ChannelNotEstablished);
    }
    if (procedure == DestroyInterruptChannel) {
        if (!connection.interrupt)
            return words(ChannelNotEstablished);
        if (connection.interrupt->socket)
            connection.interrupt->socket->deleteLater();
        connection.interrupt.reset();
        return words(NoError);
    }
    const bool known = procedure == DeviceWrite || procedure == DeviceRead || procedure == DeviceReadStb
                       || procedure == DeviceTrigger || procedure == DeviceClear || procedure == DeviceRemote
                       || procedure == DeviceLocal || procedure == DeviceLock || procedure == DeviceUnlock
                       || procedure == DeviceEnableSrq || procedure == DeviceDocmd || procedure == DestroyLink;
    if (!known) {
        *status = ProcedureUnavailable;
        return QByteArray();
    }

    quint32 id = 0;
    arguments >> id;
    held.link = id;
    const auto found = links.find(id);
    Link *link = found != links.end() && found->second.owner.lock().get() == &connection ? &found->second : nullptr;
    const auto failed = [procedure](quint32 code) {
        return procedure == DeviceRead                                  ? words(code, 0, 0)
               : procedure == DeviceReadStb || procedure == DeviceWrite || procedure == DeviceDocmd ? words(code, 0)
                                                                                              : words(code);
    };
    if (!link)
        return failed(InvalidLink);
    kestrame::sim::ScpiInstrument &instrument = instrumentOf(*link);

    switch (procedure) {
    case DeviceWrite: {
        quint32 ioTimeout = 0, lockTimeout = 0, flags = 0;
        arguments >> ioTimeout >> lockTimeout >> flags;
        const QByteArray data = readOpaque(arguments, maxCallSize);
        if (lockedOut(link->analyser, id, flags, lockTimeout))
            return failed(LockedByAnother);
        if (*holdMs >= 0)
            return QByteArray();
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
        if (turn == Turn::Aborted)
            return failed(Aborted);
        if (lockedOut(link->analyser, id, flags, lockTimeout))
            return failed(LockedByAnother);
        if (*holdMs >= 0)
            return QByteArray();
        held.forLock = false;
        QByteArray result;
        QDataStream out(&result, QIODevice::WriteOnly);
        // A reply that waits for a sweep is ready when the sweep is over: the read waits
        // for it, or times out first and leaves it for the next read.
        if (!held.ioDeadline)
            held.ioDeadline = Clock::now() + std::chrono::milliseconds(std::min(ioTimeout, maxIoTimeoutMs));
        const int left = remainingMs(*held.ioDeadline);
        if (link->replies.empty() || busyMs(instrument) > 0) {
            const int wait = link->replies.empty() ? left : std::min(busyMs(instrument), left);
            if (wait > 0) {
                *holdMs = wait;
                return QByteArray();
            }
            // Asked to talk with nothing to say: the instrument notes it, unless the
            // injected time-out swallowed the reply.
            if (link->replies.empty() && !std::exchange(link->withheld, false))
                instrument.queryUnterminated();
            out << quint32(IoTimeout) << qint32(0);
            writeOpaque(out, QByteArray());
            return result;
        }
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
    case DeviceLock: {
        quint32 flags = 0, lockTimeout = 0;
        arguments >> flags >> lockTimeout;
        if (lockedOut(link->analyser, id, flags, lockTimeout))
            return words(LockedByAnother);
        if (*holdMs >= 0)
            return QByteArray();
        lockOf(link->analyser) = id;
        return words(NoError);
    }
    case DeviceUnlock:
        if (lockOf(link->analyser) != id)
            return words(NoLockHeld);
        release(id);
        return words(NoError);
    case DeviceEnableSrq: {
        quint32 enable = 0;
        arguments >> enable;
        const QByteArray handle = readOpaque(arguments, maxSrqHandle);
        if (arguments.status() != QDataStream::Ok)
            return QByteArray();
        link->srqEnabled = enable != 0;
        link->srqHandle = handle;
        return words(NoError);
    }
    case DeviceDocmd:
        return words(NotSupported, 0);
    case DestroyLink:
        links.erase(found);
        release(id); // its lock goes with it
        return words(NoError);
    default:
        break;
    }

    // The calls with Device_GenericParms: flags, lock_timeout, io_timeout.
    quint32 flags = 0, lockTimeout = 0, ioTimeout = 0;
    arguments >> flags >> lockTimeout >> ioTimeout;
    if (lockedOut(link->analyser, id, flags, lockTimeout))
        return failed(LockedByAnother);
    if (*holdMs >= 0)
        return QByteArray();
    switch (procedure) {
    case DeviceReadStb: {
        // A serial poll: MAV says whether this link has reply bytes unread; RQS is cleared.
        bus.advance();
        instrument.setMessageAvailable(!link->replies.empty());
        return words(NoError, instrument.serialPoll());
    }
    case DeviceClear:
        link->command.clear();
        link->replies.clear();
        link->replyRead = 0;
        instrument.setMessageAvailable(false);
        return words(NoError);
    default: // trigger, remote, local: nothing to do for the simulation
        return words(NoError);
    }
}

void Vxi11Server::carryOut(Link &link, bool end)
{
    kestrame::sim::ScpiInstrument &instrument = instrumentOf(link);
    const auto run = [&](const std::string &line) {
        instrument.setMessageAvailable(!link.replies.empty());
        const std::optional<std::string> reply = bus.execute(instrument, line);
        if (reply) {
            if (!link.analyser) {
                link.replies.push_back(*reply + "\n");
            } else {
                // A timed-out analyser never answers: the client's device_read runs into its io_timeout.
                const kestrame::sim::Failure fault = bus.analyser.takeFault(false);
                if (fault != kestrame::sim::Failure::Timeout)
                    link.replies.push_back(bus.analyser.frame(*reply, fault));
                else
                    link.withheld = true;
            }
        }
        instrument.setMessageAvailable(!link.replies.empty());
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

void Vxi11Server::serviceRequested(bool analyser)
{
    // device_intr_srq to every link of that instrument that enabled it, on its
    // connection's interrupt channel; a one-way call: whatever comes back is dropped.
    for (const auto &[id, link] : links) {
        if (link.analyser != analyser || !link.srqEnabled)
            continue;
        const auto owner = link.owner.lock();
        if (!owner || !owner->interrupt || owner->interrupt->state != InterruptChannel::State::Up)
            continue;
        InterruptChannel &channel = *owner->interrupt;
        QByteArray call = words(channel.xid++, Call, 2, channel.program, channel.version, deviceIntrSrq, 0, 0, 0, 0);
        QDataStream out(&call, QIODevice::WriteOnly | QIODevice::Append);
        writeOpaque(out, link.srqHandle);
        sendTo(channel.socket, recordMarked(call));
    }
}
