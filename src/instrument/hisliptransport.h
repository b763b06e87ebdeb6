#ifndef KESTRAME_HISLIPTRANSPORT_H
#define KESTRAME_HISLIPTRANSPORT_H

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <memory>

#include "instrument/sockettransport.h"
#include "instrument/transport.h"

class QTcpSocket;

// HiSLIP (IVI-6.1, version 1.0): two TCP connections to the instrument, the synchronous
// one for commands and replies, the asynchronous one for the device clear. A command
// goes out as one message with END; a reply is the data of the messages up to the one
// with END. A reply that does not come in time is followed by a device clear, so a late
// answer can never be taken for the next query's and the link stays open. The sockets
// are used blocking, on the thread that calls this object.
class HislipTransport : public Transport
{
public:
    HislipTransport(const QString &host, quint16 port, const QString &subAddress, HostLookup lookup = lookupHost,
                    int timeoutMs = replyTimeLimitMs);
    ~HislipTransport() override;

    // Kept between exchanges; a waiting read given up at once. Service requests come as
    // AsyncServiceRequest on the asynchronous channel.
    static TransportCapabilities capabilities() { return {true, true, false, true}; }

    bool open(TransportFailure *failure) override;
    bool write(const QByteArray &command, TransportFailure *failure) override;
    RawReply read(int timeLimitMs, TransportFailure *failure) override;
    // The Data messages of the reply up to its DataEnd, however many.
    RawReply readBlock(int timeLimitMs, qint64 indefiniteBytes, TransportFailure *failure) override;
    void close() override;
    bool isOpen() const override;

    // Nothing to set up: every session hears its instrument's requests.
    bool enableServiceRequests() override;
    bool serviceRequestsEnabled() const override { return requests && isOpen(); }
    ServiceRequestWait waitForServiceRequest(int timeLimitMs, TransportFailure *failure) override;
    // AsyncStatusQuery.
    bool readStatusByte(quint8 *statusByte, TransportFailure *failure) override;

    // The instrument's locks (AsyncLock): the tool shares its instruments and takes none,
    // but a test checks another implementation's locks with them.
    enum class Lock { Granted, Refused, Invalid, Failed };
    // Exclusive when `sharedName` is empty, else shared under that name; the instrument
    // may take `waitMs` to grant it.
    Lock requestLock(const QByteArray &sharedName, int waitMs, TransportFailure *failure);
    // Granted: the lock this session held is released.
    Lock releaseLock(TransportFailure *failure);
    // AsyncLockInfo: whether an exclusive lock is held, and how many sessions hold locks.
    bool lockInfo(bool *exclusive, quint32 *holders, TransportFailure *failure);

private:
    struct Message
    {
        quint8 type = 0;
        quint8 control = 0;
        quint32 parameter = 0;
        QByteArray payload;
    };
    enum class Got { Message, TimedOut, Lost, Garbled };
    // Bytes received on a channel, not yet a whole message; what lies before `at` was used.
    struct Inbox
    {
        QByteArray bytes;
        int at = 0;
        void clear()
        {
            bytes.clear();
            at = 0;
        }
    };

    bool connectChannel(QTcpSocket &socket, const QHostAddress &address, TransportFailure *failure);
    bool send(QTcpSocket &socket, quint8 type, quint8 control, quint32 parameter, const QByteArray &payload = {});
    Got receive(QTcpSocket &socket, Inbox &inbox, Message *message, const QDeadlineTimer &deadline);
    // Waits on `socket` for a message of type `wanted`, passing over the ones a server
    // may send unasked, until the deadline (looked at between messages, however many
    // are buffered). An error message ends the wait with its report.
    bool expect(QTcpSocket &socket, Inbox &inbox, quint8 wanted, Message *message, const QDeadlineTimer &deadline,
                TransportFailure *failure);
    // The device clear: empties the instrument's input and output and starts the
    // message ids afresh. False (link closed) when the instrument does not take part.
    bool clearDevice();
    // Waits for the next Data or DataEnd of the reply to the command just sent, passing
    // over other messages. False when none comes: *reply says why (a time-out keeps
    // `bytes` and clears the device; a stop, a lost link or an error report closes it).
    bool nextReplyData(const QDeadlineTimer &deadline, const QByteArray &bytes, Message *m, RawReply *reply,
                       TransportFailure *failure);
    TransportFailure unreachable(const QString &reason) const;
    TransportFailure instrumentError(const Message &message) const;
    QString place() const; // "<host>, port <port> (HiSLIP <sub-address>),"
    // Reports, closes and says so.
    bool fail(TransportFailure *failure, const TransportFailure &report);

    QString host;
    quint16 port;
    QString subAddress;
    HostLookup lookup;
    int timeoutMs;
    std::unique_ptr<QTcpSocket> sync;
    std::unique_ptr<QTcpSocket> async;
    Inbox syncInbox; // of each channel
    Inbox asyncInbox;
    quint32 messageId = 0;  // of the next command
    quint32 lastSentId = 0; // of the command whose reply is awaited
    bool replyDelivered = false; // a whole reply was read since the last command
    quint64 serverMaxMessage = 0;
    bool requests = false; // service requests waited for on this session
};

#endif
