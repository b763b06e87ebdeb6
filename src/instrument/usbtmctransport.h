#ifndef KESTRAME_USBTMCTRANSPORT_H
#define KESTRAME_USBTMCTRANSPORT_H

#include <QByteArray>
#include <QString>

#include <memory>

#include <sys/types.h>

#include "instrument/resource.h"
#include "instrument/transport.h"

// The calls a usbtmc node takes whose outcome is the driver's: opening it, its ioctls, and
// the read whose time limit they set. Each returns 0 (open: the descriptor; read: the
// bytes read) or -errno. A node that is no usbtmc device answers the ioctls with -ENOTTY.
// Tests stand in for the driver.
class UsbtmcCalls
{
public:
    virtual ~UsbtmcCalls() = default;
    virtual int open(const char *path);
    virtual int setTimeout(int fd, unsigned int ms);
    virtual int getTimeout(int fd, unsigned int *ms);
    // The bmTransferAttributes of the last message-in transfer; bit 0 is its end (EOM).
    virtual int messageInAttributes(int fd, unsigned char *attributes);
    // Has the instrument drop its input and output.
    virtual int clear(int fd);
    // USBTMC-USB488: the interface's capabilities (bit 6, SR1: it requests service), the
    // status byte, and a wait of at most `ms` for a service request (0 when one came).
    virtual int capabilities488(int fd, unsigned char *capabilities);
    virtual int readStatusByte(int fd, unsigned char *statusByte);
    virtual int waitForServiceRequest(int fd, unsigned int ms);
    virtual ssize_t read(int fd, char *buffer, size_t size);
};

// What the user is told to do when a node may not be opened.
QString usbtmcPermissionHint();

// A USBTMC instrument through Linux's usbtmc driver: the node found through sysfs is
// opened read-write and kept open between exchanges. The driver's time-out bounds every
// write and read (never below its floor of 100 ms); a command goes out with its LF in
// one write; a reply ends with its transfer's EOM bit or its LF, at most replyLimit bytes.
// A reply that does not come in time clears the device, so it is never taken for the
// next one. A node whose ioctls answer ENOTTY (a stand-in for tests) is read with poll()
// and the LF ends a reply.
class UsbtmcTransport : public Transport
{
public:
    explicit UsbtmcTransport(const Resource &resource, std::shared_ptr<UsbtmcCalls> calls = nullptr);
    ~UsbtmcTransport() override;

    // The kernel driver's time-out bounds a read, which cannot be cut short; its wait for
    // a service request is taken in short slices, so that one can.
    static TransportCapabilities capabilities() { return {true, false, false, true}; }

    bool open(TransportFailure *failure) override;
    bool write(const QByteArray &command, TransportFailure *failure) override;
    RawReply read(int timeLimitMs, TransportFailure *failure) override;
    // Transfers until the one marked end of message (a stand-in: the block's own length).
    RawReply readBlock(int timeLimitMs, qint64 indefiniteBytes, TransportFailure *failure) override;
    void close() override;
    bool isOpen() const override { return fd >= 0; }
    bool setTimeLimit(int timeLimitMs, TransportFailure *failure) override;

    // Where the driver says the instrument requests service (USB488's SR1).
    bool enableServiceRequests() override;
    bool serviceRequestsEnabled() const override { return requests && isOpen(); }
    ServiceRequestWait waitForServiceRequest(int timeLimitMs, TransportFailure *failure) override;
    bool readStatusByte(quint8 *statusByte, TransportFailure *failure) override;

    // True when the node answers the driver's ioctls (false: a stand-in read with poll()).
    bool isDriverNode() const { return driver; }

private:
    bool openNode(TransportFailure *failure);
    bool stillThere();
    bool setDeviceTimeout(int ms);
    RawReply readDriver(int timeLimitMs, TransportFailure *failure);
    RawReply readPolled(int timeLimitMs, TransportFailure *failure);
    // A stand-in's bytes until a whole reply (a line, or with `block` a trace reply) came,
    // a stop comes or the time runs out (for a block, the time since the last byte).
    RawReply gatherPolled(int timeLimitMs, bool block, qint64 indefiniteBytes, TransportFailure *failure);
    RawReply lost(int error, TransportFailure *failure);
    TransportFailure report(const QString &reason) const;

    Resource resource;
    std::shared_ptr<UsbtmcCalls> calls;
    QString path;
    int fd = -1;
    bool driver = true;
    unsigned int deviceTimeoutMs = 0; // as last set on the device
    int writeLimitMs = replyTimeLimitMs;
    QByteArray pending; // polled bytes after the last reply's LF
    bool requests = false;
};

#endif
