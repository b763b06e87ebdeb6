#ifndef KESTRAME_GPIBTRANSPORT_H
#define KESTRAME_GPIBTRANSPORT_H

#include "instrument/gpibdriver.h"
#include "instrument/transport.h"

// GPIB through the driver table: ibdev and ibclr to open, ibwrt with EOI, ibrd of at
// most 1024 bytes, ibonl to close. A failed driver call gives the "GPIB Error" report
// built from the calling thread's ibsta, iberr and ibcnt.
class GpibTransport : public Transport
{
public:
    // The driver must outlive the transport; it is loaded on first open when empty.
    GpibTransport(GpibDriver *driver, int board, int address);
    ~GpibTransport() override;

    // Opened per exchange; the driver's own time-out bounds a read, which cannot be cut
    // short. A wait for a service request is taken in short ibwait slices, so it can.
    static TransportCapabilities capabilities() { return {false, false, true, true}; }

    bool open(TransportFailure *failure) override;
    bool write(const QByteArray &command, TransportFailure *failure) override;
    RawReply read(int timeLimitMs, TransportFailure *failure) override;
    // Reads until END (EOI with the last byte); each ibrd is bounded by the device's time-out.
    RawReply readBlock(int timeLimitMs, qint64 indefiniteBytes, TransportFailure *failure) override;
    void close() override;
    bool isOpen() const override { return device > 0; }
    // ibtmo with the smallest of the driver's time-out steps not below timeLimitMs.
    bool setTimeLimit(int timeLimitMs, TransportFailure *failure) override;

    // The driver has ibwait, ibrsp and ibtmo; nothing is set up on the bus.
    bool enableServiceRequests() override;
    bool serviceRequestsEnabled() const override { return requests; }
    // ibwait(RQS | TIMO) in slices of the device time-out T30ms, which is then set back.
    ServiceRequestWait waitForServiceRequest(int timeLimitMs, TransportFailure *failure) override;
    bool readStatusByte(quint8 *statusByte, TransportFailure *failure) override;

private:
    TransportFailure report(const QString &message) const;

    GpibDriver *driver;
    int board;
    int address;
    int device = 0;
    int timeoutCode; // as last given to the device
    bool requests = false;
};

// The driver's time-out code for the smallest of its steps (T1s, T3s, T10s, T30s,
// T100s, T300s, T1000s) not below timeLimitMs.
int gpibTimeoutCode(int timeLimitMs);

#endif
