#ifndef KESTRAME_SCPISERVER_H
#define KESTRAME_SCPISERVER_H

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

#include <memory>

#include "simulator/simulatedbus.h"

class QTcpSocket;

// One simulated instrument as a raw SCPI socket instrument: LF-ended command lines in
// (CR LF too), LF-ended replies out. Any number of clients, each with its own partial
// line; they share the instrument, as clients of a real one do. A client that sends
// and does not read its replies is no longer read from until it catches up, and no
// client holds the others up for more than a few milliseconds at a time.
class ScpiServer : public QObject
{
    Q_OBJECT

public:
    enum class Role { Analyser, Generator };

    ScpiServer(kestrame::sim::SimulatedBus &bus, Role role, QObject *parent = nullptr);

    bool listen(const QHostAddress &address, quint16 port);
    QString errorString() const { return server.errorString(); }
    // "address:port" of the bound socket, IPv6 addresses in brackets.
    QString endpoint() const;

private:
    struct Client;
    void accept();
    void serve(const std::shared_ptr<Client> &client);

    kestrame::sim::SimulatedBus &bus;
    Role role;
    QTcpServer server;
};

// "address:port", IPv6 addresses in brackets.
QString endpointText(const QHostAddress &address, quint16 port);

#endif
