#ifndef KESTRAME_INSTRUMENTSESSION_H
#define KESTRAME_INSTRUMENTSESSION_H

#include <QObject>
#include <QString>

#include "instrument/gpibdriver.h"
#include "instrument/markerpos.h"

// The link to the analyser: opens, clears, writes, reads and closes the device
// through the driver table. A failed driver call is reported through failed() with
// the report text (the message, the status word, error code and count); the session
// never shows anything itself.
class InstrumentSession : public QObject
{
    Q_OBJECT

public:
    explicit InstrumentSession(QObject *parent = nullptr);

    // Loads the platform driver (or the one KESTRAME_GPIB_LIBRARY names) unless a
    // driver is set already. A driver that cannot be loaded is reported by the first
    // open(), not here.
    void loadDriver();
    // Replaces the driver (a test fake, or a library loaded by the caller).
    void setDriver(const GpibDriver &driver);
    bool isSimulated() const { return driver.simulated; }

    // Primary GPIB address used by the next open().
    void setAddress(int address) { this->address = address; }
    int deviceDescriptor() const { return device; }

    // Opens and clears the device unless it is open already. False on failure, after
    // failed() was emitted.
    bool open();
    // On failure emits failed() and closes the device, so that the rest of the
    // caller's sequence does nothing and its reads give 0.
    void write(const QString &command);
    // The number in the reply; 0 when no device is open or the reply is unusable.
    double read();
    void close();

    // Open, query the marker's X then Y, close.
    MarkerPos readMarkerPos();

signals:
    void failed(const QString &report);
    void simulatedChanged(bool simulated);

private:
    void fail(const QString &message);

    GpibDriver driver; // all null until loaded or injected
    int address = 21;
    int device = 0;
};

#endif
