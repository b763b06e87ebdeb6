#ifndef KESTRAME_FUZZ_PEER_H
#define KESTRAME_FUZZ_PEER_H

// What the instrument targets share: the input as what a hostile instrument sends,
// grown to a flood, and a peer on 127.0.0.1 (a port the system picks) that sends it
// from a thread of its own while the client under test waits, then hangs up.

#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

namespace fuzzpeer {

// Inputs may grow to floods: the first byte says how often the rest is sent in a row
// (up to a megabyte in all), so that a short input reaches what a flood does.
inline QByteArray flood(const uint8_t *data, size_t size)
{
    if (size == 0)
        return QByteArray();
    const QByteArray piece(reinterpret_cast<const char *>(data + 1), int(size - 1));
    const int repeats = data[0] < 0xf0 ? 1 : 1 << (data[0] - 0xf0); // 1 .. 32768
    QByteArray bytes;
    if (piece.isEmpty())
        return bytes;
    for (int i = 0; i < repeats && bytes.size() < (1 << 20); ++i)
        bytes += piece;
    return bytes.left(1 << 20);
}

inline void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "oracle: %s\n", what);
        std::abort();
    }
}

inline bool writeAll(QTcpSocket &socket, const QByteArray &bytes, const std::atomic<bool> &done)
{
    if (socket.write(bytes) != bytes.size())
        return false;
    while (socket.bytesToWrite() > 0)
        if (done || (!socket.waitForBytesWritten(20) && socket.state() != QAbstractSocket::ConnectedState))
            return false;
    return true;
}

inline QByteArray readExactly(QTcpSocket &socket, int n)
{
    QByteArray bytes;
    while (bytes.size() < n) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(2000))
            break;
        bytes += socket.read(n - bytes.size());
    }
    return bytes;
}

// Serves one client with `serve` on a thread; the client side runs in the caller.
class Peer
{
public:
    using Serve = std::function<void(QTcpServer &server, const std::atomic<bool> &done)>;

    explicit Peer(Serve serve)
    {
        std::promise<quint16> listening;
        std::future<quint16> port = listening.get_future();
        thread = std::thread([this, serve, listening = std::move(listening)]() mutable {
            QTcpServer server;
            listening.set_value(server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0);
            serve(server, done);
        });
        serverPort = port.get();
    }
    ~Peer()
    {
        done = true;
        thread.join();
    }
    quint16 port() const { return serverPort; }

private:
    std::atomic<bool> done{false};
    std::thread thread;
    quint16 serverPort = 0;
};

inline QTcpSocket *accept(QTcpServer &server, const std::atomic<bool> &done)
{
    while (!done && !server.hasPendingConnections())
        server.waitForNewConnection(20);
    return done ? nullptr : server.nextPendingConnection();
}

} // namespace fuzzpeer

#endif
