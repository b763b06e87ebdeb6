#include "simulator/scpiserver.h"

#include <QTcpSocket>
#include <QTimer>

#include <chrono>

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
        auto client = std::make_shared<Client>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, client] { serve(socket, *client); });
    }
}

void ScpiServer::serve(QTcpSocket *socket, Client &client)
{
    client.pending += socket->readAll();
    if (client.resumeArmed)
        return; // a held reply or a busy instrument: the timer carries on
    kestrame::sim::ScpiInstrument &instrument =
        role == Role::Analyser ? static_cast<kestrame::sim::ScpiInstrument &>(bus.analyser) : bus.generator;
    for (int end; (end = client.pending.indexOf('\n')) >= 0;) {
        // A busy instrument takes the next command, and sends the reply it owes, only
        // once its sweep is over.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(instrument.busyUntil() - kestrame::sim::Clock::now());
        if (wait.count() > 0) {
            if (!client.resumeArmed) {
                client.resumeArmed = true;
                QTimer::singleShot(int(wait.count()), socket, [this, socket, &client] {
                    client.resumeArmed = false;
                    serve(socket, client);
                });
            }
            return;
        }
        const std::string line = client.pending.left(end).toStdString();
        client.pending.remove(0, end + 1);
        const std::optional<std::string> reply = bus.execute(instrument, line);
        if (!reply)
            continue;
        QByteArray bytes;
        if (role == Role::Generator)
            bytes = QByteArray::fromStdString(*reply + "\n");
        else if (bus.analyser.settings().failure != kestrame::sim::Failure::Timeout)
            bytes = QByteArray::fromStdString(bus.analyser.frame(*reply)); // a timed-out analyser never answers
        const auto due = std::chrono::ceil<std::chrono::milliseconds>(instrument.busyUntil() - kestrame::sim::Clock::now());
        if (due.count() > 0 && !bytes.isEmpty()) {
            // The reply goes out when the sweep ends; the lines after it wait for that too.
            client.resumeArmed = true;
            QTimer::singleShot(int(due.count()), socket, [this, socket, &client, bytes] {
                socket->write(bytes);
                client.resumeArmed = false;
                serve(socket, client);
            });
            return;
        }
        socket->write(bytes);
    }
    if (client.pending.size() > maxLineLength) {
        client.pending.clear();
        socket->abort();
    }
}
