#ifndef KESTRAME_POINTFILELOADER_H
#define KESTRAME_POINTFILELOADER_H

#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>

#include "data/measurementrecord.h"
#include "data/pointfile.h"

class QThread;

// Reads a point file on a thread of its own and hands the points over in batches, so
// that the thread that owns the table stays free between them. Everything it emits
// arrives on the loader's own thread.
class PointFileLoader : public QObject
{
    Q_OBJECT

public:
    explicit PointFileLoader(QObject *parent = nullptr);
    // Cancels a read still running and waits for its thread.
    ~PointFileLoader() override;

    // Points per batch: small enough that putting one into the table never holds
    // the window up for long.
    static constexpr int batchSize = 2048;

    // Starts reading fileName; false (and nothing emitted) while a read runs. A file
    // found to hold more than maxPoints points (below 0: no limit) fails at the first
    // point beyond them, with tooManyPointsReason().
    bool start(const QString &fileName, qint64 maxPoints = -1);
    // Ends the read as soon as it can; finished() still comes, with cancelled set,
    // and no batch comes after the call.
    void cancel();
    bool isRunning() const { return thread != nullptr; }
    // From finished() on: the file's measurement record, when it has one.
    const MeasurementRecord *record() const { return hasRecord ? &fileRecord : nullptr; }

signals:
    void batchReady(const QVector<cPoint> &points);
    void progress(qint64 bytesRead, qint64 bytesTotal);
    // ok is false, with the reason, when the file could not be read to its end.
    void finished(bool ok, bool cancelled, const QString &error, const cSkippedLines &skipped);

private:
    void read(const QString &fileName, qint64 maxPoints);
    void done();

    QThread *thread = nullptr;
    std::atomic<bool> cancelled{false};
    bool ok = false;
    QString error;
    cSkippedLines skipped;
    bool hasRecord = false;
    MeasurementRecord fileRecord;
};

class QFile;

// Opens a point file for reading. What is not a regular file (a device such as
// /dev/zero, a FIFO, a folder) is refused with "not a regular file", without
// waiting for a writer and without reading it: it could be endless.
bool openPointFile(QFile &file, const QString &fileName, QString *error);

// About how many points a file holds, estimated from its size and the line ends the
// reader takes (LF, CR LF, a lone CR) in samples spread over the whole file; -1
// when it cannot be read (not a regular file included).
qint64 estimatedPointCount(const QString &fileName);

// About how many rows of the table still fit in this machine's memory (what the
// kernel calls available, and no more than the address space limit allows). A test
// sets its own figure in KESTRAME_TEST_POINTS_THAT_FIT.
qint64 pointsThatFit();

// The memory guard, before anything changes: the refusal (shownName first) when the
// file's points cannot fit, else an empty text. *fit gets the points that fit, which
// the reader then keeps to: the estimate is only an estimate.
QString pointsThatCannotFit(const QString &fileName, const QString &shownName, qint64 *fit);

// Why a read stopped at that limit.
QString tooManyPointsReason(qint64 fit);

// The memory one row takes in the table, its undo step and the read (bytes, rounded up).
constexpr qint64 bytesPerTableRow = 1024;

#endif
