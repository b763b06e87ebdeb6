#ifndef KESTRAME_VXI11SERVER_H
#define KESTRAME_VXI11SERVER_H

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QUdpSocket>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "simulator/simulatedbus.h"

class QDataStream;
class QTcpSocket;

// The simulated instruments as a VXI-11 server: a portmapper (version 2, over TCP and UDP
// on one port number) that tells the channels' ports, the core channel with the analyser
// as inst0 and, when served, the generator as inst1, the abort channel, and interrupt
// channels back to the clients that ask for service requests. Locks are enforced: a call
// that waits for a lock, or a read that waits for its reply, holds back only the calls
// behind it on its own connection. Written apart from the tool's client, from the same
// public protocol texts, so that neither can hide a misreading in the other.
class Vxi11Server : public QObject
{
    Q_OBJECT

public:
    Vxi11Server(kestrame::sim::SimulatedBus &bus, bool withGenerator, QObject *parent = nullptr);
    ~Vxi11Server() override;

    // Listens for the portmapper on `port` (TCP and UDP), and for the core and abort
    // channels on free ports.
    bool listen(const QHostAddress &address, quint16 port);
    QString errorString() const { return error; }
    // The portmapper's "address:port".
    QString endpoint() const;

private:
    enum class Channel { Portmapper, Core, Abort };
    // Why a call is answered: as it arrives, again after a lock was let go or an
    // interrupt channel was set up, at the end of its wait, or ended by device_abort.
    enum class Turn { Fresh, Again, Expired, Aborted };
    struct Connection;
    struct Link
    {
        bool analyser = true;
        std::weak_ptr<Connection> owner;
        std::string command;             // written, not yet carried out
        std::deque<std::string> replies; // as they go on the wire
        std::size_t replyRead = 0;       // of the first reply
        bool withheld = false;           // the injected time-out swallowed a reply
        bool srqEnabled = false;
        QByteArray srqHandle;
    };
    struct Result;

    bool listenPortmapper(const QHostAddress &address, quint16 port);
    void accept(QTcpServer *from, Channel channel);
    void serve(const std::shared_ptr<Connection> &connection);
    // Answers one call now, or holds it on its connection until `turn` comes again.
    void answer(const std::shared_ptr<Connection> &connection, const QByteArray &record, Turn turn);
    // Answers the call its connection holds, then goes on with the calls behind it.
    void resume(const std::shared_ptr<Connection> &connection, Turn turn);
    void answerDatagrams();
    // The reply to a call (the record's bytes without the record mark), or nothing.
    QByteArray reply(Connection *connection, Channel channel, const QByteArray &record, Turn turn, int *holdMs);
    QByteArray portmapperCall(quint32 procedure, QDataStream &arguments, quint32 *status);
    QByteArray coreCall(Connection &connection, quint32 procedure, QDataStream &arguments, quint32 *status, Turn turn,
                        int *holdMs);
    QByteArray abortCall(quint32 procedure, QDataStream &arguments, quint32 *status);
    void carryOut(Link &link, bool end);
    kestrame::sim::ScpiInstrument &instrumentOf(const Link &link);
    // The link that holds the lock of that device, 0 when none does.
    quint32 &lockOf(bool analyser) { return analyser ? analyserLock : generatorLock; }
    void release(quint32 link);
    void retryLockWaiters();
    void dropLinksOf(Connection *owner);
    void serviceRequested(bool analyser);

    kestrame::sim::SimulatedBus &bus;
    bool withGenerator;
    QTcpServer portmapper;
    QUdpSocket portmapperUdp;
    QTcpServer core;
    QTcpServer abortChannel;
    QString error;
    std::map<quint32, Link> links;
    quint32 nextLink = 1;
    quint32 analyserLock = 0;
    quint32 generatorLock = 0;
    std::vector<std::weak_ptr<Connection>> connections;
    int analyserListener = 0;
    int generatorListener = 0;
};

#endif
