#ifndef KESTRAME_TRANSPORT_H
#define KESTRAME_TRANSPORT_H

#include <QByteArray>
#include <QString>

#include "instrument/reading.h"

// A failure the user must be shown in a box: the driver's or the network's report.
struct TransportFailure
{
    QString title; // "GPIB Error", "Instrument Error"
    QString text;
};

// One way to reach an instrument: open, write a command, read one reply, close.
// Nothing above this interface knows which. Used on one thread only.
class Transport
{
public:
    virtual ~Transport() = default;

    // Opens the device unless it is open. False, with *failure set, when it cannot be.
    virtual bool open(TransportFailure *failure) = 0;
    // Sends one command (the transport adds its terminator, if any). On failure the
    // device is closed and *failure says why.
    virtual bool write(const QByteArray &command, TransportFailure *failure) = 0;
    // Reads one reply. A reply that does not come in time is no failure to report;
    // a lost link is (*failure set, device closed).
    virtual RawReply read(TransportFailure *failure) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
};

#endif
