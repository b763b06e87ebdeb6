#ifndef KESTRAME_SOCKETTRANSPORT_H
#define KESTRAME_SOCKETTRANSPORT_H

#include <QHostAddress>
#include <QString>

#include <functional>
#include <memory>

#include "instrument/transport.h"

class QTcpSocket;

// Turns a host name into an address within a time limit; on failure returns a null
// address and says why in *error. Tests put their own in place of the system's.
using HostLookup = std::function<QHostAddress(const QString &host, int timeoutMs, QString *error)>;

// The system's resolver, bounded by timeoutMs. A literal address needs no lookup.
QHostAddress lookupHost(const QString &host, int timeoutMs, QString *error);

// Raw SCPI over TCP (the LAN instrument's socket port): commands and replies end in
// LF. The socket is used blocking, so it lives on the thread that calls this object.
// Connecting and each reply wait at most timeoutMs.
class SocketTransport : public Transport
{
public:
    SocketTransport(const QString &host, quint16 port, HostLookup lookup = lookupHost, int timeoutMs = 1000);
    ~SocketTransport() override;

    bool open(TransportFailure *failure) override;
    bool write(const QByteArray &command, TransportFailure *failure) override;
    RawReply read(int timeLimitMs, TransportFailure *failure) override;
    void close() override;
    bool isOpen() const override;

private:
    TransportFailure report(const QString &reason) const;

    QString host;
    quint16 port;
    HostLookup lookup;
    int timeoutMs;
    std::unique_ptr<QTcpSocket> socket;
    QByteArray pending; // bytes received after the last reply's LF
};

#endif
