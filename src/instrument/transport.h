#ifndef KESTRAME_TRANSPORT_H
#define KESTRAME_TRANSPORT_H

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>

#include "instrument/reading.h"

// A failure the user must be shown in a box: the driver's or the network's report.
struct TransportFailure
{
    QString title;  // "GPIB Error", "Instrument Error"
    QString text;
    QString reason; // the text's cause alone, for a status line; empty when it has none
};

// What the instrument is to us; the failure reports name it.
enum class InstrumentRole { Analyser, Generator };

// "analyser", "generator"
QString roleName(InstrumentRole role);

// "The <role> at <place> <what>:\n<reason>", e.g. "The analyser at 192.0.2.7, port 5025,
// cannot be reached:\nConnection refused", in an "Instrument Error" box.
TransportFailure instrumentFailure(InstrumentRole role, const QString &place, const QString &what,
                                   const QString &reason);

// What a host that answered the connection but not one exchange in its time is told:
// "The analyser at 192.0.2.7, port 1024, did not answer in time:\n<reason>".
TransportFailure lanSilence(InstrumentRole role, const QString &host, quint16 port, const QString &reason);

// How long an instrument may take to answer an ordinary query.
constexpr int replyTimeLimitMs = 1000;
// How often a waiting read looks whether it is to give up.
constexpr int abandonPollMs = 50;

// What the layers above a link may need to know of it. Each kind of link states its
// own (a static capabilities()), so that they are known before a link is made.
struct TransportCapabilities
{
    bool keepsLink = true;       // the link stays open from one exchange to the next
    bool abandonsRead = true;    // a read that waits gives up at once when asked
    bool usesGpibDriver = false; // it talks through the driver table, whose simulated mark is its own
    // It may wait for the instrument's service request and read its status byte, a stop
    // ending that wait at once without closing the link (enableServiceRequests may still
    // find the set-up refused).
    bool waitsForServiceRequest = false;
};

// How a wait for a service request ended.
enum class ServiceRequestWait {
    Requested, // the instrument asked for service
    TimedOut,  // it did not within the time limit
    Abandoned, // given up on request; the link stays open
    Failed     // the link failed (*failure set) or cannot wait
};

// One way to reach an instrument: open, write a command, read one reply, close.
// Nothing above this interface knows which. Used on one thread only.
class Transport
{
public:
    virtual ~Transport() = default;

    // A LAN link's: kept between exchanges, a waiting read given up at once.
    static TransportCapabilities capabilities() { return {}; }

    // Opens the device unless it is open. False, with *failure set, when it cannot be.
    virtual bool open(TransportFailure *failure) = 0;
    // Sends one command (the transport adds its terminator, if any). On failure the
    // device is closed and *failure says why.
    virtual bool write(const QByteArray &command, TransportFailure *failure) = 0;
    // Reads one reply, waiting at most timeLimitMs for it (the caller's choice: a usual
    // reply, or a query that answers only when a sweep is done). A reply that does not
    // come in time is no failure to report; a lost link is (*failure set, device closed).
    virtual RawReply read(int timeLimitMs, TransportFailure *failure) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Reads one reply that may be longer than replyLimit (an IEEE 488.2 block, a long
    // ASCII trace) whole, in however many pieces it comes, up to blockByteLimit. It gives
    // up when no byte comes for timeLimitMs (TimedOut, with the bytes so far).
    // `indefiniteBytes` is the data length of an indefinite block (#0), for a link that
    // marks no end of message (0: not known). A link that has no other way reads it as
    // one reply.
    virtual RawReply readBlock(int timeLimitMs, qint64 indefiniteBytes, TransportFailure *failure)
    {
        (void)indefiniteBytes;
        return read(timeLimitMs, failure);
    }

    // Lets writes and reads take up to timeLimitMs until set back, where the link bounds
    // them itself (GPIB's device time-out). False, with *failure set, when it cannot.
    virtual bool setTimeLimit(int timeLimitMs, TransportFailure *failure)
    {
        (void)timeLimitMs;
        (void)failure;
        return true;
    }

    // Service requests (IEEE 488.2 status reporting), where the link has them. Sets up
    // what the link needs to hear them (an interrupt channel, a driver call); false, with
    // nothing reported, where it cannot: then the instrument is waited for otherwise.
    virtual bool enableServiceRequests() { return false; }
    // The set-up holds (for the link as it is now).
    virtual bool serviceRequestsEnabled() const { return false; }
    // Waits at most timeLimitMs for a service request that came since the status byte
    // was last read, giving up at once when the abandon flag is raised.
    virtual ServiceRequestWait waitForServiceRequest(int timeLimitMs, TransportFailure *failure)
    {
        (void)timeLimitMs;
        (void)failure;
        return ServiceRequestWait::Failed;
    }
    // The serial poll: the status byte, which ends the request it shows. False, with
    // *failure set where there is a report, when it cannot be read.
    virtual bool readStatusByte(quint8 *statusByte, TransportFailure *failure)
    {
        (void)statusByte;
        (void)failure;
        return false;
    }

    // A flag another thread may raise to have a waiting read give up (RawReply::Abandoned)
    // where the link allows it.
    void setAbandonFlag(const std::atomic<bool> *flag) { abandon = flag; }

    // Which instrument this is, for the reports.
    void setRole(InstrumentRole value) { instrumentRole = value; }
    InstrumentRole role() const { return instrumentRole; }

protected:
    bool abandonRequested() const { return abandon && abandon->load(); }
    // Waits in slices of at most abandonPollMs, so that a stop ends the wait at once:
    // `slice` waits at most the time it is given and says TimedOut when nothing came.
    ServiceRequestWait waitInSlices(int timeLimitMs, const std::function<ServiceRequestWait(int sliceMs)> &slice) const;

private:
    const std::atomic<bool> *abandon = nullptr;
    InstrumentRole instrumentRole = InstrumentRole::Analyser;
};

#endif
