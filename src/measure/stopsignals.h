#ifndef KESTRAME_STOPSIGNALS_H
#define KESTRAME_STOPSIGNALS_H

#include <QObject>
#include <QString>

class QSocketNotifier;

// SIGINT, SIGTERM and SIGHUP turned into a Qt signal on the event loop (through a
// self-pipe), so that a stop takes the same path as Stop Sweep or a closing window.
// After the first one the signals get their default action back: a second Ctrl+C
// ends the program at once.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

    // False when the pipe or the handlers cannot be set up.
    bool install();

    // "SIGINT", "SIGTERM", "SIGHUP": the name of a signal this object catches.
    static QString name(int signal);

signals:
    void stopRequested(int signal);

private:
    void readPipe();

    QSocketNotifier *notifier = nullptr;
};

#endif
