#include "simulator/hislipserver.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

#include "simulator/fairness.h"
#include "simulator/scpiserver.h"

namespace {

namespace Kind {
// The message types of IVI-6.1 (HiSLIP 1.0), table of numeric values.
constexpr quint8 Initialize = 0;
constexpr quint8 InitializeResponse = 1;
constexpr quint8 FatalError = 2;
constexpr quint8 Error = 3;
constexpr quint8 AsyncLock = 4;
constexpr quint8 AsyncLockResponse = 5;
constexpr quint8 Data = 6;
constexpr quint8 DataEnd = 7;
constexpr quint8 DeviceClearComplete = 8;
constexpr quint8 DeviceClearAcknowledge = 9;
constexpr quint8 AsyncRemoteLocalControl = 10;
constexpr quint8 AsyncRemoteLocalResponse = 11;
constexpr quint8 Trigger = 12;
constexpr quint8 AsyncMaxMsgSize = 15;
constexpr quint8 AsyncMaxMsgSizeResponse = 16;
constexpr quint8 AsyncInitialize = 17;
constexpr quint8 AsyncInitializeResponse = 18;
constexpr quint8 AsyncDeviceClear = 19;
constexpr quint8 AsyncServiceRequest = 20;
constexpr quint8 AsyncStatusQuery = 21;
constexpr quint8 AsyncStatusResponse = 22;
constexpr quint8 AsyncDeviceClearAcknowledge = 23;
constexpr quint8 AsyncLockInfo = 24;
constexpr quint8 AsyncLockInfoResponse = 25;
} // namespace Kind

// AsyncLock's control codes, and AsyncLockResponse's.
constexpr quint8 lockRelease = 0;
constexpr quint8 lockFailed = 0;       // to a request: not granted within its time-out
constexpr quint8 lockGranted = 1;      // to a request; to a release: the exclusive lock let go
constexpr quint8 lockSharedReleased = 2;
constexpr quint8 lockError = 3;        // a request for a lock held already, a release of none
// AsyncRemoteLocalControl's requests go from 0 to 6.
constexpr quint8 lastRemoteLocalRequest = 6;
// The longest a lock request may wait.
constexpr quint32 maxLockWaitMs = 60000;

// Fatal error codes (the first byte after the type) that this server sends.
constexpr quint8 fatalUnidentified = 0;
constexpr quint8 fatalBadHeader = 1;
constexpr quint8 fatalNoSession = 2;
constexpr quint8 fatalBadInitialization = 3;
// Error codes.
constexpr quint8 errorUnknownType = 1;
constexpr quint8 errorUnknownControl = 2;

constexpr quint32 serverVersion = 0x0100; // 1.0
constexpr quint32 serverVendor = 0x4b53;  // "KS"
constexpr qint64 prologueAndFields = 16;
// The largest message taken from a client, as told in AsyncMaxMsgSizeResponse.
constexpr quint64 largestMessage = 64 * 1024;

quint64 bigEndian(const char *bytes, int count)
{
    quint64 value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[i]);
    return value;
}

void putBigEndian(QByteArray &out, quint64 value, int count)
{
    for (int i = count - 1; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
}

QByteArray packet(quint8 kind, quint8 code, quint32 param, const QByteArray &body = {})
{
    QByteArray out("HS");
    out.reserve(int(prologueAndFields) + body.size());
    out += static_cast<char>(kind);
    out += static_cast<char>(code);
    putBigEndian(out, param, 4);
    putBigEndian(out, quint64(body.size()), 8);
    out += body;
    return out;
}

} // namespace

// One TCP connection, before and after it has become a session's channel.
struct HislipServer::Link
{
    enum class Role { Unknown, Sync, Async };

    QPointer<QTcpSocket> socket;
    Role role = Role::Unknown;
    QByteArray in;  // received, not yet handled
    int at = 0;     // where the next packet starts in `in`
    std::weak_ptr<Session> session;
    bool scheduled = false; // a turn is already queued
    bool closing = false;   // refused: nothing more is read or answered
    bool shutOut = false;   // a command waits for another session's lock to go
};

struct HislipServer::Session
{
    quint16 id = 0;
    bool generator = false;
    std::weak_ptr<Link> sync;
    std::weak_ptr<Link> async;
    QByteArray program;      // Data received, waiting for DataEnd
    quint64 clientMax = ~quint64(0); // largest message the client takes
    bool clearing = false;   // between AsyncDeviceClear and DeviceClearComplete
    int repliesHeld = 0;     // replies waiting for a sweep's end: MAV
    enum class Lock { None, Exclusive, Shared };
    Lock lock = Lock::None;
    QByteArray sharedName;   // of the shared lock held or asked for
    // A lock request waiting for its time-out; the asynchronous channel's next
    // messages wait behind it.
    bool lockWaiting = false;
    bool wantExclusive = false;
    QTimer *lockTimer = nullptr;
};

HislipServer::HislipServer(kestrame::sim::SimulatedBus &bus, bool withGenerator, QObject *parent)
    : QObject(parent), bus(bus), withGenerator(withGenerator)
{
    connect(&server, &QTcpServer::newConnection, this, &HislipServer::accept);
    analyserListener = bus.analyser.listen([this] { serviceRequested(false); });
    generatorListener = bus.generator.listen([this] { serviceRequested(true); });
}

HislipServer::~HislipServer()
{
    bus.analyser.unlisten(analyserListener);
    bus.generator.unlisten(generatorListener);
}

bool HislipServer::listen(const QHostAddress &address, quint16 port)
{
    return server.listen(address, port);
}

QString HislipServer::endpoint() const
{
    return endpointText(server.serverAddress(), server.serverPort());
}

void HislipServer::accept()
{
    while (QTcpSocket *socket = server.nextPendingConnection()) {
        auto link = std::make_shared<Link>();
        link->socket = socket;
        limitReading(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, link] { pump(link); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, link] { pump(link); });
        connect(socket, &QTcpSocket::disconnected, this, [this, link] { drop(link); });
    }
}

void HislipServer::drop(const std::shared_ptr<Link> &link)
{
    // A session ends with either of its connections, and its lock with it.
    if (auto session = link->session.lock()) {
        sessions.remove(session->id);
        if (session->lockTimer)
            session->lockTimer->deleteLater();
        session->lockTimer = nullptr;
        session->lockWaiting = false;
        if (session->lock != Session::Lock::None) {
            session->lock = Session::Lock::None;
            locksChanged();
        }
        for (const auto &weak : {session->sync, session->async})
            if (auto other = weak.lock(); other && other != link && other->socket) {
                other->closing = true;
                other->socket->disconnectFromHost();
            }
    }
    link->session.reset();
    if (link->socket) {
        link->socket->disconnect(this);
        link->socket->deleteLater();
        link->socket = nullptr;
    }
}

// Sends the fatal error and ends the connection; what else the client sent is ignored.
void HislipServer::refuse(Link &link, quint8 code, const QByteArray &why)
{
    link.closing = true;
    link.socket->write(packet(Kind::FatalError, code, 0, why));
    link.socket->disconnectFromHost();
}

void HislipServer::pump(const std::shared_ptr<Link> &link)
{
    QTcpSocket *socket = link->socket;
    if (!socket || link->closing)
        return;
    QElapsedTimer turn;
    turn.start();
    while (caughtUp(socket) && !link->shutOut) {
        if (const auto session = link->session.lock(); session && link->role == Link::Role::Async && session->lockWaiting)
            return; // behind a lock request that waits
        if (turn.hasExpired(turnMs)) {
            // Let the other clients have their turn; come back to this one.
            if (!link->scheduled) {
                link->scheduled = true;
                QTimer::singleShot(0, this, [this, link] {
                    link->scheduled = false;
                    pump(link);
                });
            }
            return;
        }
        const qint64 have = link->in.size() - link->at;
        const char *head = link->in.constData() + link->at;
        quint64 bodySize = 0;
        if (have >= prologueAndFields) {
            if (head[0] != 'H' || head[1] != 'S') {
                refuse(*link, fatalBadHeader, "not a HiSLIP message");
                return;
            }
            bodySize = bigEndian(head + 8, 8);
            if (bodySize > largestMessage) {
                refuse(*link, fatalUnidentified, "message larger than announced");
                return;
            }
        }
        if (have < prologueAndFields || quint64(have) < prologueAndFields + bodySize) {
            // Need more: keep only the unhandled tail, then read the next piece.
            link->in.remove(0, link->at);
            link->at = 0;
            const QByteArray more = socket->read(readChunk);
            if (more.isEmpty())
                return;
            link->in += more;
            continue;
        }
        // The control code matters to the asynchronous requests only: on the synchronous
        // channel what a client puts there (RMT delivered, a feature request) changes
        // nothing in synchronized mode.
        const quint8 kind = quint8(head[2]);
        const quint8 control = quint8(head[3]);
        const quint32 param = quint32(bigEndian(head + 4, 4));
        // Commands of a session that another's lock shuts out wait where they are.
        if (link->role == Link::Role::Sync && (kind == Kind::Data || kind == Kind::DataEnd || kind == Kind::Trigger))
            if (const auto session = link->session.lock(); session && shutOut(*session)) {
                link->shutOut = true;
                return;
            }
        const QByteArray body(head + prologueAndFields, int(bodySize));
        link->at += int(prologueAndFields + bodySize);
        if (!handle(link, kind, control, param, body))
            return;
    }
    // Paused: bytesWritten brings the link back once the client has read enough.
}

bool HislipServer::handle(const std::shared_ptr<Link> &link, quint8 kind, quint8 control, quint32 param, const QByteArray &body)
{
    QTcpSocket *socket = link->socket;
    if (link->role == Link::Role::Unknown) {
        if (kind == Kind::Initialize)
            return initialize(link, param, body);
        if (kind == Kind::AsyncInitialize)
            return initializeAsync(link, param);
        refuse(*link, fatalBadInitialization, "expected Initialize or AsyncInitialize");
        return false;
    }
    const std::shared_ptr<Session> session = link->session.lock();
    if (!session) {
        refuse(*link, fatalNoSession, "the session has ended");
        return false;
    }
    if (link->role == Link::Role::Sync) {
        switch (kind) {
        case Kind::Data:
        case Kind::DataEnd:
            if (!session->async.lock()) {
                refuse(*link, fatalNoSession, "no asynchronous channel yet");
                return false;
            }
            if (session->clearing)
                return true; // the clear in progress discards it
            session->program += body;
            if (quint64(session->program.size()) > largestMessage) {
                refuse(*link, fatalUnidentified, "command too long");
                return false;
            }
            if (kind == Kind::DataEnd) {
                const QByteArray program = session->program;
                session->program.clear();
                execute(*session, param, program);
            }
            return true;
        case Kind::Trigger:
            return true; // nothing to trigger
        case Kind::DeviceClearComplete:
            session->program.clear();
            session->clearing = false;
            // Overlapped mode is not offered: the acknowledged features are none.
            socket->write(packet(Kind::DeviceClearAcknowledge, 0, 0));
            return true;
        default:
            break;
        }
    } else {
        switch (kind) {
        case Kind::AsyncMaxMsgSize:
            if (body.size() >= 8)
                session->clientMax = bigEndian(body.constData(), 8);
            {
                QByteArray size;
                putBigEndian(size, largestMessage, 8);
                socket->write(packet(Kind::AsyncMaxMsgSizeResponse, 0, 0, size));
            }
            return true;
        case Kind::AsyncDeviceClear:
            session->clearing = true;
            session->program.clear();
            socket->write(packet(Kind::AsyncDeviceClearAcknowledge, 0, 0));
            return true;
        case Kind::AsyncStatusQuery: {
            // A serial poll: MAV when a reply of this session still waits in the server.
            kestrame::sim::ScpiInstrument &instrument =
                session->generator ? static_cast<kestrame::sim::ScpiInstrument &>(bus.generator) : bus.analyser;
            bus.advance();
            instrument.setMessageAvailable(session->repliesHeld > 0);
            socket->write(packet(Kind::AsyncStatusResponse, quint8(instrument.serialPoll()), 0));
            return true;
        }
        case Kind::AsyncLock:
            lock(*session, control, param, body);
            return true;
        case Kind::AsyncLockInfo: {
            bool exclusive = false;
            quint32 holders = 0;
            for (const auto &other : qAsConst(sessions))
                if (other->generator == session->generator && other->lock != Session::Lock::None) {
                    exclusive = exclusive || other->lock == Session::Lock::Exclusive;
                    ++holders;
                }
            socket->write(packet(Kind::AsyncLockInfoResponse, exclusive ? 1 : 0, holders));
            return true;
        }
        case Kind::AsyncRemoteLocalControl:
            // Remote and local make no difference to a simulated front panel.
            if (control > lastRemoteLocalRequest)
                socket->write(packet(Kind::Error, errorUnknownControl, 0, "unknown remote/local request"));
            else
                socket->write(packet(Kind::AsyncRemoteLocalResponse, 0, 0));
            return true;
        default:
            break;
        }
    }
    socket->write(packet(Kind::Error, errorUnknownType, 0, "message type not supported"));
    return true;
}

bool HislipServer::initialize(const std::shared_ptr<Link> &link, quint32, const QByteArray &body)
{
    QTcpSocket *socket = link->socket;
    const QByteArray device = body.trimmed().toLower();
    const bool generator = device == "hislip1" && withGenerator;
    if (!generator && device != "hislip0") {
        refuse(*link, fatalBadInitialization, "no device " + device);
        return false;
    }
    if (!generator) {
        // Settings are read at each session, as the driver library reads them at each ibdev.
        bus.analyser.apply(kestrame::sim::Settings::fromEnvironment());
        switch (bus.analyser.takeFault(true)) {
        case kestrame::sim::Failure::Ibdev:
            link->closing = true;
            socket->disconnectFromHost();
            return false;
        case kestrame::sim::Failure::Locked:
            refuse(*link, fatalUnidentified, "the device is locked by another client");
            return false;
        default:
            break;
        }
    }
    auto session = std::make_shared<Session>();
    do
        ++lastSessionId;
    while (lastSessionId == 0 || sessions.contains(lastSessionId));
    session->id = lastSessionId;
    session->generator = generator;
    session->sync = link;
    sessions.insert(session->id, session);
    link->role = Link::Role::Sync;
    link->session = session;
    // Control code 0: synchronized mode preferred.
    socket->write(packet(Kind::InitializeResponse, 0, serverVersion << 16 | session->id));
    return true;
}

bool HislipServer::initializeAsync(const std::shared_ptr<Link> &link, quint32 param)
{
    QTcpSocket *socket = link->socket;
    const std::shared_ptr<Session> session = sessions.value(quint16(param & 0xffff));
    if (!session || session->async.lock() || !session->sync.lock()) {
        refuse(*link, fatalBadInitialization, "no such session");
        return false;
    }
    session->async = link;
    link->role = Link::Role::Async;
    link->session = session;
    socket->write(packet(Kind::AsyncInitializeResponse, 0, serverVendor));
    return true;
}

void HislipServer::execute(Session &session, quint32 id, const QByteArray &program)
{
    const std::shared_ptr<Link> sync = session.sync.lock();
    if (!sync || !sync->socket)
        return;
    kestrame::sim::ScpiInstrument &instrument =
        session.generator ? static_cast<kestrame::sim::ScpiInstrument &>(bus.generator) : bus.analyser;
    // One message may hold several lines; each reply goes back in the order asked.
    QByteArray replies;
    int start = 0;
    while (start < program.size()) {
        int end = program.indexOf('\n', start);
        if (end < 0)
            end = program.size();
        instrument.setMessageAvailable(session.repliesHeld > 0 || !replies.isEmpty());
        const std::optional<std::string> reply = bus.execute(instrument, program.mid(start, end - start).toStdString());
        start = end + 1;
        if (!reply)
            continue;
        if (session.generator) {
            replies += QByteArray::fromStdString(*reply + "\n");
            continue;
        }
        const kestrame::sim::Failure fault = bus.analyser.takeFault(false);
        if (fault != kestrame::sim::Failure::Timeout) // a timed-out analyser never answers
            replies += QByteArray::fromStdString(bus.analyser.frame(*reply, fault));
    }
    if (replies.isEmpty())
        return;
    // In pieces no larger than the client takes; the last one carries END.
    const quint64 room = session.clientMax > quint64(prologueAndFields) ? session.clientMax - prologueAndFields : 1;
    const int piece = int(qMin<quint64>(room, quint64(replies.size())));
    QByteArray message;
    for (int at = 0; at < replies.size(); at += piece) {
        const bool last = at + piece >= replies.size();
        message += packet(last ? Kind::DataEnd : Kind::Data, 0, id, replies.mid(at, piece));
    }
    // A reply that waits for a sweep goes out when the sweep is over.
    QTcpSocket *socket = sync->socket;
    if (const int due = busyMs(instrument)) {
        ++session.repliesHeld;
        const std::weak_ptr<Session> held = sessions.value(session.id);
        QTimer::singleShot(due, socket, [socket, message, held] {
            if (const auto s = held.lock())
                --s->repliesHeld;
            sendTo(socket, message);
        });
    } else {
        sendTo(socket, message);
    }
}

bool HislipServer::grantable(const Session &session, bool exclusive, const QByteArray &name) const
{
    // An exclusive lock goes to a session when no other holds a lock; a shared one when
    // no other holds the exclusive lock and every other shared holder named the same lock.
    for (const auto &other : qAsConst(sessions)) {
        if (other.get() == &session || other->generator != session.generator || other->lock == Session::Lock::None)
            continue;
        if (exclusive || other->lock == Session::Lock::Exclusive || other->sharedName != name)
            return false;
    }
    return true;
}

bool HislipServer::shutOut(const Session &session) const
{
    // The holders of a shared lock share the device; everyone else waits while any
    // other session holds a lock.
    for (const auto &other : qAsConst(sessions)) {
        if (other.get() == &session || other->generator != session.generator || other->lock == Session::Lock::None)
            continue;
        if (other->lock == Session::Lock::Exclusive || session.lock != Session::Lock::Shared)
            return true;
    }
    return false;
}

void HislipServer::lock(Session &session, quint8 control, quint32 param, const QByteArray &name)
{
    const std::shared_ptr<Link> async = session.async.lock();
    if (!async || !async->socket)
        return;
    if (control == lockRelease) {
        // The parameter is the last message id the client sent; in synchronized mode
        // everything before the release has been carried out already.
        const Session::Lock held = session.lock;
        session.lock = Session::Lock::None;
        async->socket->write(packet(Kind::AsyncLockResponse,
                                    held == Session::Lock::Exclusive ? lockGranted
                                    : held == Session::Lock::Shared  ? lockSharedReleased
                                                                     : lockError,
                                    0));
        if (held != Session::Lock::None)
            locksChanged();
        return;
    }
    const bool exclusive = name.isEmpty();
    if (session.lock == (exclusive ? Session::Lock::Exclusive : Session::Lock::Shared)) {
        async->socket->write(packet(Kind::AsyncLockResponse, lockError, 0));
        return;
    }
    session.wantExclusive = exclusive;
    session.sharedName = name;
    if (grantable(session, exclusive, name)) {
        session.lock = exclusive ? Session::Lock::Exclusive : Session::Lock::Shared;
        async->socket->write(packet(Kind::AsyncLockResponse, lockGranted, 0));
        locksChanged(); // a shared lock may let held commands of its sharers go on
        return;
    }
    if (param == 0) {
        async->socket->write(packet(Kind::AsyncLockResponse, lockFailed, 0));
        return;
    }
    // Waits for the lock's time-out; the channel's next messages wait behind it.
    session.lockWaiting = true;
    if (!session.lockTimer) {
        session.lockTimer = new QTimer(async->socket);
        session.lockTimer->setSingleShot(true);
        const std::weak_ptr<Session> weak = sessions.value(session.id);
        connect(session.lockTimer, &QTimer::timeout, this, [this, weak] {
            if (const auto s = weak.lock(); s && s->lockWaiting)
                answerLockWait(*s, false);
        });
    }
    session.lockTimer->start(int(std::min(param, maxLockWaitMs)));
}

void HislipServer::answerLockWait(Session &session, bool granted)
{
    session.lockWaiting = false;
    if (session.lockTimer)
        session.lockTimer->stop();
    if (granted)
        session.lock = session.wantExclusive ? Session::Lock::Exclusive : Session::Lock::Shared;
    const std::shared_ptr<Link> async = session.async.lock();
    if (!async || !async->socket)
        return;
    async->socket->write(packet(Kind::AsyncLockResponse, granted ? lockGranted : lockFailed, 0));
    QTimer::singleShot(0, this, [this, async] { pump(async); });
}

void HislipServer::locksChanged()
{
    // Waiting requests in the order of their sessions, then the commands held back.
    QList<std::shared_ptr<Session>> all = sessions.values();
    std::sort(all.begin(), all.end(), [](const auto &a, const auto &b) { return a->id < b->id; });
    for (const auto &session : qAsConst(all))
        if (session->lockWaiting && grantable(*session, session->wantExclusive, session->sharedName)) {
            answerLockWait(*session, true);
        }
    for (const auto &session : qAsConst(all))
        if (const auto sync = session->sync.lock(); sync && sync->shutOut && !shutOut(*session)) {
            sync->shutOut = false;
            QTimer::singleShot(0, this, [this, sync] { pump(sync); });
        }
}

void HislipServer::serviceRequested(bool generator)
{
    // AsyncServiceRequest, the status byte as its control code, on the asynchronous
    // channel of every session with that instrument.
    const kestrame::sim::ScpiInstrument &instrument =
        generator ? static_cast<const kestrame::sim::ScpiInstrument &>(bus.generator) : bus.analyser;
    const quint8 status = quint8(instrument.statusByte());
    for (const auto &session : qAsConst(sessions))
        if (session->generator == generator)
            if (const auto async = session->async.lock(); async && async->socket && !async->closing)
                sendTo(async->socket, packet(Kind::AsyncServiceRequest, status, 0));
}
