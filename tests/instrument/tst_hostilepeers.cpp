// Instruments that attack: peers on 127.0.0.1 (each on a thread of its own, so that it
// floods while the client waits) that send replies of other calls, empty fragments,
// replies that never end, or junk. Whatever they send, every exchange ends within its
// time limit plus a margin, with its reason, and the client's memory stays bounded.
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <thread>

#include "instrument/hisliptransport.h"
#include "instrument/ieeeblock.h"
#include "instrument/oncrpc.h"
#include "instrument/sockettransport.h"
#include "support/hislipmessage.h"

namespace {

// Short limits: a hostile peer is given this long, and the margin besides. On a quiet
// machine an exchange ends well within a second of its limit (the fuzz targets check
// that); the margin is wider because the flooding thread and the client share the
// cores with whatever else runs. Before these checks, such peers held a call for ever.
constexpr int limitMs = 300;
constexpr int marginMs = 3000;
// What the client's peak memory may grow by while it is flooded.
constexpr qint64 memoryBoundKiB = 64 * 1024;

// The peak so far becomes the memory in use now, so that each row's peak is its own
// and not one an earlier row left behind (Linux: clear_refs, "5").
void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

qint64 peakMemoryKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

bool memoryWithinBound(qint64 peakBeforeKiB)
{
#ifdef __SANITIZE_ADDRESS__
    // AddressSanitizer keeps freed memory in quarantine, so a bound on resident memory
    // means nothing there: a flood of small messages fills the quarantine.
    Q_UNUSED(peakBeforeKiB)
    return true;
#else
    return peakMemoryKiB() - peakBeforeKiB < memoryBoundKiB;
#endif
}

using Stop = std::atomic<bool>;

// Writes all of `bytes` unless the client goes or the peer is stopped; false then.
bool writeAll(QTcpSocket &socket, const QByteArray &bytes, const Stop &stop)
{
    if (socket.state() != QAbstractSocket::ConnectedState || socket.write(bytes) != bytes.size())
        return false;
    while (socket.bytesToWrite() > 0)
        if (stop || (!socket.waitForBytesWritten(50) && socket.state() != QAbstractSocket::ConnectedState))
            return false;
    return true;
}

// Reads exactly n bytes within a few seconds.
QByteArray readExactly(QTcpSocket &socket, int n)
{
    QByteArray bytes;
    QDeadlineTimer deadline(5000);
    while (bytes.size() < n && !deadline.hasExpired()) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        bytes += socket.read(n - bytes.size());
    }
    return bytes;
}

// What the peer has flooded so far.
std::atomic<qint64> flooded{0};

// Sends `chunk` over and over, at most `bytesPerSecond` when that is set.
void flood(QTcpSocket &socket, const QByteArray &chunk, const Stop &stop, int bytesPerSecond = 0)
{
    QElapsedTimer clock;
    clock.start();
    qint64 sent = 0;
    while (!stop && writeAll(socket, chunk, stop)) {
        sent += chunk.size();
        flooded = sent;
        if (bytesPerSecond > 0)
            while (!stop && sent * 1000 / bytesPerSecond > clock.elapsed())
                QThread::msleep(5);
    }
}

QByteArray junk(int size)
{
    std::mt19937 random(29);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(random());
    return bytes;
}

QByteArray word(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// A peer listening on 127.0.0.1 on a port the system picks, serving one client on a
// thread of its own with `behaviour` until the client goes or the test ends.
class HostilePeer
{
public:
    using Behaviour = std::function<void(QTcpServer &server, const Stop &stop)>;

    explicit HostilePeer(Behaviour behaviour)
    {
        std::promise<quint16> listening;
        std::future<quint16> port = listening.get_future();
        thread = std::thread([this, behaviour, listening = std::move(listening)]() mutable {
            QTcpServer server;
            listening.set_value(server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0);
            behaviour(server, stop);
        });
        serverPort = port.get();
    }
    ~HostilePeer()
    {
        stop = true;
        thread.join();
    }
    quint16 port() const { return serverPort; }

private:
    Stop stop{false};
    std::thread thread;
    quint16 serverPort = 0;
};

// The next client, connected, or null.
std::unique_ptr<QTcpSocket> accept(QTcpServer &server, const Stop &stop)
{
    while (!stop && !server.hasPendingConnections())
        server.waitForNewConnection(50);
    return std::unique_ptr<QTcpSocket>(stop ? nullptr : server.nextPendingConnection());
}

// ---- ONC RPC ----

// One accepted RPC reply record to the call `xid`, with no results.
QByteArray rpcReply(quint32 xid)
{
    const QByteArray body = word(xid) + word(1) + word(0) + word(0) + word(0) + word(0);
    return word(0x80000000u | quint32(body.size())) + body;
}

// Reads the client's call and then does `then` with its xid.
HostilePeer::Behaviour afterCall(std::function<void(QTcpSocket &, quint32 xid, const Stop &)> then)
{
    return [then](QTcpServer &server, const Stop &stop) {
        const std::unique_ptr<QTcpSocket> socket = accept(server, stop);
        if (!socket)
            return;
        const QByteArray head = readExactly(*socket, 8);
        if (head.size() == 8)
            then(*socket, qFromBigEndian<quint32>(head.constData() + 4), stop);
    };
}

QByteArray repeated(const QByteArray &piece, int size)
{
    QByteArray bytes;
    while (bytes.size() < size)
        bytes += piece;
    return bytes;
}

// ---- HiSLIP ----

// Reads one message; its type, or -1.
int readHislip(QTcpSocket &socket)
{
    const QByteArray head = readExactly(socket, 16);
    if (head.size() < 16)
        return -1;
    const auto length = int(qFromBigEndian<quint64>(head.constData() + 8));
    readExactly(socket, length);
    return quint8(head[2]);
}

// Sets up a session as an instrument would, takes the client's command, then does
// `then` on the synchronous channel with the command's message id.
HostilePeer::Behaviour afterCommand(std::function<void(QTcpSocket &, quint32 id, const Stop &)> then)
{
    return [then](QTcpServer &server, const Stop &stop) {
        const std::unique_ptr<QTcpSocket> sync = accept(server, stop);
        if (!sync || readHislip(*sync) != 0 || !writeAll(*sync, hislipMessage(1, 0, 0x01000001u), stop))
            return;
        const std::unique_ptr<QTcpSocket> async = accept(server, stop);
        if (!async || readHislip(*async) != 17 || !writeAll(*async, hislipMessage(18, 0, 0), stop)
            || readHislip(*async) != 15 || !writeAll(*async, hislipMessage(16, 0, 0, QByteArray(8, '\0') + "\x10"), stop))
            return;
        if (readHislip(*sync) != 7) // the command, as DataEnd
            return;
        then(*sync, 0xffffff00u, stop);
    };
}

} // namespace

using Peer = std::shared_ptr<HostilePeer::Behaviour>;
Q_DECLARE_METATYPE(Peer)

static Peer behaving(HostilePeer::Behaviour behaviour)
{
    return std::make_shared<HostilePeer::Behaviour>(std::move(behaviour));
}

class tst_HostilePeers : public QObject
{
    Q_OBJECT

private slots:
    void rpcCall_data();
    void rpcCall();
    void instrumentRead_data();
    void instrumentRead();
    void blockRead_data();
    void blockRead();
};

void tst_HostilePeers::rpcCall_data()
{
    QTest::addColumn<Peer>("peer");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("error"); // empty: any

    const auto noReply = int(RpcClient::Outcome::NoReply);
    QTest::newRow("replies to another call, flooded")
        << behaving(afterCall([](QTcpSocket &s, quint32 xid, const Stop &stop) {
               flood(s, repeated(rpcReply(xid + 1), 1 << 20), stop);
           }))
        << noReply << QStringLiteral("no reply within %1 ms").arg(limitMs);
    QTest::newRow("empty fragments, flooded")
        << behaving(afterCall([](QTcpSocket &s, quint32, const Stop &stop) {
               flood(s, QByteArray(1 << 20, '\0'), stop);
           }))
        << noReply << QStringLiteral("no reply within %1 ms").arg(limitMs);
    QTest::newRow("the largest record, trickled")
        << behaving(afterCall([](QTcpSocket &s, quint32 xid, const Stop &stop) {
               if (writeAll(s, word(0x80000000u | quint32(RpcClient::maxRecordSize)) + word(xid), stop))
                   flood(s, QByteArray(1000, '\0'), stop, 100 * 1000);
           }))
        << noReply << QStringLiteral("no reply within %1 ms").arg(limitMs);
    QTest::newRow("junk, a megabyte per second")
        << behaving(afterCall([](QTcpSocket &s, quint32, const Stop &stop) {
               flood(s, junk(16 * 1024), stop, 1 << 20);
           }))
        << int(RpcClient::Outcome::Lost) << QString();
    QTest::newRow("a record beyond the largest")
        << behaving(afterCall([](QTcpSocket &s, quint32, const Stop &stop) {
               writeAll(s, word(0x80000000u | quint32(RpcClient::maxRecordSize + 1)), stop);
               flood(s, QByteArray(1 << 20, '\0'), stop);
           }))
        << int(RpcClient::Outcome::Lost) << QStringLiteral("the RPC reply is too large");
}

void tst_HostilePeers::rpcCall()
{
    QFETCH(Peer, peer);
    QFETCH(int, outcome);
    QFETCH(QString, error);
    HostilePeer hostile(*peer);
    QVERIFY(hostile.port() != 0);
    resetPeakMemory();
    const qint64 memoryBefore = peakMemoryKiB();

    RpcClient client;
    QString why;
    flooded = 0;
    QVERIFY2(client.connectTo(QHostAddress::LocalHost, hostile.port(), 5000, &why), qPrintable(why));
    QElapsedTimer clock;
    clock.start();
    QByteArray results;
    const RpcClient::Outcome got = client.call(0x0607AF, 1, 12, QByteArray(24, '\0'), limitMs, &results, &why);
    const qint64 took = clock.elapsed();
    qInfo("ended after %lld ms", took);

    QVERIFY2(took < limitMs + marginMs, qPrintable(QStringLiteral("%1 ms: %2").arg(took).arg(why)));
    QCOMPARE(int(got), outcome);
    if (!error.isEmpty())
        QCOMPARE(why, error);
    QVERIFY(!client.isConnected());
    QVERIFY2(memoryWithinBound(memoryBefore), qPrintable(QStringLiteral("%1 KiB more").arg(peakMemoryKiB() - memoryBefore)));
}

void tst_HostilePeers::instrumentRead_data()
{
    QTest::addColumn<bool>("hislip");
    QTest::addColumn<Peer>("peer");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("allowedMs"); // the read's limit, and a device clear's

    QTest::newRow("HiSLIP: Data without DataEnd")
        << true << behaving(afterCommand([](QTcpSocket &s, quint32 id, const Stop &stop) {
               flood(s, repeated(hislipMessage(6, 0, id, "-30.5,"), 1 << 20), stop);
           }))
        << "reply too long" << 2 * limitMs;
    QTest::newRow("HiSLIP: Data of another exchange, flooded")
        << true << behaving(afterCommand([](QTcpSocket &s, quint32 id, const Stop &stop) {
               flood(s, repeated(hislipMessage(7, 0, id - 2, "-30.5\n"), 1 << 20), stop);
           }))
        << "no answer in time" << 2 * limitMs;
    QTest::newRow("HiSLIP: empty Data, flooded")
        << true << behaving(afterCommand([](QTcpSocket &s, quint32 id, const Stop &stop) {
               flood(s, repeated(hislipMessage(6, 0, id), 1 << 20), stop);
           }))
        << "no answer in time" << 2 * limitMs;
    QTest::newRow("HiSLIP: junk, a megabyte per second")
        << true << behaving(afterCommand([](QTcpSocket &s, quint32, const Stop &stop) {
               flood(s, junk(16 * 1024), stop, 1 << 20);
           }))
        << "device not open" << limitMs;
    QTest::newRow("socket: junk, a megabyte per second")
        << false << behaving([](QTcpServer &server, const Stop &stop) {
               if (const std::unique_ptr<QTcpSocket> s = accept(server, stop))
                   flood(*s, junk(16 * 1024).replace('\n', ' '), stop, 1 << 20);
           })
        << "reply too long" << limitMs;
    QTest::newRow("socket: a reply trickled without its end")
        << false << behaving([](QTcpServer &server, const Stop &stop) {
               if (const std::unique_ptr<QTcpSocket> s = accept(server, stop))
                   flood(*s, "1", stop, 100);
           })
        << "no line feed" << limitMs;
}

// A link to the hostile peer, opened, with `command` sent; null (the test failed) when
// either could not be done.
std::unique_ptr<Transport> linkAsking(bool hislip, quint16 port, const QByteArray &command, TransportFailure *failure)
{
    std::unique_ptr<Transport> transport;
    if (hislip)
        transport = std::make_unique<HislipTransport>("127.0.0.1", port, "hislip0", lookupHost, limitMs);
    else
        transport = std::make_unique<SocketTransport>("127.0.0.1", port, lookupHost, limitMs);
    flooded = 0;
    if (!transport->open(failure) || !transport->write(command, failure)) {
        QTest::qFail(qPrintable(failure->text), __FILE__, __LINE__);
        return nullptr;
    }
    return transport;
}

void tst_HostilePeers::instrumentRead()
{
    QFETCH(bool, hislip);
    QFETCH(Peer, peer);
    QFETCH(QString, reason);
    QFETCH(int, allowedMs);
    HostilePeer hostile(*peer);
    QVERIFY(hostile.port() != 0);
    resetPeakMemory();
    const qint64 memoryBefore = peakMemoryKiB();

    TransportFailure failure;
    const std::unique_ptr<Transport> transport = linkAsking(hislip, hostile.port(), "*IDN?", &failure);
    QVERIFY(transport);
    // The flood has filled the link's buffers before the read begins, as it does when the
    // client was busy: all of it is there at once.
    QElapsedTimer filling;
    filling.start();
    while (flooded < (1 << 20) && !filling.hasExpired(2000))
        QThread::msleep(5);
    QElapsedTimer clock;
    clock.start();
    const Reading reading = readingFromReply(transport->read(limitMs, &failure));
    const qint64 took = clock.elapsed();
    qInfo("ended after %lld ms", took);

    QVERIFY2(took < allowedMs + marginMs, qPrintable(QStringLiteral("%1 ms: %2").arg(took).arg(reading.reason)));
    QVERIFY(!reading.ok);
    QCOMPARE(reading.reason, reason);
    QVERIFY2(memoryWithinBound(memoryBefore), qPrintable(QStringLiteral("%1 KiB more").arg(peakMemoryKiB() - memoryBefore)));
}

// A block that announces more than the tool takes, and then floods: refused by its header,
// at once, without the flood held in memory.
void tst_HostilePeers::blockRead_data()
{
    QTest::addColumn<bool>("hislip");
    QTest::addColumn<Peer>("peer");
    const QByteArray header("#899999999");
    QTest::newRow("socket: over 64 MiB, flooded")
        << false << behaving([header](QTcpServer &server, const Stop &stop) {
               if (const std::unique_ptr<QTcpSocket> s = accept(server, stop)) {
                   s->write(header);
                   flood(*s, junk(16 * 1024), stop);
               }
           });
    QTest::newRow("HiSLIP: over 64 MiB, Data flooded")
        << true << behaving(afterCommand([header](QTcpSocket &s, quint32 id, const Stop &stop) {
               s.write(hislipMessage(6, 0, id, header));
               flood(s, repeated(hislipMessage(6, 0, id, junk(1024)), 1 << 20), stop);
           }));
}

void tst_HostilePeers::blockRead()
{
    QFETCH(bool, hislip);
    QFETCH(Peer, peer);
    HostilePeer hostile(*peer);
    QVERIFY(hostile.port() != 0);
    resetPeakMemory();
    const qint64 memoryBefore = peakMemoryKiB();
    TransportFailure failure;
    const std::unique_ptr<Transport> transport = linkAsking(hislip, hostile.port(), "TRAC:DATA? TRACE1", &failure);
    QVERIFY(transport);
    QElapsedTimer clock;
    clock.start();
    const TraceValues trace = parseTrace(transport->readBlock(limitMs, 0, &failure).bytes, TraceFormat(), 0);
    const qint64 took = clock.elapsed();
    QVERIFY2(took < 2 * limitMs + marginMs, qPrintable(QStringLiteral("%1 ms: %2").arg(took).arg(trace.reason)));
    QVERIFY(!trace.ok);
    QCOMPARE(trace.reason, QStringLiteral("block of 99999999 bytes, over 64 MiB"));
    QVERIFY2(memoryWithinBound(memoryBefore), qPrintable(QStringLiteral("%1 KiB more").arg(peakMemoryKiB() - memoryBefore)));
}

QTEST_GUILESS_MAIN(tst_HostilePeers)
#include "tst_hostilepeers.moc"
