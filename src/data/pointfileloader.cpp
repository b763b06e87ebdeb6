#include "data/pointfileloader.h"

#include <QFile>
#include <QThread>

#include <algorithm>
#include <new>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

bool PointFileLoader::start(const QString &fileName, qint64 maxPoints)
{
    if (thread)
        return false;
    cancelled = false;
    ok = false;
    error.clear();
    skipped = cSkippedLines();
    hasRecord = false;
    fileRecord = MeasurementRecord();
    thread = QThread::create([this, fileName, maxPoints] { read(fileName, maxPoints); });
    connect(thread, &QThread::finished, this, &PointFileLoader::done);
    thread->start();
    return true;
}

void PointFileLoader::cancel()
{
    cancelled = true;
}

void PointFileLoader::read(const QString &fileName, qint64 maxPoints)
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
        QFile file;
        if (!openPointFile(file, fileName, &error))
            return;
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
        bool tooMany = false;
        QList<QByteArray> comments;
        ok = readPoints(watched, [&](double x, double y, double dY) {
            batch.append(cPoint{x, y, dY});
            if (batch.size() == batchSize) {
                post([this, batch] { emit batchReady(batch); });
                batch.clear();
                batch.reserve(batchSize);
            }
        }, &skipped, maxPoints, &tooMany, &comments);
        // Read here, handed over with finished(): the thread has ended by then.
        hasRecord = parseRecord(comments, &fileRecord);
        if (tooMany)
            error = tooManyPointsReason(maxPoints);
        else if (!ok)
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

bool openPointFile(QFile &file, const QString &fileName, QString *error)
{
    // Without O_NONBLOCK, opening a FIFO would wait for a writer for ever.
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        file.setFileName(fileName);
        file.open(QIODevice::ReadOnly); // for the reason, in the words QFile gives it
        *error = file.errorString();
        file.close();
        return false;
    }
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        *error = QStringLiteral("not a regular file");
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = file.errorString();
        return false;
    }
    return true;
}

namespace {

// Samples of this size, this many, spread from the start to the end of the file: a
// long line (a comment, a header) at the top cannot hide the short ones after it.
constexpr qint64 samplePiece = 64 * 1024;
constexpr int samplePieces = 16;

// The line ends in a piece as the reader takes them: LF, CR LF (one end) and a lone CR.
qint64 lineEnds(const QByteArray &piece)
{
    qint64 ends = 0;
    const char *p = piece.constData();
    const char *const end = p + piece.size();
    for (; p < end; ++p) {
        if (*p == '\n')
            ++ends;
        else if (*p == '\r' && (p + 1 == end || p[1] != '\n'))
            ++ends;
    }
    return ends;
}

} // namespace

qint64 estimatedPointCount(const QString &fileName)
{
    QFile file;
    QString error;
    if (!openPointFile(file, fileName, &error))
        return -1;
    const qint64 size = file.size();
    if (size <= 0)
        return 0;
    qint64 sampled = 0, ends = 0;
    bool lastEnds = false; // the file's last byte ends a line
    if (size <= samplePiece * samplePieces) {
        const QByteArray all = file.readAll();
        sampled = all.size();
        ends = lineEnds(all);
        lastEnds = all.endsWith('\n') || all.endsWith('\r');
    } else {
        for (int i = 0; i < samplePieces; ++i) {
            if (!file.seek((size - samplePiece) * i / (samplePieces - 1)))
                return -1;
            const QByteArray piece = file.read(samplePiece);
            sampled += piece.size();
            ends += lineEnds(piece);
            if (i == samplePieces - 1)
                lastEnds = piece.endsWith('\n') || piece.endsWith('\r');
        }
    }
    if (sampled <= 0)
        return -1;
    // A last line without its line end counts too.
    return qint64(double(size) * double(ends) / double(sampled) + 0.5) + (lastEnds ? 0 : 1);
}

qint64 pointsThatFit()
{
    bool set = false;
    const qint64 testFigure = qEnvironmentVariable("KESTRAME_TEST_POINTS_THAT_FIT").toLongLong(&set);
    if (set)
        return std::max<qint64>(0, testFigure);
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

QString pointsThatCannotFit(const QString &fileName, const QString &shownName, qint64 *fit)
{
    const qint64 estimate = estimatedPointCount(fileName);
    *fit = pointsThatFit();
    if (estimate <= *fit)
        return QString(); // a file that cannot be read says why when it is read
    return QStringLiteral("%1 holds about %2 points; at most %3 fit in this machine's memory")
        .arg(shownName)
        .arg(estimate)
        .arg(*fit);
}

QString tooManyPointsReason(qint64 fit)
{
    return QStringLiteral("it holds more points than fit in this machine's memory (at most %1)").arg(fit);
}
