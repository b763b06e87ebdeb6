#include "instrument/instrumentsession.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cmath>

#include <memory>


// Lives on the session's thread: the driver table, the lookup and every transport
// are touched there only.
class InstrumentWorker : public QObject
{
    Q_OBJECT

public:
    InstrumentWorker(std::atomic<bool> *deviceOpen, const std::atomic<bool> *abandoned, std::atomic<bool> *requestWait)
        : deviceOpen(deviceOpen),
          abandoned(abandoned),
          requestWait(requestWait)
    {
    }

    GpibDriver driver;
    HostLookup lookup = lookupHost;
    TransportMaker maker; // empty: makeTransport
    InstrumentRole role = InstrumentRole::Analyser;

    // Closes the link unless it leads to `resource`.
    void keepOnly(const Resource &resource)
    {
        if (transport && !(resource == linked))
            closeLink();
    }

    void closeLink()
    {
        transport.reset();
        deviceOpen->store(false);
    }

    ExchangeResult run(const Resource &resource, const ExchangeRequest &request)
    {
        ExchangeResult result;
        keepOnly(resource);
        if (!transport) {
            transport = maker ? maker(resource) : makeTransport(resource, &driver, lookup);
            transport->setAbandonFlag(abandoned);
            linked = resource;
        }
        transport->setRole(role);

        const bool wasSimulated = driver.simulated;
        const bool opened = transport->open(&result.failure);
        if (driver.simulated != wasSimulated)
            emit simulatedChanged(driver.simulated);
        if (!opened) {
            result.why = ReadingFailure::NotOpen;
            result.reason = readingFailureText(result.why);
            return result;
        }
        deviceOpen->store(true);
        result.reached = true;
        // A fresh sweep may hold the instrument for the whole sweep wait, writes included.
        const bool longWait = request.holdsSweep();
        const bool keepsLink = transportCapabilities(resource).keepsLink;
        const auto end = [&](ReadingFailure why, const QString &reason) {
            result.why = why;
            result.reason = reason;
            if (longWait && transport->isOpen())
                transport->setTimeLimit(replyTimeLimitMs, nullptr);
            // A link that is not kept is closed after each exchange; one that is stays
            // while it is sound (the transport closed it if not, or a stop abandoned it).
            if (!keepsLink)
                transport->close();
            deviceOpen->store(transport->isOpen());
            return result;
        };
        const auto fail = [&](ReadingFailure why) { return end(why, readingFailureText(why, QByteArray(), request.sweepWaitMs)); };
        if (longWait && !transport->setTimeLimit(request.sweepWaitMs, &result.failure))
            return fail(ReadingFailure::CannotWaitForSweep);
        for (ExchangeRequest::Step step : request.steps) {
            if (abandoned->load())
                return fail(ReadingFailure::Stopped);
            if (step.kind == ExchangeRequest::Step::EnableServiceRequests) {
                transport->enableServiceRequests();
                continue;
            }
            const bool requests = transport->serviceRequestsEnabled();
            if (step.needsRequests && !requests)
                continue;
            if (step.kind == ExchangeRequest::Step::ServiceRequest && !requests) {
                // Set-up refused, or lost with a link made again: the sweep is asked for.
                step.kind = ExchangeRequest::Step::SweepQuery;
                step.line = step.fallback;
                if (step.line.isEmpty())
                    return fail(ReadingFailure::CannotWaitForSweep);
            }
            if (!transport->write(step.line, &result.failure))
                return fail(ReadingFailure::WriteFailed);
            if (step.kind == ExchangeRequest::Step::Command)
                continue;
            if (step.kind == ExchangeRequest::Step::ServiceRequest) {
                const ReadingFailure why = awaitServiceRequest(step, request.sweepWaitMs, &result);
                if (why != ReadingFailure::None)
                    return fail(why);
                continue;
            }
            if (step.kind == ExchangeRequest::Step::TraceQuery) {
                // The sweep is over: a block is given the reply's limit of silence, not the sweep's.
                if (longWait)
                    transport->setTimeLimit(replyTimeLimitMs, nullptr);
                const TraceValues trace = readTrace(step, &result.failure);
                if (!trace.ok)
                    return end(trace.why, trace.reason);
                result.trace = trace.values;
                continue;
            }
            const bool sweep = step.kind == ExchangeRequest::Step::SweepQuery;
            const RawReply reply = transport->read(sweep ? request.sweepWaitMs : replyTimeLimitMs, &result.failure);
            if (reply.status == RawReply::Abandoned || abandoned->load())
                return fail(ReadingFailure::Stopped);
            if (sweep) {
                // Whatever the instrument answers, it answers once the sweep is done.
                if (reply.status == RawReply::TimedOut && reply.bytes.isEmpty())
                    return fail(ReadingFailure::NoSweep);
                // A link that failed or was lost is no sign that the sweep is done.
                if (reply.status == RawReply::Failed)
                    return fail(ReadingFailure::NotOpen);
                if (reply.status == RawReply::Lost)
                    return fail(ReadingFailure::ConnectionLost);
                continue;
            }
            if (step.kind == ExchangeRequest::Step::TextQuery) {
                QByteArray text;
                Reading failed;
                if (!replyText(reply, &text, &failed))
                    return end(failed.why, failed.reason);
                result.text = QString::fromUtf8(text).trimmed();
            } else if (step.kind == ExchangeRequest::Step::StatusQuery) {
                const Reading reading = readingFromReply(reply);
                if (!reading.ok)
                    return end(reading.why, reading.reason);
                // A register's value is a whole number of at most 16 bits.
                if (!holdsBits(reading.value, step.bits))
                    return fail(ReadingFailure::NoSweep);
            } else {
                const Reading reading = readingFromReply(reply, step.reading);
                if (!reading.ok)
                    return end(reading.why, reading.reason);
                result.values << reading.value;
            }
        }
        result.ok = true;
        return end(ReadingFailure::None, QString());
    }

signals:
    void simulatedChanged(bool simulated);

private:
    static bool holdsBits(double value, quint8 bits)
    {
        if (!(value >= 0 && value <= 65535) || value != std::floor(value))
            return false;
        return (static_cast<unsigned>(value) & bits) == bits;
    }

    // After the step's line went out: the service request, then the status byte, which
    // must hold the step's bits. None when the exchange goes on.
    ReadingFailure awaitServiceRequest(const ExchangeRequest::Step &step, int waitMs, ExchangeResult *result)
    {
        const QDeadlineTimer deadline(waitMs);
        for (;;) {
            requestWait->store(true);
            const ServiceRequestWait wait = transport->waitForServiceRequest(
                int(std::max<qint64>(0, deadline.remainingTime())), &result->failure);
            requestWait->store(false);
            if (wait == ServiceRequestWait::Abandoned || abandoned->load())
                return ReadingFailure::Stopped;
            if (wait == ServiceRequestWait::Failed)
                return transport->isOpen() ? ReadingFailure::NotOpen : ReadingFailure::ConnectionLost;
            // Without a request in time, the status byte alone says whether the sweep is done.
            quint8 statusByte = 0;
            if (!transport->readStatusByte(&statusByte, &result->failure))
                return transport->isOpen() ? ReadingFailure::NoSweep : ReadingFailure::ConnectionLost;
            if ((statusByte & step.bits) == step.bits) {
                result->serviceRequestMissed = wait == ServiceRequestWait::TimedOut;
                return ReadingFailure::None;
            }
            if (wait == ServiceRequestWait::TimedOut)
                return ReadingFailure::NoSweep;
            // A request for something else (one left over from before a stop): the poll
            // ended it, and this sweep's is still to come.
        }
    }

    TraceValues readTrace(const ExchangeRequest::Step &step, TransportFailure *failure)
    {
        const qint64 indefinite = qint64(step.tracePoints) * step.format.valueSize();
        const RawReply reply = transport->readBlock(replyTimeLimitMs, indefinite, failure);
        TraceValues none;
        const auto fail = [&none](ReadingFailure why) {
            none.why = why;
            none.reason = readingFailureText(why);
            return none;
        };
        if (reply.status == RawReply::Abandoned || abandoned->load())
            return fail(ReadingFailure::Stopped);
        if (reply.status == RawReply::Failed)
            return fail(ReadingFailure::NotOpen);
        if (reply.status == RawReply::Lost)
            return fail(ReadingFailure::ConnectionLost);
        if (reply.bytes.isEmpty())
            return fail(ReadingFailure::NoAnswer);
        // Numbers that stopped coming before their line's end are no whole trace.
        if (reply.status == RawReply::TimedOut && !reply.bytes.startsWith('#'))
            return fail(ReadingFailure::NoLineFeed);
        return parseTrace(reply.bytes, step.format, step.tracePoints);
    }

    std::atomic<bool> *deviceOpen;
    const std::atomic<bool> *abandoned;
    std::atomic<bool> *requestWait;
    std::unique_ptr<Transport> transport;
    Resource linked; // where transport leads
};

bool ExchangeRequest::holdsSweep() const
{
    return std::any_of(steps.cbegin(), steps.cend(),
                       [](const Step &s) { return s.kind == Step::SweepQuery || s.kind == Step::ServiceRequest; });
}

InstrumentSession::InstrumentSession(QObject *parent)
    : QObject(parent),
      thread(new QThread(this)),
      worker(new InstrumentWorker(&deviceOpen, &abandoned, &requestWait))
{
    qRegisterMetaType<ExchangeResult>();
    thread->setObjectName(QStringLiteral("instrument"));
    worker->moveToThread(thread);
    connect(worker, &InstrumentWorker::simulatedChanged, this, [this](bool value) {
        driverSimulated = value;
        updateSimulated();
    });
    thread->start();
}

InstrumentSession::~InstrumentSession()
{
    // The exchange in flight ends within its time-outs; then the link is closed on
    // the thread that made it. Exchanges not yet begun are dropped with the event loop.
    QMetaObject::invokeMethod(worker, [this] { worker->closeLink(); },
                              Qt::BlockingQueuedConnection);
    thread->quit();
    thread->wait();
    delete worker;
}

void InstrumentSession::loadDriver()
{
    bool loaded = false;
    QMetaObject::invokeMethod(
        worker, [this, &loaded] { loaded = worker->driver.isComplete() || loadGpibDriver(worker->driver, nullptr); },
        Qt::BlockingQueuedConnection);
    // Read after the call returned: the worker is waiting for its next request.
    if (loaded) {
        driverSimulated = worker->driver.simulated;
        updateSimulated();
    }
}

void InstrumentSession::setDriver(const GpibDriver &driver)
{
    QMetaObject::invokeMethod(worker, [this, driver] { worker->driver = driver; }, Qt::BlockingQueuedConnection);
    driverSimulated = driver.simulated;
    updateSimulated(true);
}

void InstrumentSession::setHostLookup(const HostLookup &lookup)
{
    QMetaObject::invokeMethod(worker, [this, lookup] { worker->lookup = lookup; }, Qt::BlockingQueuedConnection);
}

void InstrumentSession::setTransportMaker(const TransportMaker &maker)
{
    QMetaObject::invokeMethod(worker, [this, maker] {
        worker->closeLink();
        worker->maker = maker;
    }, Qt::BlockingQueuedConnection);
}

namespace {

// Our own simulator names itself so in its identification.
bool namesSimulator(const QString &identity)
{
    return identity.contains(QLatin1String("Kestrame"), Qt::CaseInsensitive)
           && identity.contains(QLatin1String("Simulated"), Qt::CaseInsensitive);
}

} // namespace

void InstrumentSession::noteIdentity(const QString &identity)
{
    identitySimulated = namesSimulator(identity);
    updateSimulated();
}

void InstrumentSession::updateSimulated(bool always)
{
    const bool now = (driverSimulated && transportCapabilities(current).usesGpibDriver) || identitySimulated;
    if (now == simulated && !always)
        return;
    simulated = now;
    emit simulatedChanged(simulated);
}

void InstrumentSession::setRole(InstrumentRole role)
{
    instrumentRole = role;
    QMetaObject::invokeMethod(worker, [this, role] { worker->role = role; }, Qt::BlockingQueuedConnection);
}

void InstrumentSession::setResource(const Resource &resource)
{
    // A link to another instrument is closed at once, not at the next exchange.
    if (resource == current)
        return;
    QMetaObject::invokeMethod(worker, [this, resource] { worker->keepOnly(resource); });
    current = resource;
    // What the last instrument said of itself says nothing of this one.
    identitySimulated = false;
    updateSimulated();
}

bool InstrumentSession::request(const ExchangeRequest &request, QObject *context, ExchangeCallback done)
{
    if (busy)
        return false;
    setBusy(true);
    abandoned.store(false);
    const Resource resource = current;
    const QPointer<QObject> guard(context);
    const bool contextSet = context != nullptr;
    QMetaObject::invokeMethod(worker, [this, resource, request, guard, contextSet, done] {
        const ExchangeResult result = worker->run(resource, request);
        QMetaObject::invokeMethod(
            this, [this, result, guard, contextSet, done] { deliver(result, done, guard, contextSet); },
            Qt::QueuedConnection);
    });
    return true;
}

ExchangeResult InstrumentSession::requestNow(const ExchangeRequest &request)
{
    ExchangeResult result;
    const Resource resource = current;
    // The worker takes requests in order, so this one waits for the one in flight.
    QMetaObject::invokeMethod(
        worker,
        [this, &result, &request, resource] {
            abandoned.store(false);
            result = worker->run(resource, request);
        },
        Qt::BlockingQueuedConnection);
    return result;
}

bool InstrumentSession::abandon()
{
    abandoned.store(true);
    // A wait for a service request gives up at once on every link that has one.
    return transportCapabilities(current).abandonsRead || requestWait.load();
}

bool InstrumentSession::canWaitForServiceRequest() const
{
    return transportCapabilities(current).waitsForServiceRequest;
}

void InstrumentSession::deliver(const ExchangeResult &result, const ExchangeCallback &done,
                                const QPointer<QObject> &context, bool contextSet)
{
    setBusy(false);
    // The report comes first: whoever shows it in a modal box does so before the
    // result's own text appears.
    if (!result.failure.title.isEmpty())
        emit failed(result.failure.title, result.failure.text);
    if (!done || (contextSet && !context))
        return; // whoever asked is gone
    if (context && context->thread() != QThread::currentThread())
        QMetaObject::invokeMethod(context, [done, result] { done(result); }, Qt::QueuedConnection);
    else
        done(result);
}

void InstrumentSession::setBusy(bool value)
{
    if (busy == value)
        return;
    busy = value;
    emit busyChanged(value);
}

#include "instrumentsession.moc"
