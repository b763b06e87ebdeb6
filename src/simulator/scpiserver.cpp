#include "simulator/scpiserver.h"

#include <QTcpSocket>

#include <memory>

namespace {

// A client that sends this much without a line end is not talking SCPI.
constexpr int maxLineLength = 64 * 1024;

} // namespace

ScpiServer::ScpiServer(kestrame::sim::SimulatedBus &bus, Role role, QObject *parent)
    : QObject(parent), bus(bus), role(role)
{
    connect(&server, &QTcpServer::newConnection, this, &ScpiServer::accept);
}

bool ScpiServer::listen(const QHostAddress &address, quint16 port)
{
    return server.listen(address, port);
}

QString ScpiServer::endpoint() const
{
    const QHostAddress address = server.serverAddress();
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                                                                             : address.toString();
    return host + QLatin1Char(':') + QString::number(server.serverPort());
}

void ScpiServer::accept()
{
    while (QTcpSocket *socket = server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (role == Role::Analyser) {
            // Settings are read at each connection, as the driver library reads them at each ibdev.
            bus.analyser.apply(kestrame::sim::Settings::fromEnvironment());
            if (bus.analyser.settings().failure == kestrame::sim::Failure::Ibdev) {
                socket->disconnectFromHost();
                continue;
            }
        }
        auto pending = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, pending] { serve(socket, *pending); });
    }
}

void ScpiServer::serve(QTcpSocket *socket, QByteArray &pending)
{
    pending += socket->readAll();
    for (int end; (end = pending.indexOf('\n')) >= 0;) {
        const std::string line = pending.left(end).toStdString();
        pending.remove(0, end + 1);
        kestrame::sim::ScpiInstrument &instrument =
            role == Role::Analyser ? static_cast<kestrame::sim::ScpiInstrument &>(bus.analyser) : bus.generator;
        const std::optional<std::string> reply = instrument.execute(line);
        if (!reply)
            continue;
        if (role == Role::Generator) {
            socket->write(QByteArray::fromStdString(*reply + "\n"));
        } else if (bus.analyser.settings().failure != kestrame::sim::Failure::Timeout) {
            // A timed-out analyser never answers.
            socket->write(QByteArray::fromStdString(bus.analyser.frame(*reply)));
        }
    }
    if (pending.size() > maxLineLength) {
        pending.clear();
        socket->abort();
    }
}
