#ifndef KESTRAME_MEASUREMENTRUN_H
#define KESTRAME_MEASUREMENTRUN_H

#include <QObject>

class InstrumentSession;
class QTimer;

// The averaged run: a chain of ticks, one every half second, each reading the marker
// through the session and adding its Y to running sums. After the set number of
// readings, or at the first tick after stop(), the point (X of the last reading, mean
// Y, spread of the Ys) is handed out and the run is idle again.
class MeasurementRun : public QObject
{
    Q_OBJECT

public:
    explicit MeasurementRun(InstrumentSession *session, QObject *parent = nullptr);

    // Readings per point, read at every tick.
    void setReadingsPerPoint(int count) { readingsPerPoint = count; }

    bool isIdle() const { return idle; }
    int tickCount() const { return ticks; }
    double ySum() const { return sum; }
    bool tickPending() const;

    // Starts a run. A stopped run whose last tick is still pending takes that reading
    // now and adds its point first, so the new run starts alone with its own count
    // and sums.
    void start();
    // The run ends at its next tick, which is already armed.
    void stop();

public slots:
    void tick();

signals:
    void idleChanged(bool idle);
    void progress(int percent);
    void pointReady(double x, double mean, double spread);

private:
    void setIdle(bool isIdle);

    InstrumentSession *session;
    QTimer *tickTimer;
    int readingsPerPoint = 10;
    bool idle = true;
    double sum = 0.0;
    double squareSum = 0.0;
    int ticks = 0;
};

#endif
