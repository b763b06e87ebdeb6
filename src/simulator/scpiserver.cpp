#include "simulator/scpiserver.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>

#include "simulator/fairness.h"

namespace {

// A client that sends this much without a line end is not talking SCPI.
constexpr int maxLineLength = 64 * 1024;

} // namespace

struct ScpiServer::Client
{
    QTcpSocket *socket = nullptr;
    QByteArray input;
    int lineStart = 0; // where the next line begins in input
    int scanned = 0;   // input before this holds no line feed after lineStart
    bool again = false; // a turn to go on is queued
    bool held = false;  // waits for the instrument's sweep to end (a timer goes on)
};

ScpiServer::ScpiServer(kestrame::sim::SimulatedBus &bus, Role role, QObject *parent)
    : QObject(parent), bus(bus), role(role)
{
    connect(&server, &QTcpServer::newConnection, this, &ScpiServer::accept);
}

bool ScpiServer::listen(const QHostAddress &address, quint16 port)
{
    return server.listen(address, port);
}

QString endpointText(const QHostAddress &address, quint16 port)
{
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                                                                             : address.toString();
    return host + QLatin1Char(':') + QString::number(port);
}

QString ScpiServer::endpoint() const
{
    return endpointText(server.serverAddress(), server.serverPort());
}

void ScpiServer::accept()
{
    while (QTcpSocket *socket = server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (role == Role::Analyser) {
            // Settings are read at each connection, as the driver library reads them at each ibdev.
            bus.analyser.apply(kestrame::sim::Settings::fromEnvironment());
            if (bus.analyser.takeFault(true) == kestrame::sim::Failure::Ibdev) {
                socket->disconnectFromHost();
                continue;
            }
        }
        auto client = std::make_shared<Client>();
        client->socket = socket;
        limitReading(socket);
        connect(socket, &QTcpSocket::readyRead, socket, [this, client] { serve(client); });
        connect(socket, &QTcpSocket::bytesWritten, socket, [this, client] {
            if (caughtUp(client->socket))
                serve(client);
        });
    }
}

void ScpiServer::serve(const std::shared_ptr<Client> &client)
{
    // A client whose next turn is queued waits for it, however much it sends meanwhile.
    if (client->held || client->again)
        return;
    QTcpSocket *socket = client->socket;
    kestrame::sim::ScpiInstrument &instrument =
        role == Role::Analyser ? static_cast<kestrame::sim::ScpiInstrument &>(bus.analyser) : bus.generator;
    QByteArray &input = client->input;
    QElapsedTimer turn;
    turn.start();
    int served = 0;
    while (caughtUp(socket)) {
        if (served >= turnCommands || turn.hasExpired(turnMs)) {
            // Let the other clients have their turn; this one goes on right after.
            if (!client->again) {
                client->again = true;
                QTimer::singleShot(0, socket, [this, client] {
                    client->again = false;
                    serve(client);
                });
            }
            return;
        }
        const int end = input.indexOf('\n', client->scanned);
        if (end < 0) {
            // Lines are taken by position; the buffer is cut once, when it is used up.
            input.remove(0, client->lineStart);
            client->lineStart = 0;
            client->scanned = input.size();
            if (input.size() > maxLineLength) {
                input.clear();
                socket->abort();
                return;
            }
            if (socket->bytesAvailable() == 0)
                return;
            input += socket->read(readChunk);
            continue;
        }
        // A busy instrument (a sweep that *OPC? or TS waits for) takes the next line
        // only once the sweep is over.
        if (const int wait = busyMs(instrument)) {
            client->held = true;
            QTimer::singleShot(wait, socket, [this, client] {
                client->held = false;
                serve(client);
            });
            return;
        }
        const std::string line(input.constData() + client->lineStart, static_cast<std::size_t>(end - client->lineStart));
        client->lineStart = client->scanned = end + 1;
        ++served;
        // Replies go straight into the socket: none waits in the instrument (no MAV).
        instrument.setMessageAvailable(false);
        const std::optional<std::string> reply = bus.execute(instrument, line);
        if (!reply)
            continue;
        QByteArray bytes;
        if (role == Role::Generator) {
            bytes = QByteArray::fromStdString(*reply + "\n");
        } else {
            // A timed-out analyser never answers.
            const kestrame::sim::Failure fault = bus.analyser.takeFault(false);
            if (fault != kestrame::sim::Failure::Timeout)
                bytes = QByteArray::fromStdString(bus.analyser.frame(*reply, fault));
        }
        if (const int due = busyMs(instrument); due > 0 && !bytes.isEmpty()) {
            // The reply goes out when the sweep ends; the lines after it wait for that too.
            client->held = true;
            QTimer::singleShot(due, socket, [this, client, bytes] {
                sendTo(client->socket, bytes);
                client->held = false;
                serve(client);
            });
            return;
        }
        sendTo(socket, bytes);
    }
}
