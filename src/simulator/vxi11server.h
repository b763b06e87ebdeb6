#ifndef KESTRAME_VXI11SERVER_H
#define KESTRAME_VXI11SERVER_H

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

#include <deque>
#include <map>
#include <memory>
#include <string>

#include "simulator/simulatedbus.h"

class QTcpSocket;

// The simulated instruments as a VXI-11 server: a portmapper (version 2, over TCP) that
// tells the core channel's port, and the core channel with the analyser as inst0 and,
// when served, the generator as inst1. Written apart from the tool's client, from the
// same public protocol texts, so that neither can hide a misreading in the other.
class Vxi11Server : public QObject
{
    Q_OBJECT

public:
    Vxi11Server(kestrame::sim::SimulatedBus &bus, bool withGenerator, QObject *parent = nullptr);
    ~Vxi11Server() override;

    // Listens for the portmapper on `port` and for the core channel on a free port.
    bool listen(const QHostAddress &address, quint16 port);
    QString errorString() const { return error; }
    // The portmapper's "address:port".
    QString endpoint() const;

private:
    struct Link
    {
        bool analyser = true;
        QTcpSocket *owner = nullptr;
        std::string command;             // written, not yet carried out
        std::deque<std::string> replies; // as they go on the wire
        std::size_t replyRead = 0;       // of the first reply
    };
    struct Connection;

    void accept(QTcpServer *from, bool portmapper);
    void serve(const std::shared_ptr<Connection> &connection);
    // Answers one call, at once or, for a read that waits for its time-out, later.
    void answer(const std::shared_ptr<Connection> &connection, const QByteArray &record);
    QByteArray portmapperCall(quint32 procedure, QDataStream &arguments, quint32 *status);
    QByteArray coreCall(Connection &connection, quint32 procedure, QDataStream &arguments, quint32 *status,
                        int *waitMs);
    void carryOut(Link &link, bool end);
    void dropLinksOf(QTcpSocket *owner);

    kestrame::sim::SimulatedBus &bus;
    bool withGenerator;
    QTcpServer portmapper;
    QTcpServer core;
    QString error;
    std::map<quint32, Link> links;
    quint32 nextLink = 1;
};

#endif
