#include "data/pointfileloader.h"

#include <QFile>
#include <QThread>

#include <algorithm>
#include <new>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// The file as readPoints() sees it: reads that stop at a cancel, and that say how far
// they got.
class WatchedFile : public QIODevice
{
public:
    WatchedFile(QFile &file, const std::atomic<bool> &cancelled, std::function<void(qint64)> onRead)
        : file(file),
          cancelled(cancelled),
          onRead(std::move(onRead))
    {
    }

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (cancelled.load())
            return 0; // the end, as far as the reader is concerned
        const qint64 n = file.read(data, maxSize);
        if (n > 0)
            onRead(file.pos());
        return n;
    }

    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QFile &file;
    const std::atomic<bool> &cancelled;
    std::function<void(qint64)> onRead;
};

} // namespace

PointFileLoader::PointFileLoader(QObject *parent)
    : QObject(parent)
{
}

PointFileLoader::~PointFileLoader()
{
    if (thread) {
        cancelled = true;
        thread->wait();
        delete thread;
    }
}

bool PointFileLoader::start(const QString &fileName)
{
    if (thread)
        return false;
    cancelled = false;
    ok = false;
    error.clear();
    skipped = cSkippedLines();
    thread = QThread::create([this, fileName] { read(fileName); });
    connect(thread, &QThread::finished, this, &PointFileLoader::done);
    thread->start();
    return true;
}

void PointFileLoader::cancel()
{
    cancelled = true;
}

void PointFileLoader::read(const QString &fileName)
{
    // Runs on the thread; what it hands over is queued to the loader's thread, where a
    // cancel made meanwhile drops it.
    const auto post = [this](std::function<void()> what) {
        QMetaObject::invokeMethod(this, [this, what] {
            if (!cancelled.load())
                what();
        }, Qt::QueuedConnection);
    };
    try {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly)) {
            error = file.errorString();
            return;
        }
        const qint64 total = file.size();
        qint64 reported = 0;
        WatchedFile watched(file, cancelled, [&](qint64 position) {
            if (position - reported >= total / 200 || position == total) { // about every half percent
                reported = position;
                post([this, position, total] { emit progress(position, total); });
            }
        });
        watched.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        QVector<cPoint> batch;
        batch.reserve(batchSize);
        ok = readPoints(watched, [&](double x, double y, double dY) {
            batch.append(cPoint{x, y, dY});
            if (batch.size() == batchSize) {
                post([this, batch] { emit batchReady(batch); });
                batch.clear();
                batch.reserve(batchSize);
            }
        }, &skipped);
        if (!ok)
            error = file.errorString();
        else if (!batch.isEmpty())
            post([this, batch] { emit batchReady(batch); });
    } catch (const std::bad_alloc &) {
        ok = false;
        error = QStringLiteral("there is not enough memory to read it");
    }
}

void PointFileLoader::done()
{
    thread->deleteLater();
    thread = nullptr;
    // After every batch: they were queued before the thread finished.
    emit finished(ok && !cancelled.load(), cancelled.load(), error, skipped);
}

qint64 estimatedPointCount(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray sample = file.read(64 * 1024);
    if (sample.isEmpty())
        return 0;
    // A last line without its LF counts too.
    const qint64 lines = std::max<qint64>(1, sample.count('\n') + (sample.endsWith('\n') ? 0 : 1));
    return qint64(double(file.size()) * double(lines) / double(sample.size()));
}

qint64 pointsThatFit()
{
    qint64 available = -1;
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : meminfo.readAll().split('\n')) {
            if (line.startsWith("MemAvailable:")) {
                available = line.mid(13).trimmed().split(' ').first().toLongLong() * 1024;
                break;
            }
        }
    }
    if (available < 0)
        available = qint64(::sysconf(_SC_AVPHYS_PAGES)) * qint64(::sysconf(_SC_PAGESIZE));
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        available = std::min<qint64>(available, qint64(limit.rlim_cur));
    return std::max<qint64>(0, available / bytesPerTableRow);
}
