#ifndef KESTRAME_ONCRPC_H
#define KESTRAME_ONCRPC_H

// The client side of ONC RPC (RFC 5531) over TCP, as far as VXI-11 needs it: calls with
// no authentication, record marking, and XDR (RFC 4506) for unsigned words and opaque
// data. Written on Qt's sockets rather than on libtirpc: libtirpc connects without a
// time limit, asks the portmapper on port 111 only, and keeps its own blocking socket,
// where each of our exchanges must honour its caller's time limit on the worker thread
// and find an idle link the instrument closed before writing to it.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QString>

#include <functional>
#include <memory>

class QTcpSocket;

// XDR encoding: big-endian 32-bit words; opaque data and strings carry their length
// and are padded with zeros to a multiple of four bytes.
class XdrWriter
{
public:
    XdrWriter &word(quint32 value);
    XdrWriter &opaque(const QByteArray &data);
    const QByteArray &bytes() const { return out; }

private:
    QByteArray out;
};

// XDR decoding; reading past the end clears ok() and yields zeros.
class XdrReader
{
public:
    explicit XdrReader(const QByteArray &data) : in(data) {}
    quint32 word();
    QByteArray opaque(int maxSize);
    // What is left after the values read so far.
    QByteArray rest() const { return in.mid(at); }
    bool ok() const { return good; }

private:
    QByteArray in;
    int at = 0;
    bool good = true;
};

// One TCP connection to an RPC server, used blocking on the thread that owns it.
class RpcClient
{
public:
    enum class Outcome {
        Done,     // the call was accepted and *results holds what the procedure returned
        Rejected, // the server refused the call (program, version or procedure unknown...)
        NoReply,  // no reply within the time limit; the connection is closed
        Lost,     // the connection failed or the reply was garbled; the connection is closed
        Abandoned // given up while waiting, as giveUp asked; the connection is closed
    };

    RpcClient();
    ~RpcClient();

    // Connects within timeoutMs; false, with the reason, when it cannot.
    bool connectTo(const QHostAddress &address, quint16 port, int timeoutMs, QString *error);
    // Calls one procedure and waits at most timeoutMs for its reply, giving up as soon as
    // `giveUp` (when set) says so.
    Outcome call(quint32 program, quint32 version, quint32 procedure, const QByteArray &arguments, int timeoutMs,
                 QByteArray *results, QString *error, const std::function<bool()> &giveUp = {});
    // True when connected and nothing arrived unasked while idle; a peer that closed an
    // idle connection is noticed here, before anything is written to it.
    bool idleAndConnected();
    bool isConnected() const;
    void close();
    // The address this end of the connection has, for a server to call back.
    QHostAddress localAddress() const;

    // The other way round, for a channel on which the instrument calls us (VXI-11's
    // interrupt channel): takes a connection the peer made, then waits at most timeoutMs
    // for its next call, which is answered at once with an empty success (the procedures
    // called there return nothing). Done with its program and procedure; NoReply when
    // none came in time; Lost or Abandoned as for a call.
    void adopt(std::unique_ptr<QTcpSocket> connected);
    Outcome nextCall(quint32 *program, quint32 *procedure, int timeoutMs, const std::function<bool()> &giveUp);

    // The largest record taken from a server; a larger one is garbage.
    static constexpr int maxRecordSize = 1 << 20;
    // What is taken from the socket at a time. Whatever a server sends, this client holds
    // at most the record being read (maxRecordSize) and one read besides.
    static constexpr int readChunk = 64 * 1024;

private:
    // Reads the next whole record, dropping nothing; false, with *why and the reason,
    // when it cannot by the deadline (checked between fragments, however many a server
    // packs into the stream).
    bool readRecord(QByteArray *record, const QDeadlineTimer &deadline, int timeoutMs,
                    const std::function<bool()> &giveUp, QString *error, Outcome *why);

    std::unique_ptr<QTcpSocket> socket;
    quint32 xid;
    QByteArray received; // read from the socket; what lies before `consumed` was used
    int consumed = 0;
};

#endif
