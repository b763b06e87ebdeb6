// kestrame-simulator's HiSLIP server as clients meet it: the tool's own client for the
// ordinary exchanges, hand-made messages for the ones a well-behaved client never sends.
#include <QFile>
#include <QTcpSocket>
#include <QtEndian>
#include <QtTest>

#include <memory>

#include "instrument/hisliptransport.h"
#include "support/hislipmessage.h"
#include "support/simulatorprocess.h"

namespace {

const QByteArray analyserIdentity = "Kestrame,Simulated Analyser,0," KESTRAME_VERSION "\n";

struct Received
{
    int type = -1; // -1: none in time
    int control = 0;
    quint32 parameter = 0;
    QByteArray payload;
};

Received nextMessage(QTcpSocket &socket, int waitMs = 5000)
{
    QDeadlineTimer deadline(waitMs);
    while (socket.bytesAvailable() < 16 && !deadline.hasExpired())
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
    Received r;
    if (socket.bytesAvailable() < 16)
        return r;
    const QByteArray header = socket.read(16);
    const quint64 length = qFromBigEndian<quint64>(header.constData() + 8);
    while (quint64(socket.bytesAvailable()) < length && !deadline.hasExpired())
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
    r.type = quint8(header[2]);
    r.control = quint8(header[3]);
    r.parameter = qFromBigEndian<quint32>(header.constData() + 4);
    r.payload = socket.read(qint64(length));
    return r;
}

qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

class tst_SimulatorHislip : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void badOpenings_data();
    void badOpenings();
    void floodingClientHarmsNoOne();

private:
    bool start();
    // A session of hand-made messages with the analyser; returns its sync channel.
    bool openSession(QTcpSocket &sync, QTcpSocket &async);

    std::unique_ptr<SimulatorProcess> simulator;
};

void tst_SimulatorHislip::cleanup()
{
    simulator.reset();
}

bool tst_SimulatorHislip::start()
{
    simulator = std::make_unique<SimulatorProcess>();
    QString error;
    const bool started = simulator->start({"--port", "0", "--hislip-port", "0"}, &error);
    if (!started)
        qWarning("%s", qPrintable(error));
    return started;
}

bool tst_SimulatorHislip::openSession(QTcpSocket &sync, QTcpSocket &async)
{
    sync.connectToHost(QHostAddress::LocalHost, simulator->hislipPort);
    async.connectToHost(QHostAddress::LocalHost, simulator->hislipPort);
    if (!sync.waitForConnected(5000) || !async.waitForConnected(5000))
        return false;
    sync.write(hislipMessage(0, 0, 0x0100'0000 | 0x5454, "hislip0"));
    const Received response = nextMessage(sync);
    if (response.type != 1)
        return false;
    async.write(hislipMessage(17, 0, response.parameter & 0xffff));
    return nextMessage(async).type == 18;
}

void tst_SimulatorHislip::badOpenings_data()
{
    // What arrives first on a new connection, and the fatal error code it earns.
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<int>("code");
    QTest::newRow("not HiSLIP") << QByteArray("*IDN?\n").repeated(4) << 1;
    QTest::newRow("data before Initialize") << hislipMessage(7, 0, 0xffffff00, "*IDN?") << 3;
    QTest::newRow("unknown session") << hislipMessage(17, 0, 0x7777) << 3;
}

void tst_SimulatorHislip::badOpenings()
{
    QFETCH(QByteArray, first);
    QFETCH(int, code);
    QVERIFY(start());
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, simulator->hislipPort);
    QVERIFY(socket.waitForConnected(5000));
    socket.write(first);

    const Received r = nextMessage(socket);
    QCOMPARE(r.type, 2); // FatalError
    QCOMPARE(r.control, code);
    QVERIFY(!r.payload.isEmpty());
    QVERIFY(socket.state() == QAbstractSocket::UnconnectedState || socket.waitForDisconnected(5000));
    QCOMPARE(simulator->process.state(), QProcess::Running);
}

void tst_SimulatorHislip::floodingClientHarmsNoOne()
{
    QVERIFY(start());
    QTcpSocket sync, async;
    QVERIFY(openSession(sync, async));
    const qint64 before = residentKiB(simulator->process.processId());
    QVERIFY(before > 0);

    // 32 MiB of queries (more than the system's socket buffers hold) whose replies are
    // never read: this side takes in no more than a few KiB of them.
    sync.setReadBufferSize(4096);
    const QByteArray query = hislipMessage(7, 0, 0xffffff00, "*IDN?");
    sync.write(query.repeated(32 * 1024 * 1024 / query.size()));
    // Until the server stops taking them.
    QDeadlineTimer deadline(20000);
    for (qint64 left = sync.bytesToWrite(); left > 0 && !deadline.hasExpired();) {
        sync.waitForBytesWritten(500);
        if (sync.bytesToWrite() == left)
            break;
        left = sync.bytesToWrite();
    }
    QVERIFY2(sync.bytesToWrite() > 0, "the server took every query though no reply was read");

    // Another client is answered all the while.
    HislipTransport other(QStringLiteral("127.0.0.1"), simulator->hislipPort, QStringLiteral("hislip0"), lookupHost, 5000);
    TransportFailure failure;
    QVERIFY2(other.open(&failure), qPrintable(failure.text));
    for (int i = 0; i < 20; ++i) {
        QVERIFY(other.write("*IDN?", &failure));
        const RawReply reply = other.read(5000, &failure);
        QCOMPARE(int(reply.status), int(RawReply::Received));
        QCOMPARE(reply.bytes, analyserIdentity);
    }
    // What waits for the flooding client is bounded (unread replies: about 1 MiB).
#ifdef __SANITIZE_ADDRESS__
    // AddressSanitizer keeps freed memory in quarantine, so a bound on resident memory means nothing there.
    Q_UNUSED(before)
#else
    const qint64 after = residentKiB(simulator->process.processId());
    QVERIFY2(after - before < 12 * 1024, qPrintable(QStringLiteral("grew by %1 KiB").arg(after - before)));
#endif
}

QTEST_GUILESS_MAIN(tst_SimulatorHislip)
#include "tst_simulatorhislip.moc"
