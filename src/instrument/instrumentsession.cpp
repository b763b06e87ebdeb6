#include "instrument/instrumentsession.h"

#include <QThread>

#include <memory>

#include "instrument/gpibtransport.h"
#include "instrument/vxi11transport.h"

// Lives on the session's thread: the driver table, the lookup and every transport
// are touched there only.
class InstrumentWorker : public QObject
{
    Q_OBJECT

public:
    explicit InstrumentWorker(std::atomic<bool> *deviceOpen)
        : deviceOpen(deviceOpen)
    {
    }

    GpibDriver driver;
    HostLookup lookup = lookupHost;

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

    ExchangeResult run(const Resource &resource, const QList<QByteArray> &commands,
                       const QList<QByteArray> &queries, bool asText)
    {
        ExchangeResult result;
        keepOnly(resource);
        if (!transport) {
            if (resource.kind == Resource::Socket)
                transport = std::make_unique<SocketTransport>(resource.host, resource.port, lookup);
            else if (resource.kind == Resource::Vxi11)
                transport = std::make_unique<Vxi11Transport>(resource.host, resource.device, lookup);
            else
                transport = std::make_unique<GpibTransport>(&driver, resource.board, resource.address);
            linked = resource;
        }

        const bool wasSimulated = driver.simulated;
        const bool opened = transport->open(&result.failure);
        if (driver.simulated != wasSimulated)
            emit simulatedChanged(driver.simulated);
        if (!opened) {
            result.reason = ReadingReason::notOpen();
            return result;
        }
        deviceOpen->store(true);
        const auto end = [&](const QString &reason) {
            result.reason = reason;
            // GPIB devices are opened per action; a LAN link stays while it is sound
            // (the transport closed it if not).
            if (resource.kind == Resource::Gpib)
                transport->close();
            deviceOpen->store(transport->isOpen());
            return result;
        };
        for (const QByteArray &command : commands) {
            if (!transport->write(command, &result.failure))
                return end(ReadingReason::writeFailed());
        }
        for (const QByteArray &query : queries) {
            if (!transport->write(query, &result.failure))
                return end(ReadingReason::writeFailed());
            const RawReply reply = transport->read(replyTimeLimitMs, &result.failure);
            if (asText) {
                QByteArray text;
                QString reason;
                if (!replyText(reply, &text, &reason))
                    return end(reason);
                result.text = QString::fromUtf8(text).trimmed();
            } else {
                const Reading reading = readingFromReply(reply);
                if (!reading.ok)
                    return end(reading.reason);
                result.values << reading.value;
            }
        }
        result.ok = true;
        return end(QString());
    }

signals:
    void simulatedChanged(bool simulated);

private:
    std::atomic<bool> *deviceOpen;
    std::unique_ptr<Transport> transport;
    Resource linked; // where transport leads
};

InstrumentSession::InstrumentSession(QObject *parent)
    : QObject(parent),
      thread(new QThread(this)),
      worker(new InstrumentWorker(&deviceOpen))
{
    qRegisterMetaType<ExchangeResult>();
    thread->setObjectName(QStringLiteral("instrument"));
    worker->moveToThread(thread);
    connect(worker, &InstrumentWorker::simulatedChanged, this, [this](bool value) {
        simulated = value;
        emit simulatedChanged(value);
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
    if (loaded && worker->driver.simulated != simulated) {
        simulated = worker->driver.simulated;
        emit simulatedChanged(simulated);
    }
}

void InstrumentSession::setDriver(const GpibDriver &driver)
{
    QMetaObject::invokeMethod(worker, [this, driver] { worker->driver = driver; }, Qt::BlockingQueuedConnection);
    simulated = driver.simulated;
    emit simulatedChanged(simulated);
}

void InstrumentSession::setHostLookup(const HostLookup &lookup)
{
    QMetaObject::invokeMethod(worker, [this, lookup] { worker->lookup = lookup; }, Qt::BlockingQueuedConnection);
}

void InstrumentSession::setResource(const Resource &resource)
{
    // A link to another instrument is closed at once, not at the next exchange.
    if (!(resource == current))
        QMetaObject::invokeMethod(worker, [this, resource] { worker->keepOnly(resource); });
    current = resource;
}

quint64 InstrumentSession::exchange(const QList<QByteArray> &commands, const QList<QByteArray> &queries)
{
    return start(commands, queries, false);
}

quint64 InstrumentSession::queryText(const QByteArray &query)
{
    return start({}, {query}, true);
}

quint64 InstrumentSession::start(const QList<QByteArray> &commands, const QList<QByteArray> &queries, bool asText)
{
    if (busy)
        return 0;
    const quint64 id = ++lastId;
    setBusy(true);
    const Resource resource = current;
    QMetaObject::invokeMethod(worker, [this, id, resource, commands, queries, asText] {
        const ExchangeResult result = worker->run(resource, commands, queries, asText);
        QMetaObject::invokeMethod(this, [this, id, result] { deliver(id, result); }, Qt::QueuedConnection);
    });
    return id;
}

void InstrumentSession::deliver(quint64 id, const ExchangeResult &result)
{
    setBusy(false);
    // The report comes first: whoever shows it in a modal box does so before the
    // result's own text appears.
    if (!result.failure.title.isEmpty())
        emit failed(result.failure.title, result.failure.text);
    emit finished(id, result);
}

void InstrumentSession::setBusy(bool value)
{
    if (busy == value)
        return;
    busy = value;
    emit busyChanged(value);
}

#include "instrumentsession.moc"
