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

// A TCP connection made within timeoutMs, with keep-alive on; null, with the reason in
// *error, when it cannot be made.
std::unique_ptr<QTcpSocket> connectSocket(const QHostAddress &address, quint16 port, int timeoutMs, QString *error);

// The report of a LAN instrument that cannot be reached, or failed on its link.
TransportFailure lanFailure(InstrumentRole role, const QString &host, quint16 port, const QString &reason);

// Raw SCPI over TCP (the LAN instrument's socket port): commands and replies end in
// LF. The socket is used blocking, so it lives on the thread that calls this object.
// Connecting waits at most timeoutMs. The connection is kept between exchanges (with
// TCP keep-alive on); one the instrument closed while idle is found before the next
// write and made again. A reply that did not come in time closes it: a raw socket
// cannot tell the instrument to drop the late reply, which would otherwise be taken
// for the next query's.
class SocketTransport : public Transport
{
public:
    SocketTransport(const QString &host, quint16 port, HostLookup lookup = lookupHost, int timeoutMs = 1000);
    ~SocketTransport() override;

    bool open(TransportFailure *failure) override;
    bool write(const QByteArray &command, TransportFailure *failure) override;
    RawReply read(int timeLimitMs, TransportFailure *failure) override;
    // The raw socket marks no end: a block is read to its announced length and its LF.
    RawReply readBlock(int timeLimitMs, qint64 indefiniteBytes, TransportFailure *failure) override;
    void close() override;
    bool isOpen() const override;

private:
    TransportFailure report(const QString &reason) const;
    RawReply lost(TransportFailure *failure);
    // Reads until a whole reply (a line, or with `block` a trace reply) came, the link goes,
    // a stop comes or the time runs out (for a block, the time since the last byte).
    RawReply gather(int timeLimitMs, bool block, qint64 indefiniteBytes, TransportFailure *failure);

    QString host;
    quint16 port;
    HostLookup lookup;
    int timeoutMs;
    std::unique_ptr<QTcpSocket> socket;
    QByteArray pending; // bytes received after the last reply's LF
};

#endif
