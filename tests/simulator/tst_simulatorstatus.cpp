// The simulated instruments' IEEE 488.2 status model, and its service requests on each
// protocol that carries them: commands and replies over the raw socket; VXI-11's
// interrupt channel, locks and abort channel, and HiSLIP's asynchronous channel, spoken
// by hand here so that the server is checked apart from the tool's clients.
#include <QDataStream>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>
#include <QtTest>

#include <memory>

#include "support/hislipmessage.h"
#include "support/simulatorprocess.h"

namespace {

const QByteArray analyserIdentity = "Kestrame,Simulated Analyser,0," KESTRAME_VERSION "\n";

// XDR words and variable-length opaque data (RFC 4506), spelled out here.
QByteArray xdr(std::initializer_list<quint32> words)
{
    QByteArray bytes;
    for (quint32 w : words) {
        char b[4];
        qToBigEndian(w, b);
        bytes.append(b, 4);
    }
    return bytes;
}

QByteArray xdrOpaque(const QByteArray &data)
{
    return xdr({quint32(data.size())}) + data + QByteArray((4 - data.size() % 4) % 4, '\0');
}

quint32 wordAt(const QByteArray &bytes, int index)
{
    return bytes.size() >= 4 * (index + 1) ? qFromBigEndian<quint32>(bytes.constData() + 4 * index) : 0xdeadbeef;
}

// One whole record-marked message from `socket`, without its mark; empty when none came in time.
QByteArray nextRecord(QTcpSocket &socket, QByteArray &buffer, int waitMs = 5000)
{
    QDeadlineTimer deadline(waitMs);
    for (;;) {
        buffer += socket.readAll();
        if (buffer.size() >= 4) {
            const int size = int(wordAt(buffer, 0) & 0x7fffffff);
            if (buffer.size() >= 4 + size) {
                const QByteArray record = buffer.mid(4, size);
                buffer.remove(0, 4 + size);
                return record;
            }
        }
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return QByteArray();
    }
}

// ONC RPC over TCP to one of the simulator's programs, by hand.
class RpcClient
{
public:
    bool connectTo(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(5000);
    }
    void send(quint32 program, quint32 procedure, const QByteArray &arguments, quint32 version = 1)
    {
        const QByteArray call = xdr({xid++, 0, 2, program, version, procedure, 0, 0, 0, 0}) + arguments;
        socket.write(xdr({0x80000000u | quint32(call.size())}) + call);
        socket.waitForBytesWritten(5000);
    }
    // The results of the next reply, if it was accepted and successful.
    QByteArray results(int waitMs = 5000)
    {
        const QByteArray record = nextRecord(socket, buffer, waitMs);
        // xid, REPLY, MSG_ACCEPTED, verifier (flavour, length 0), SUCCESS
        if (record.size() < 24 || wordAt(record, 1) != 1 || wordAt(record, 2) != 0 || wordAt(record, 5) != 0)
            return QByteArray();
        return record.mid(24);
    }
    QByteArray call(quint32 program, quint32 procedure, const QByteArray &arguments, quint32 version = 1)
    {
        send(program, procedure, arguments, version);
        return results();
    }
    QTcpSocket socket;

private:
    QByteArray buffer;
    quint32 xid = 1;
};

constexpr quint32 coreProgram = 0x0607AF;
constexpr quint32 asyncProgram = 0x0607B0;
enum : quint32 {
    CreateLink = 10,
    DeviceWrite = 11,
    DeviceRead = 12,
    DeviceReadStb = 13,
    DeviceLock = 18,
    DeviceUnlock = 19,
    DeviceEnableSrq = 20,
    CreateIntrChan = 25,
    DestroyIntrChan = 26,
};
constexpr quint32 waitLock = 0x01;
constexpr quint32 endFlag = 0x08;

// A core channel connection with one link to inst0.
struct CoreLink
{
    RpcClient rpc;
    quint32 link = 0;
    quint16 abortPort = 0;

    bool open(quint16 portmapperPort)
    {
        RpcClient portmapper;
        if (!portmapper.connectTo(portmapperPort))
            return false;
        const QByteArray port = portmapper.call(100000, 3, xdr({coreProgram, 1, 6, 0}), 2);
        if (!rpc.connectTo(quint16(wordAt(port, 0))))
            return false;
        const QByteArray created = rpc.call(coreProgram, CreateLink, xdr({7, 0, 0}) + xdrOpaque("inst0"));
        link = wordAt(created, 1);
        abortPort = quint16(wordAt(created, 2));
        return wordAt(created, 0) == 0;
    }
    // The first word of the results (the Device_Error) of a call with the link first.
    quint32 error(quint32 procedure, const QByteArray &rest) { return wordAt(rpc.call(coreProgram, procedure, xdr({link}) + rest), 0); }
    quint32 write(const QByteArray &data, quint32 flags = endFlag) { return error(DeviceWrite, xdr({5000, 0, flags}) + xdrOpaque(data)); }
    quint32 lock(quint32 flags = 0, quint32 lockTimeout = 0) { return error(DeviceLock, xdr({flags, lockTimeout})); }
    quint32 unlock() { return error(DeviceUnlock, {}); }
    quint32 readStb(quint32 *stb)
    {
        const QByteArray r = rpc.call(coreProgram, DeviceReadStb, xdr({link, 0, 0, 1000}));
        *stb = wordAt(r, 1);
        return wordAt(r, 0);
    }
    void sendRead(quint32 ioTimeout) { rpc.send(coreProgram, DeviceRead, xdr({link, 1024, ioTimeout, 0, 0, 0})); }
};

} // namespace

class tst_SimulatorStatus : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void statusModel_data();
    void statusModel();
    void vxi11ServiceRequest();
    void vxi11InterruptChannelRefused_data();
    void vxi11InterruptChannelRefused();
    void vxi11Locks();
    void vxi11AbortEndsRead();

private:
    bool start(const QStringList &arguments);
    std::unique_ptr<SimulatorProcess> simulator;
};

void tst_SimulatorStatus::cleanup()
{
    simulator.reset();
}

bool tst_SimulatorStatus::start(const QStringList &arguments)
{
    // Sweeps of a few hundred milliseconds at most.
    simulator = std::make_unique<SimulatorProcess>(QStringList{"KESTRAME_SIM_SWEEP_MS=200"});
    QString error;
    if (!simulator->start(arguments, &error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    return true;
}

void tst_SimulatorStatus::statusModel_data()
{
    // Each line goes out on its own; the replies are read after the last one.
    QTest::addColumn<bool>("generator");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QByteArrayList>("replies");

    QTest::newRow("at power-on") << false << QByteArrayList{"*STB?", "*ESR?", "*ESE?", "*SRE?", "SYST:ERR?"}
                                 << QByteArrayList{"0", "0", "0", "0", "0,\"No error\""};
    // A command error: CME in the ESR, EAV in the status byte while the queue holds it.
    QTest::newRow("undefined header") << false << QByteArrayList{"CALC:MARK:Z?", "*STB?", "*ESR?", "*ESR?", "SYST:ERR?", "*STB?"}
                                      << QByteArrayList{"4", "32", "0", "-113,\"Undefined header\"", "0"};
    QTest::newRow("ESE enables ESB") << false << QByteArrayList{"*ESE 32", "FOO", "*STB?", "*ESE?"} << QByteArrayList{"36", "32"};
    QTest::newRow("event not enabled") << false << QByteArrayList{"*ESE 1", "FOO", "*STB?"} << QByteArrayList{"4"};
    QTest::newRow("OPC and MSS") << false << QByteArrayList{"*ESE 1;*SRE 32;*OPC", "*STB?", "*ESR?", "*STB?"}
                                 << QByteArrayList{"96", "1", "0"};
    // *OPC sets OPC only once the single sweep is over; *OPC? waits for that.
    QTest::newRow("OPC after the sweep") << false << QByteArrayList{"INIT:CONT OFF;INIT:IMM;*OPC;*ESR?", "*OPC?", "*ESR?"}
                                         << QByteArrayList{"0", "1", "1"};
    QTest::newRow("SRE bit 6 not enabled") << false << QByteArrayList{"*SRE 255;*SRE?"} << QByteArrayList{"191"};
    QTest::newRow("out of range") << false << QByteArrayList{"*ESE 256", "SYST:ERR?", "*ESR?", "*ESE?"}
                                  << QByteArrayList{"-222,\"Data out of range\"", "16", "0"};
    QTest::newRow("missing parameter") << false << QByteArrayList{"*SRE", "SYST:ERR?"} << QByteArrayList{"-109,\"Missing parameter\""};
    QTest::newRow("not a number") << false << QByteArrayList{"*ESE ON", "SYST:ERR?"} << QByteArrayList{"-104,\"Data type error\""};
    QTest::newRow("CLS clears") << false << QByteArrayList{"FOO", "*ESE 255", "*CLS", "*ESR?", "SYST:ERR?", "*STB?", "*ESE?"}
                                << QByteArrayList{"0", "0,\"No error\"", "0", "255"};
    // *RST cancels a pending *OPC and leaves the registers alone.
    QTest::newRow("RST") << false << QByteArrayList{"*ESE 4;*SRE 16", "INIT:CONT OFF;INIT:IMM;*OPC;*RST", "*OPC?", "*ESR?", "*ESE?;*SRE?"}
                         << QByteArrayList{"1", "0", "4;16"};
    QTest::newRow("generator's own") << true << QByteArrayList{"FREQ -1", "*ESE 16;*SRE 32", "*STB?", "SYST:ERR?", "*OPC;*ESR?"}
                                     << QByteArrayList{"100", "-222,\"Data out of range\"", "17"};
}

void tst_SimulatorStatus::statusModel()
{
    QFETCH(bool, generator);
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArrayList, replies);
    QVERIFY(start({"--port", "0", "--generator-port", "0"}));
    ScpiClient client;
    QVERIFY(client.connectTo(generator ? simulator->generatorPort : simulator->port));

    for (const QByteArray &line : qAsConst(lines))
        client.send(line + '\n');
    QByteArrayList got;
    for (int i = 0; i < replies.size(); ++i)
        got << client.reply().trimmed();
    QCOMPARE(got, replies);
}

// At the sweep's end the server calls device_intr_srq on the interrupt channel the client
// set up, with the handle its link gave; the serial poll then shows ESB and RQS, once.
void tst_SimulatorStatus::vxi11ServiceRequest()
{
    QVERIFY(start({"--port", "0", "--vxi11-port", "0"}));
    QTcpServer interrupts;
    QVERIFY(interrupts.listen(QHostAddress::LocalHost, 0));
    CoreLink a;
    QVERIFY(a.open(simulator->vxi11Port));

    const QByteArray channel = xdr({0x7f000001, interrupts.serverPort(), 0x0607B1, 1, 0});
    QCOMPARE(wordAt(a.rpc.call(coreProgram, CreateIntrChan, channel), 0), 0u);
    QVERIFY(interrupts.hasPendingConnections() || interrupts.waitForNewConnection(5000));
    std::unique_ptr<QTcpSocket> from(interrupts.nextPendingConnection());
    QCOMPARE(wordAt(a.rpc.call(coreProgram, CreateIntrChan, channel), 0), 29u); // one per connection
    QCOMPARE(a.error(DeviceEnableSrq, xdr({1}) + xdrOpaque("bench-7")), 0u);
    QCOMPARE(a.write("INIT:CONT OFF;*CLS;*ESE 1;*SRE 32\n"), 0u);
    QCOMPARE(a.write("INIT:IMM;*OPC\n"), 0u);

    QByteArray buffer;
    const QByteArray call = nextRecord(*from, buffer);
    // xid, CALL, RPC 2, DEVICE_INTR 0x0607B1, version 1, device_intr_srq 30, no credentials
    QCOMPARE(call.mid(4, 36), xdr({0, 2, 0x0607B1, 1, 30, 0, 0, 0, 0}));
    QCOMPARE(call.mid(40), xdrOpaque("bench-7"));
    quint32 stb = 0;
    QCOMPARE(a.readStb(&stb), 0u);
    QCOMPARE(stb, 0x60u); // ESB and RQS
    QCOMPARE(a.readStb(&stb), 0u);
    QCOMPARE(stb, 0x20u); // the poll cleared RQS

    QCOMPARE(wordAt(a.rpc.call(coreProgram, DestroyIntrChan, {}), 0), 0u);
    QCOMPARE(wordAt(a.rpc.call(coreProgram, DestroyIntrChan, {}), 0), 6u); // none left
}

void tst_SimulatorStatus::vxi11InterruptChannelRefused_data()
{
    QTest::addColumn<quint32>("host");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<quint32>("family");
    QTest::addColumn<quint32>("error");

    QTest::newRow("nobody listens") << 0x7f000001u << false << 0u << 6u;
    // Calls go back only to the host the core connection comes from: nothing is sent.
    QTest::newRow("another host") << 0x7f000002u << true << 0u << 21u;
    QTest::newRow("over UDP") << 0x7f000001u << true << 1u << 8u;
}

void tst_SimulatorStatus::vxi11InterruptChannelRefused()
{
    QFETCH(quint32, host);
    QFETCH(bool, listening);
    QFETCH(quint32, family);
    QFETCH(quint32, error);
    QVERIFY(start({"--port", "0", "--vxi11-port", "0"}));
    QTcpServer interrupts;
    QVERIFY(interrupts.listen(QHostAddress::LocalHost, 0));
    const quint16 port = interrupts.serverPort();
    if (!listening)
        interrupts.close();
    CoreLink a;
    QVERIFY(a.open(simulator->vxi11Port));

    QCOMPARE(wordAt(a.rpc.call(coreProgram, CreateIntrChan, xdr({host, port, 0x0607B1, 1, family})), 0), error);
    QCOMPARE(a.write("*IDN?\n"), 0u); // the link goes on
}

// A lock is the device's: other links are refused (error 11) or wait for it, and the
// server answers everyone else meanwhile.
void tst_SimulatorStatus::vxi11Locks()
{
    QVERIFY(start({"--port", "0", "--vxi11-port", "0"}));
    CoreLink a, b, c;
    QVERIFY(a.open(simulator->vxi11Port) && b.open(simulator->vxi11Port) && c.open(simulator->vxi11Port));

    QCOMPARE(a.lock(), 0u);
    QCOMPARE(b.write("*IDN?\n"), 11u);
    QCOMPARE(b.lock(), 11u);
    QCOMPARE(b.lock(waitLock, 50), 11u); // its wait runs out
    // b waits for the lock; c and the raw socket are answered all the while.
    b.rpc.send(coreProgram, DeviceLock, xdr({b.link, waitLock, 30000}));
    QCOMPARE(c.write("*IDN?\n"), 11u);
    ScpiClient raw;
    QVERIFY(raw.connectTo(simulator->port));
    QCOMPARE(raw.query("*IDN?"), analyserIdentity);
    QCOMPARE(a.unlock(), 0u);
    QCOMPARE(wordAt(b.rpc.results(), 0), 0u); // b has it now
    QCOMPARE(a.write("*IDN?\n"), 11u);
    QCOMPARE(a.unlock(), 12u); // no lock held by this link

    // The lock goes with b's connection.
    b.rpc.socket.abort();
    QTRY_COMPARE_WITH_TIMEOUT(a.write("*CLS\n"), 0u, 5000);
}

// device_abort on the abort channel ends the read in progress; the link stays.
void tst_SimulatorStatus::vxi11AbortEndsRead()
{
    QVERIFY(start({"--port", "0", "--vxi11-port", "0"}));
    CoreLink a;
    QVERIFY(a.open(simulator->vxi11Port));
    QVERIFY(a.abortPort != 0);
    RpcClient abortChannel;
    QVERIFY(abortChannel.connectTo(a.abortPort));

    a.sendRead(30000); // nothing to read: it would wait its whole io_timeout
    QCOMPARE(wordAt(abortChannel.call(asyncProgram, 1, xdr({a.link + 100})), 0), 4u); // no such link
    QCOMPARE(wordAt(abortChannel.call(asyncProgram, 1, xdr({a.link})), 0), 0u);
    QCOMPARE(wordAt(a.rpc.results(), 0), 23u);

    QCOMPARE(a.write("*IDN?\n"), 0u);
    a.sendRead(5000);
    const QByteArray read = a.rpc.results();
    QCOMPARE(wordAt(read, 0), 0u);
    QCOMPARE(read.mid(12, int(wordAt(read, 2))), analyserIdentity);
}

QTEST_GUILESS_MAIN(tst_SimulatorStatus)
#include "tst_simulatorstatus.moc"
