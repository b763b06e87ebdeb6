// kestrame-simulator's HiSLIP server as clients meet it: the tool's own client for the
// ordinary exchanges, hand-made messages for the ones a well-behaved client never sends
// and for the asynchronous channel's status byte, service requests and locks.
#include <QFile>
#include <QTcpSocket>
#include <QtEndian>
#include <QtTest>

#include <memory>

#include "instrument/hisliptransport.h"
#include "support/hislipmessage.h"
#include "support/simulatorprocess.h"

namespace {

// The message types of IVI-6.1 used here.
enum : quint8 {
    AsyncLock = 4,
    AsyncLockResponse = 5,
    DataEnd = 7,
    AsyncRemoteLocalControl = 10,
    AsyncRemoteLocalResponse = 11,
    AsyncServiceRequest = 20,
    AsyncStatusQuery = 21,
    AsyncStatusResponse = 22,
    AsyncLockInfo = 24,
    AsyncLockInfoResponse = 25,
};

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

// Writes now, not when the event loop next runs: the tests wait on other sockets.
void send(QTcpSocket &socket, const QByteArray &message)
{
    socket.write(message);
    socket.waitForBytesWritten(5000);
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
    void serviceRequest();
    void statusShowsHeldReply();
    void locks();
    void lockGoesWithSession();

private:
    bool start(const QStringList &environment = {});
    // A session of hand-made messages with the analyser; returns its sync channel.
    bool openSession(QTcpSocket &sync, QTcpSocket &async);

    std::unique_ptr<SimulatorProcess> simulator;
};

void tst_SimulatorHislip::cleanup()
{
    simulator.reset();
}

bool tst_SimulatorHislip::start(const QStringList &environment)
{
    simulator = std::make_unique<SimulatorProcess>(environment);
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

// At the sweep's end the server sends AsyncServiceRequest with the status byte; the
// status query then reads ESB and RQS, and RQS only once.
void tst_SimulatorHislip::serviceRequest()
{
    QVERIFY(start({"KESTRAME_SIM_SWEEP_MS=200"}));
    QTcpSocket sync, async;
    QVERIFY(openSession(sync, async));
    send(sync, hislipMessage(DataEnd, 0, 0xffffff00, "INIT:CONT OFF;*CLS;*ESE 1;*SRE 32"));
    send(sync, hislipMessage(DataEnd, 0, 0xffffff02, "INIT:IMM;*OPC"));

    const Received srq = nextMessage(async);
    QCOMPARE(srq.type, int(AsyncServiceRequest));
    QCOMPARE(srq.control, 0x60); // ESB, RQS
    send(async, hislipMessage(AsyncStatusQuery, 0, 0xffffff02));
    QCOMPARE(nextMessage(async).control, 0x60);
    send(async, hislipMessage(AsyncStatusQuery, 0, 0xffffff02));
    const Received polled = nextMessage(async);
    QCOMPARE(polled.type, int(AsyncStatusResponse));
    QCOMPARE(polled.control, 0x20);
    send(sync, hislipMessage(DataEnd, 0, 0xffffff04, "*ESR?"));
    QCOMPARE(nextMessage(sync).payload, QByteArray("1\n"));
}

// MAV while the server still holds the reply (until the sweep's end), not once it is sent.
void tst_SimulatorHislip::statusShowsHeldReply()
{
    QVERIFY(start({"KESTRAME_SIM_SWEEP_MS=300"}));
    QTcpSocket sync, async;
    QVERIFY(openSession(sync, async));
    send(sync, hislipMessage(DataEnd, 0, 0xffffff00, "INIT:CONT OFF;INIT:IMM;*OPC?"));

    // The status query may overtake the query on the other channel: asked until MAV shows.
    bool held = false;
    for (QDeadlineTimer deadline(5000); !held && !deadline.hasExpired() && sync.bytesAvailable() == 0;) {
        send(async, hislipMessage(AsyncStatusQuery, 0, 0xffffff00));
        const Received status = nextMessage(async);
        QCOMPARE(status.type, int(AsyncStatusResponse));
        held = status.control & 0x10;
        sync.waitForReadyRead(0);
    }
    QVERIFY2(held, "no MAV while the reply waited for the sweep");
    QCOMPARE(nextMessage(sync).payload, QByteArray("1\n"));
    send(async, hislipMessage(AsyncStatusQuery, 0, 0xffffff00));
    QCOMPARE(nextMessage(async).control, 0);
}

// Exclusive and shared locks, their time-outs, AsyncLockInfo, and the commands of a
// session that is shut out waiting until the lock goes.
void tst_SimulatorHislip::locks()
{
    QVERIFY(start());
    QTcpSocket aSync, aAsync, bSync, bAsync, cSync, cAsync;
    QVERIFY(openSession(aSync, aAsync) && openSession(bSync, bAsync) && openSession(cSync, cAsync));
    const auto ask = [](QTcpSocket &async, const QByteArray &message) {
        send(async, message);
        return nextMessage(async);
    };
    const auto request = [](quint32 timeoutMs, const QByteArray &name = {}) { return hislipMessage(AsyncLock, 1, timeoutMs, name); };
    const QByteArray release = hislipMessage(AsyncLock, 0, 0xffffff00);

    QCOMPARE(ask(aAsync, request(0)).control, 1);  // granted
    QCOMPARE(ask(aAsync, request(0)).control, 3);  // held already
    const Received info = ask(bAsync, hislipMessage(AsyncLockInfo, 0, 0));
    QCOMPARE(info.type, int(AsyncLockInfoResponse));
    QCOMPARE(info.control, 1); // an exclusive lock is held
    QCOMPARE(info.parameter, 1u);
    QCOMPARE(ask(bAsync, request(0)).control, 0); // not granted, no wait
    QCOMPARE(ask(bAsync, request(50)).control, 0); // nor within its wait

    // b's query waits; a is answered meanwhile.
    send(bSync, hislipMessage(DataEnd, 0, 0xffffff00, "*IDN?"));
    send(aSync, hislipMessage(DataEnd, 0, 0xffffff00, "*IDN?"));
    QCOMPARE(nextMessage(aSync).payload, analyserIdentity);
    bSync.waitForReadyRead(0);
    QCOMPARE(bSync.bytesAvailable(), 0);
    // b asks with a long wait; a's release hands it the lock, and b's query goes through.
    send(bAsync, request(30000));
    const Received released = ask(aAsync, release);
    QCOMPARE(released.type, int(AsyncLockResponse));
    QCOMPARE(released.control, 1); // the exclusive lock let go
    QCOMPARE(nextMessage(bAsync).control, 1);
    QCOMPARE(nextMessage(bSync).payload, analyserIdentity);
    QCOMPARE(ask(bAsync, release).control, 1);
    QCOMPARE(ask(bAsync, release).control, 3); // none held

    // Shared locks of one name go together; an exclusive one waits for them all.
    QCOMPARE(ask(aAsync, request(0, "bench")).control, 1);
    QCOMPARE(ask(bAsync, request(0, "bench")).control, 1);
    QCOMPARE(ask(cAsync, request(0, "other")).control, 0);
    QCOMPARE(ask(cAsync, request(0)).control, 0);
    const Received shared = ask(cAsync, hislipMessage(AsyncLockInfo, 0, 0));
    QCOMPARE(shared.control, 0);
    QCOMPARE(shared.parameter, 2u);
    send(bSync, hislipMessage(DataEnd, 0, 0xffffff02, "*IDN?"));
    QCOMPARE(nextMessage(bSync).payload, analyserIdentity); // a sharer is not shut out
    QCOMPARE(ask(aAsync, release).control, 2); // a shared lock let go

    const Received remote = ask(aAsync, hislipMessage(AsyncRemoteLocalControl, 1, 0xffffff00));
    QCOMPARE(remote.type, int(AsyncRemoteLocalResponse));
}

void tst_SimulatorHislip::lockGoesWithSession()
{
    QVERIFY(start());
    QTcpSocket aSync, aAsync, bSync, bAsync;
    QVERIFY(openSession(aSync, aAsync) && openSession(bSync, bAsync));
    send(aAsync, hislipMessage(AsyncLock, 1, 0));
    QCOMPARE(nextMessage(aAsync).control, 1);

    send(bAsync, hislipMessage(AsyncLock, 1, 30000));
    aSync.abort();
    QCOMPARE(nextMessage(bAsync).control, 1);
}

QTEST_GUILESS_MAIN(tst_SimulatorHislip)
#include "tst_simulatorhislip.moc"
