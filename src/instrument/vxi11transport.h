#ifndef KESTRAME_VXI11TRANSPORT_H
#define KESTRAME_VXI11TRANSPORT_H

#include <QString>

#include <memory>

class QTcpServer;

#include "instrument/oncrpc.h"
#include "instrument/sockettransport.h"
#include "instrument/transport.h"

// The port the portmapper is asked on: 111, or KESTRAME_VXI11_PORTMAPPER_PORT (tests, and
// instruments behind a port forward).
quint16 vxi11PortmapperPort();

// The text of a VXI-11 error code: "the device is locked by another link (error 11)".
QString vxi11ErrorText(quint32 code);

// VXI-11 (the VXIbus Consortium's TCP/IP instrument protocol): the portmapper tells the
// core channel's port, create_link opens the named device (inst0, gpib0,7), device_write
// sends a command with END, device_read gathers a reply until END. The link is kept
// between exchanges; a read that timed out leaves it to be cleared (device_clear) before
// the next command, so a late reply is discarded by the instrument itself.
class Vxi11Transport : public Transport
{
public:
    Vxi11Transport(const QString &host, const QString &device, HostLookup lookup = lookupHost, int timeoutMs = 1000,
                   quint16 portmapperPort = vxi11PortmapperPort());
    ~Vxi11Transport() override;

    // Kept between exchanges; a read (an RPC) given up at once by closing the link. A
    // service request comes on an interrupt channel that this end serves.
    static TransportCapabilities capabilities() { return {true, true, false, true}; }

    bool open(TransportFailure *failure) override;
    bool write(const QByteArray &command, TransportFailure *failure) override;
    RawReply read(int timeLimitMs, TransportFailure *failure) override;
    // device_read after device_read, each of up to a record's size, until the END flag.
    RawReply readBlock(int timeLimitMs, qint64 indefiniteBytes, TransportFailure *failure) override;
    void close() override;
    bool isOpen() const override;

    // create_intr_chan towards a port the system picks on the core link's own address,
    // then device_enable_srq; the instrument's device_intr_srq calls come there.
    bool enableServiceRequests() override;
    bool serviceRequestsEnabled() const override;
    ServiceRequestWait waitForServiceRequest(int timeLimitMs, TransportFailure *failure) override;
    // device_readstb.
    bool readStatusByte(quint8 *statusByte, TransportFailure *failure) override;

private:
    bool connectLink(TransportFailure *failure);
    // The interrupt channel's end, with destroy_intr_chan when the instrument has it.
    void dropInterruptChannel();
    bool clearDevice();
    // One device_read of at most requestSize bytes: its data and reason, or false with
    // *reply saying why there are none (on a time-out, `bytes` and what came are kept).
    bool readPiece(quint32 requestSize, int ioTimeoutMs, const QByteArray &bytes, QByteArray *data, quint32 *reason,
                   RawReply *reply, TransportFailure *failure);
    // Calls a core channel procedure; false, with *failure set and the link closed, when
    // the call itself failed. The procedure's results are in *results.
    bool callCore(quint32 procedure, const QByteArray &arguments, int waitMs, const char *name, QByteArray *results,
                  TransportFailure *failure);

    QString host;
    QString device;
    HostLookup lookup;
    int timeoutMs;
    quint16 portmapperPort;
    quint16 corePort = 0;
    RpcClient core;
    quint32 link = 0;
    bool linked = false;
    quint32 maxRecvSize = 0;
    bool needsClear = false;
    std::unique_ptr<QTcpServer> interruptServer; // while the instrument has an interrupt channel to us
    RpcClient interrupts;                         // its connection, once taken
};

#endif
