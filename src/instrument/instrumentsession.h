#ifndef KESTRAME_INSTRUMENTSESSION_H
#define KESTRAME_INSTRUMENTSESSION_H

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <atomic>
#include <functional>

#include "instrument/gpibdriver.h"
#include "instrument/ieeeblock.h"
#include "instrument/resource.h"
#include "instrument/sockettransport.h"
#include "instrument/transport.h"
#include "instrument/transportfactory.h"

class QThread;
class InstrumentWorker;

// What one exchange gave: the values read (or the reason there are none) and, when
// the driver or the network failed, the report to show the user first.
struct ExchangeResult
{
    bool ok = false;
    QList<double> values;   // one per query, when ok
    QString text;           // the reply's text, for a text query
    QVector<double> trace;  // the values of a trace query
    ReadingFailure why = ReadingFailure::None; // why not, when !ok
    QString reason;         // its text, as the user reads it
    TransportFailure failure; // title empty when there is nothing to report
    bool reached = false;   // the device was opened: something may have gone out
    // A service request was waited for and did not come, but the status byte then showed
    // what it was to show: the exchange went on.
    bool serviceRequestMissed = false;
};
Q_DECLARE_METATYPE(ExchangeResult)

// One exchange with the instrument: its lines in the order they go out. Lines left
// empty (a command set without that part) are skipped.
struct ExchangeRequest
{
    struct Step
    {
        enum Kind {
            Command,     // written; no reply
            NumberQuery, // written; the reply read as a number into values
            TextQuery,   // written; the reply read as text
            SweepQuery,  // written; any reply within sweepWaitMs says the sweep is done
            // Sets up the link's service requests; where it cannot, the steps that need
            // them are passed over and a ServiceRequest step asks its query instead.
            EnableServiceRequests,
            // Written; then a service request is waited for (sweepWaitMs) and the status
            // byte read, which must hold `bits`. A request that does not come is no failure
            // when the status byte holds them all the same (serviceRequestMissed).
            ServiceRequest,
            StatusQuery, // written; the reply a number whose integer value holds `bits`
            TraceQuery   // written; the reply, a block or ASCII numbers of any length, into trace
        };
        Kind kind;
        QByteArray line;
        ReadingKind reading = ReadingKind::Number; // of a NumberQuery's reply
        quint8 bits = 0;            // of a ServiceRequest's status byte, a StatusQuery's value
        QByteArray fallback{};      // a ServiceRequest's query where the link has none
        bool needsRequests = false; // goes out only while the link's service requests are set up
        TraceFormat format = TraceFormat(); // of a TraceQuery's reply
        int tracePoints = 0;   // the count it must have; 0: any
    };
    QList<Step> steps;
    int sweepWaitMs = 0; // time limit of a SweepQuery's reply

    ExchangeRequest &command(const QByteArray &line) { return add(Step::Command, line); }
    ExchangeRequest &number(const QByteArray &line, ReadingKind reading = ReadingKind::Number)
    {
        add(Step::NumberQuery, line);
        if (!line.isEmpty())
            steps.last().reading = reading;
        return *this;
    }
    ExchangeRequest &text(const QByteArray &line) { return add(Step::TextQuery, line); }
    ExchangeRequest &sweep(const QByteArray &line, int waitMs)
    {
        sweepWaitMs = waitMs;
        return add(Step::SweepQuery, line);
    }
    ExchangeRequest &enableServiceRequests()
    {
        steps << Step{Step::EnableServiceRequests, QByteArray()};
        return *this;
    }
    ExchangeRequest &serviceRequest(const QByteArray &line, quint8 statusBits, const QByteArray &fallback, int waitMs)
    {
        sweepWaitMs = waitMs;
        add(Step::ServiceRequest, line);
        if (!line.isEmpty()) {
            steps.last().bits = statusBits;
            steps.last().fallback = fallback;
        }
        return *this;
    }
    ExchangeRequest &status(const QByteArray &line, quint8 requiredBits)
    {
        add(Step::StatusQuery, line);
        if (!line.isEmpty())
            steps.last().bits = requiredBits;
        return *this;
    }
    // The last step added goes out only with the link's service requests set up.
    ExchangeRequest &withRequests()
    {
        if (!steps.isEmpty())
            steps.last().needsRequests = true;
        return *this;
    }
    ExchangeRequest &trace(const QByteArray &line, const TraceFormat &format, int points)
    {
        add(Step::TraceQuery, line);
        if (!line.isEmpty()) {
            steps.last().format = format;
            steps.last().tracePoints = points;
        }
        return *this;
    }
    bool holdsSweep() const;

private:
    ExchangeRequest &add(Step::Kind kind, const QByteArray &line)
    {
        if (!line.isEmpty())
            steps << Step{kind, line};
        return *this;
    }
};

// Receives an exchange's result on the thread of the context object it was bound to.
using ExchangeCallback = std::function<void(const ExchangeResult &result)>;

// The link to one instrument. Every driver call and socket operation runs on a worker
// thread that the session owns, so a reply that keeps the instrument waiting never
// freezes the window; each result goes back to whoever asked, as a callback bound to
// a context object. One exchange at a time: a request made while one is in flight is
// refused.
class InstrumentSession : public QObject
{
    Q_OBJECT

public:
    explicit InstrumentSession(QObject *parent = nullptr);
    // Waits for the exchange in flight (at most its time-outs) and closes the device.
    ~InstrumentSession() override;

    // Loads the platform's GPIB driver (or the one KESTRAME_GPIB_LIBRARY names) unless
    // one is set; a driver that cannot be loaded is reported by the first exchange.
    void loadDriver();
    // Replaces the GPIB driver (a test fake, or a library loaded by the caller).
    void setDriver(const GpibDriver &driver);
    // Replaces the host name lookup of LAN resources (tests).
    void setHostLookup(const HostLookup &lookup);
    // Replaces the links the session makes (tests); the resource's kind still says
    // what the link can do.
    void setTransportMaker(const TransportMaker &maker);
    // The instrument's readings are not measured ones: the driver table is our
    // simulator, or the instrument named itself our simulator (noteIdentity).
    bool isSimulated() const { return simulated; }
    // An identification the instrument gave; it holds until the resource changes.
    void noteIdentity(const QString &identity);

    // Which instrument this session talks to, as its failure reports say: "The analyser
    // at ..." (the default) or "The generator at ...".
    void setRole(InstrumentRole role);
    InstrumentRole role() const { return instrumentRole; }

    void setResource(const Resource &resource);
    Resource resource() const { return current; }

    bool isBusy() const { return busy; }
    // True while the worker holds the device open.
    bool isDeviceOpen() const { return deviceOpen.load(); }

    // Open; go through the request's steps; close. The first failure ends the
    // exchange. `done` runs once with the result, on the context's thread, unless the
    // context is gone by then. False (and no call) when an exchange is in flight.
    bool request(const ExchangeRequest &request, QObject *context, ExchangeCallback done);

    // Runs `request` after the exchange in flight and waits for it, busy or not: for
    // what must still go out as the program ends. Failures are not reported.
    ExchangeResult requestNow(const ExchangeRequest &request);

    // Ends the exchange in flight as "stopped" as soon as it can: a LAN link is closed
    // at once, a GPIB or USB read is waited out (the driver bounds it), a wait for a
    // service request ends at once on every link and keeps it. The next request clears
    // it. False when a read in progress is waited out.
    bool abandon();

    // The link to the resource may wait for the instrument's service requests.
    bool canWaitForServiceRequest() const;
    // The worker waits for one now (a stop would end the wait at once).
    bool isWaitingForServiceRequest() const { return requestWait.load(); }

signals:
    void busyChanged(bool busy);
    void simulatedChanged(bool simulated);
    // Emitted once per exchange, after the failure report (if any) was handled by
    // whoever shows it through failed().
    void failed(const QString &title, const QString &text);

private:
    void deliver(const ExchangeResult &result, const ExchangeCallback &done, const QPointer<QObject> &context,
                 bool contextSet);
    void setBusy(bool value);
    void updateSimulated(bool always = false);

    QThread *thread;
    InstrumentWorker *worker;
    Resource current;
    InstrumentRole instrumentRole = InstrumentRole::Analyser;
    bool busy = false;
    bool simulated = false;
    bool driverSimulated = false;
    bool identitySimulated = false;
    std::atomic<bool> deviceOpen{false};
    std::atomic<bool> abandoned{false};
    std::atomic<bool> requestWait{false}; // the worker waits for a service request
};

#endif
