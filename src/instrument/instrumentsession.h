#ifndef KESTRAME_INSTRUMENTSESSION_H
#define KESTRAME_INSTRUMENTSESSION_H

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <atomic>

#include "instrument/gpibdriver.h"
#include "instrument/resource.h"
#include "instrument/sockettransport.h"
#include "instrument/transport.h"

class QThread;
class InstrumentWorker;

// What one exchange gave: the values read (or the reason there are none) and, when
// the driver or the network failed, the report to show the user first.
struct ExchangeResult
{
    bool ok = false;
    QList<double> values;   // one per query, when ok
    QString text;           // the reply's text, for a text query
    QString reason;         // why not, when !ok
    TransportFailure failure; // title empty when there is nothing to report
};
Q_DECLARE_METATYPE(ExchangeResult)

// The link to one instrument. Every driver call and socket operation runs on a worker
// thread that the session owns, so a reply that keeps the instrument waiting never
// freezes the window; results come back by signal on the session's thread. One
// exchange at a time: a request made while one is in flight is refused.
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
    bool isSimulated() const { return simulated; }

    void setResource(const Resource &resource);
    Resource resource() const { return current; }

    bool isBusy() const { return busy; }
    // True while the worker holds the device open.
    bool isDeviceOpen() const { return deviceOpen.load(); }

    // Open; write each of `commands`; then for each of `queries` write it and read its
    // reply as a number; close. The first failure ends the exchange. Returns an id that
    // finished() repeats, or 0 when an exchange is already in flight.
    quint64 exchange(const QList<QByteArray> &commands, const QList<QByteArray> &queries);
    // The same, reading the reply of `query` as text (e.g. *IDN?).
    quint64 queryText(const QByteArray &query);

signals:
    void busyChanged(bool busy);
    void simulatedChanged(bool simulated);
    // Emitted once per exchange, after the failure report (if any) was handled by
    // whoever shows it through failed().
    void failed(const QString &title, const QString &text);
    void finished(quint64 id, const ExchangeResult &result);

private:
    quint64 start(const QList<QByteArray> &commands, const QList<QByteArray> &queries, bool text);
    void deliver(quint64 id, const ExchangeResult &result);
    void setBusy(bool value);

    QThread *thread;
    InstrumentWorker *worker;
    Resource current;
    bool busy = false;
    bool simulated = false;
    quint64 lastId = 0;
    std::atomic<bool> deviceOpen{false};
};

#endif
