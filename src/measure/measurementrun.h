#ifndef KESTRAME_MEASUREMENTRUN_H
#define KESTRAME_MEASUREMENTRUN_H

#include <QObject>
#include <QString>

class InstrumentSession;
class QTimer;
struct ExchangeResult;

// The averaged run: the first marker reading at once, then one every half second
// after the previous one came back, each adding its Y to running sums. After the set
// number of readings, or with the first reading that comes back after stop(), the
// point (X of the last reading, mean Y, spread of the Ys) is handed out. The first
// failed reading ends the run without a point.
class MeasurementRun : public QObject
{
    Q_OBJECT

public:
    explicit MeasurementRun(InstrumentSession *session, QObject *parent = nullptr);

    // Readings per point, read at every reading.
    void setReadingsPerPoint(int count) { readingsPerPoint = count; }

    bool isIdle() const { return idle; }
    int tickCount() const { return ticks; }
    double ySum() const { return sum; }
    // A reading is armed and waits for its time.
    bool tickPending() const;
    // A reading is on its way to or from the instrument.
    bool readingInFlight() const { return inFlight != 0; }

    // Starts a run. A stopped run whose last reading is still to come takes it first
    // and adds its point, so the new run starts alone with its own count and sums.
    void start();
    // Asks the run to end: the armed reading, or the one in flight, is its last.
    void stop();
    // Ends the run without a point. A reading in flight is dropped when it comes back,
    // and the run then reports itself failed as "stopped".
    void cancel();

public slots:
    // Takes the next reading now.
    void tick();

signals:
    void idleChanged(bool idle);
    void progress(int percent);
    void pointReady(double x, double mean, double spread);
    // The run ended without a point: reading `reading` of `total` failed.
    void runFailed(int reading, int total, const QString &reason);

private:
    void begin();
    void readingDone(quint64 id, const ExchangeResult &result);
    void setIdle(bool isIdle);

    InstrumentSession *session;
    QTimer *tickTimer;
    int readingsPerPoint = 10;
    bool idle = true;
    bool startWhenDone = false;
    bool cancelled = false;
    double sum = 0.0;
    double squareSum = 0.0;
    int ticks = 0;
    quint64 inFlight = 0;
};

#endif
