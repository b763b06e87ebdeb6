#ifndef KESTRAME_HISLIPSERVER_H
#define KESTRAME_HISLIPSERVER_H

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

#include <memory>

#include "simulator/simulatedbus.h"

class QTcpSocket;

// The simulated instruments as HiSLIP 1.0 servers (IVI-6.1) on one port: the analyser
// is sub-address hislip0, the generator hislip1 when it is served. Synchronized mode
// only. Each session is a pair of connections, the synchronous one for commands and
// replies and the asynchronous one for the device clear, the size negotiation, the
// status byte, service requests and locks. While a session holds a lock, the commands
// of the sessions it shuts out wait until it lets the lock go.
// A client that leaves its replies unread is no longer read from until it catches up,
// and a busy client yields often, so every other client stays answered.
class HislipServer : public QObject
{
    Q_OBJECT

public:
    HislipServer(kestrame::sim::SimulatedBus &bus, bool withGenerator, QObject *parent = nullptr);
    ~HislipServer() override;

    bool listen(const QHostAddress &address, quint16 port);
    QString errorString() const { return server.errorString(); }
    // "address:port" of the bound socket, IPv6 addresses in brackets.
    QString endpoint() const;

private:
    struct Link;
    struct Session;

    void accept();
    // Handles what the link has received, until it must wait for bytes, for its
    // client to read its replies, or for its turn.
    void pump(const std::shared_ptr<Link> &link);
    // False when the link was closed while handling the packet.
    bool handle(const std::shared_ptr<Link> &link, quint8 kind, quint8 control, quint32 param, const QByteArray &body);
    bool initialize(const std::shared_ptr<Link> &link, quint32 param, const QByteArray &body);
    bool initializeAsync(const std::shared_ptr<Link> &link, quint32 param);
    void execute(Session &session, quint32 id, const QByteArray &program);
    void refuse(Link &link, quint8 code, const QByteArray &why);
    void drop(const std::shared_ptr<Link> &link);
    // AsyncLock: grants, refuses or queues the request; releases.
    void lock(Session &session, quint8 control, quint32 param, const QByteArray &name);
    // Whether a lock of that kind may be given to the session now.
    bool grantable(const Session &session, bool exclusive, const QByteArray &name) const;
    // Whether another session's lock keeps this one's commands waiting.
    bool shutOut(const Session &session) const;
    // After a lock was let go: queued requests are tried again, held commands go on.
    void locksChanged();
    void answerLockWait(Session &session, bool granted);
    void serviceRequested(bool generator);

    kestrame::sim::SimulatedBus &bus;
    bool withGenerator;
    QTcpServer server;
    QHash<quint16, std::shared_ptr<Session>> sessions;
    quint16 lastSessionId = 0;
    int analyserListener = 0;
    int generatorListener = 0;
};

#endif
