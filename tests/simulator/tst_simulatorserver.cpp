// kestrame-simulator as a client on the LAN meets it: a process, two TCP ports.
#include <QtTest>

#include <QElapsedTimer>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <memory>
#include <vector>

#include <signal.h>

#include "support/simulatorprocess.h"

namespace {

const QByteArray analyserIdentity = "Kestrame,Simulated Analyser,0," KESTRAME_VERSION "\n";
const QByteArray generatorIdentity = "Kestrame,Simulated Generator,0," KESTRAME_VERSION "\n";

// A portmapper GETPORT call for VXI-11's core channel over TCP, record-marked, spelled
// out by hand (RFC 5531, RFC 1833).
QByteArray getPortCall(quint32 xid)
{
    QByteArray call;
    for (quint32 word : {0x80000038u, xid, 0u, 2u, 100000u, 2u, 3u, 0u, 0u, 0u, 0u, 0x0607AFu, 1u, 6u, 0u}) {
        char bytes[4];
        qToBigEndian(word, bytes);
        call.append(bytes, 4);
    }
    return call;
}

// The simulator's resident memory in kB, from /proc.
long residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace

class tst_SimulatorServer : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void replies_data();
    void replies();
    void faults_data();
    void faults();
    void generatorSteersTheMarker_data();
    void generatorSteersTheMarker();
    void faultCount();
    void twoClientsAtOnce();
    void floodHarmsNoOther_data();
    void floodHarmsNoOther();
    void twentyFloodersAndAProbe();
    void clientGoneMidCommand_data();
    void clientGoneMidCommand();
    void stopSignal_data();
    void stopSignal();
    void commandLine_data();
    void commandLine();
    void portInUse();

private:
    // Starts the simulator for this test, with all its servers; cleanup() stops it.
    bool start(const QStringList &environment = {});

    std::unique_ptr<SimulatorProcess> simulator;
};

void tst_SimulatorServer::cleanup()
{
    simulator.reset();
}

bool tst_SimulatorServer::start(const QStringList &environment)
{
    simulator = std::make_unique<SimulatorProcess>(environment);
    QString error;
    const bool started = simulator->start({"--port", "0", "--generator-port", "0", "--vxi11-port", "0"}, &error);
    if (!started)
        qWarning("%s", qPrintable(error));
    return started;
}

void tst_SimulatorServer::replies_data()
{
    // Each write goes out on its own; the replies are read after the last one.
    QTest::addColumn<bool>("generator");
    QTest::addColumn<QByteArrayList>("writes");
    QTest::addColumn<QByteArrayList>("replies");

    // The marker sits at Fc = 4 MHz until the first peak search, which goes to 0.2 Fc.
    QTest::newRow("*IDN?") << false << QByteArrayList{"*IDN?\n"} << QByteArrayList{analyserIdentity};
    QTest::newRow("lower case") << false << QByteArrayList{"*idn?\n"} << QByteArrayList{analyserIdentity};
    QTest::newRow("*OPC?") << false << QByteArrayList{"*OPC?\n"} << QByteArrayList{"1\n"};
    QTest::newRow("CR LF") << false << QByteArrayList{"*OPC?\r\n"} << QByteArrayList{"1\n"};
    QTest::newRow("marker X") << false << QByteArrayList{"CALC:MARK:X?\n"} << QByteArrayList{"4.000000000E+06\n"};
    QTest::newRow("marker Y") << false << QByteArrayList{"CALC:MARK:Y?\n"} << QByteArrayList{"-2.30103E+01\n"};
    QTest::newRow("peak search") << false << QByteArrayList{"CALC:MARK:MAX\n", "CALC:MARK:X?\n"} << QByteArrayList{"8.000000000E+05\n"};
    QTest::newRow("long and mixed forms") << false << QByteArrayList{":Calculate:Marker:Maximum\n", "calc:MARKER:x?\n"}
                                          << QByteArrayList{"8.000000000E+05\n"};
    QTest::newRow("*RST") << false << QByteArrayList{"CALC:MARK:MAX\n", "*RST\n", "CALC:MARK:X?\n"} << QByteArrayList{"4.000000000E+06\n"};
    QTest::newRow("unknown command") << false << QByteArrayList{"CALC:MARK:Z?\n", "SYST:ERR?\n", "SYST:ERR?\n"}
                                     << QByteArrayList{"-113,\"Undefined header\"\n", "0,\"No error\"\n"};
    QTest::newRow("*CLS") << false << QByteArrayList{"FOO\n", "*CLS\n", "SYST:ERR?\n"} << QByteArrayList{"0,\"No error\"\n"};
    QTest::newRow("split across writes") << false << QByteArrayList{"CALC:MA", "RK:X?\n"} << QByteArrayList{"4.000000000E+06\n"};
    QTest::newRow("two in one write") << false << QByteArrayList{"*OPC?\n*IDN?\n"} << QByteArrayList{"1\n", analyserIdentity};
    QTest::newRow("empty lines") << false << QByteArrayList{"\n\r\n*OPC?\n"} << QByteArrayList{"1\n"};

    QTest::newRow("generator *IDN?") << true << QByteArrayList{"*IDN?\n"} << QByteArrayList{generatorIdentity};
    QTest::newRow("frequency") << true << QByteArrayList{":FREQ 2e6\n", ":FREQ?\n"} << QByteArrayList{"2.000000000E+06\n"};
    QTest::newRow("frequency with unit, no colon") << true << QByteArrayList{"freq 2.5 kHz\nfrequency?\n"}
                                                   << QByteArrayList{"2.500000000E+03\n"};
    QTest::newRow("power") << true << QByteArrayList{":POW -5.5\n:POW?\n"} << QByteArrayList{"-5.50000E+00\n"};
    QTest::newRow("output on") << true << QByteArrayList{":OUTP ON\n:OUTP?\n"} << QByteArrayList{"1\n"};
    QTest::newRow("output 1 then 0") << true << QByteArrayList{"outp 1\n", ":output 0\n:OUTP?\n"} << QByteArrayList{"0\n"};
    QTest::newRow("frequency not a number") << true << QByteArrayList{":FREQ abc\nSYST:ERR?\n"}
                                            << QByteArrayList{"-104,\"Data type error\"\n"};
    QTest::newRow("negative frequency") << true << QByteArrayList{":FREQ -1\nSYST:ERR?\n:FREQ?\n"}
                                        << QByteArrayList{"-222,\"Data out of range\"\n", "1.000000000E+06\n"};
    QTest::newRow("output maybe") << true << QByteArrayList{":OUTP MAYBE\nSYST:ERR?\n"}
                                  << QByteArrayList{"-224,\"Illegal parameter value\"\n"};
    QTest::newRow("analyser command") << true << QByteArrayList{"CALC:MARK:X?\nSYST:ERR?\n"}
                                      << QByteArrayList{"-113,\"Undefined header\"\n"};
}

void tst_SimulatorServer::replies()
{
    QFETCH(bool, generator);
    QFETCH(QByteArrayList, writes);
    QFETCH(QByteArrayList, replies);

    QVERIFY(start());
    ScpiClient client;
    QVERIFY(client.connectTo(generator ? simulator->generatorPort : simulator->port));
    for (const QByteArray &bytes : qAsConst(writes))
        client.send(bytes);
    for (const QByteArray &expected : qAsConst(replies))
        QCOMPARE(client.reply(), expected);
    // Nothing more than the replies asked for.
    QCOMPARE(client.query("*OPC?"), QByteArray("1\n"));
}

void tst_SimulatorServer::faults_data()
{
    QTest::addColumn<QByteArray>("fail");
    QTest::addColumn<QByteArray>("reply"); // to *OPC?, as it arrives within 300 ms
    QTest::addColumn<bool>("closed");

    QTest::newRow("none") << QByteArray() << QByteArray("1\n") << false;
    QTest::newRow("timeout") << QByteArray("timeout") << QByteArray() << false;
    QTest::newRow("nolf") << QByteArray("nolf") << QByteArray("1") << false;
    QTest::newRow("long") << QByteArray("long") << QByteArray("1" + QByteArray(1099, ' ') + "\n") << false;
    QTest::newRow("nul") << QByteArray("nul") << QByteArray("1\0\n", 3) << false;
    QTest::newRow("ibdev") << QByteArray("ibdev") << QByteArray() << true;
}

void tst_SimulatorServer::faults()
{
    QFETCH(QByteArray, fail);
    QFETCH(QByteArray, reply);
    QFETCH(bool, closed);

    QVERIFY(start({"KESTRAME_SIM_FAIL=" + QString::fromLatin1(fail)}));
    ScpiClient client;
    QVERIFY(client.connectTo(simulator->port));
    if (closed)
        QVERIFY(client.socket.state() == QAbstractSocket::UnconnectedState || client.socket.waitForDisconnected(5000));
    else
        client.send("*OPC?\n");
    QCOMPARE(client.reply(300), reply);
    QCOMPARE(client.socket.state() == QAbstractSocket::UnconnectedState, closed);

    // The generator keeps to the rules whatever the analyser does.
    ScpiClient generator;
    QVERIFY(generator.connectTo(simulator->generatorPort));
    QCOMPARE(generator.query("*IDN?"), generatorIdentity);
}

void tst_SimulatorServer::generatorSteersTheMarker_data()
{
    QTest::addColumn<QByteArrayList>("generatorCommands");
    QTest::addColumn<QByteArray>("x");
    QTest::addColumn<QByteArray>("y");

    // A = -20 dB, Fc = 4 MHz: at 2 MHz the band is 10·log10(1.25) below A.
    QTest::newRow("output on") << QByteArrayList{":FREQ 2e6", ":OUTP ON"} << QByteArray("2.000000000E+06\n")
                               << QByteArray("-2.09691E+01\n");
    QTest::newRow("output off") << QByteArrayList{":FREQ 2e6", ":OUTP ON", ":OUTP OFF"} << QByteArray("4.000000000E+06\n")
                                << QByteArray("-1.00000E+02\n");
}

void tst_SimulatorServer::generatorSteersTheMarker()
{
    QFETCH(QByteArrayList, generatorCommands);
    QFETCH(QByteArray, x);
    QFETCH(QByteArray, y);

    QVERIFY(start());
    ScpiClient generator, analyser;
    QVERIFY(generator.connectTo(simulator->generatorPort));
    QVERIFY(analyser.connectTo(simulator->port));
    for (const QByteArray &command : qAsConst(generatorCommands))
        generator.send(command + '\n');
    QCOMPARE(generator.query("*OPC?"), QByteArray("1\n")); // all of them carried out

    analyser.send("CALC:MARK:MAX\n");
    QCOMPARE(analyser.query("CALC:MARK:X?"), x);
    QCOMPARE(analyser.query("CALC:MARK:Y?"), y);
}

void tst_SimulatorServer::faultCount()
{
    QVERIFY(start({"KESTRAME_SIM_FAIL=timeout", "KESTRAME_SIM_FAIL_COUNT=2"}));
    ScpiClient first;
    QVERIFY(first.connectTo(simulator->port));
    first.send("*OPC?\n");
    QCOMPARE(first.reply(300), QByteArray());
    // The count goes on across connections, as a client that reconnects after a time-out sees it.
    ScpiClient second;
    QVERIFY(second.connectTo(simulator->port));
    second.send("*OPC?\n");
    QCOMPARE(second.reply(300), QByteArray());
    QCOMPARE(second.query("*OPC?"), QByteArray("1\n"));
    QCOMPARE(first.query("*OPC?"), QByteArray("1\n"));
}

void tst_SimulatorServer::twoClientsAtOnce()
{
    QVERIFY(start());
    ScpiClient first, second;
    QVERIFY(first.connectTo(simulator->port));
    QVERIFY(second.connectTo(simulator->port));

    // Each keeps its own half-sent line.
    first.send("*OP");
    second.send("*ID");
    QCOMPARE(second.query("N?"), analyserIdentity);
    QCOMPARE(first.query("C?"), QByteArray("1\n"));
    // They share the one analyser: a peak search by one moves the marker the other reads.
    first.send("CALC:MARK:MAX\n");
    QCOMPARE(first.query("*OPC?"), QByteArray("1\n"));
    QCOMPARE(second.query("CALC:MARK:X?"), QByteArray("8.000000000E+05\n"));
}

void tst_SimulatorServer::floodHarmsNoOther_data()
{
    QTest::addColumn<bool>("vxi11");
    QTest::newRow("raw socket") << false;
    QTest::newRow("vxi-11 portmapper") << true;
}

void tst_SimulatorServer::floodHarmsNoOther()
{
    QFETCH(bool, vxi11);
    QVERIFY(start());
    const long before = residentKb(simulator->process.processId());

    // 16 MB of queries, none of whose replies is read.
    ScpiClient flood;
    QVERIFY(flood.connectTo(vxi11 ? simulator->vxi11Port : simulator->port));
    QByteArray calls;
    if (vxi11) {
        for (quint32 xid = 1; calls.size() < (1 << 20); ++xid)
            calls += getPortCall(xid);
    } else {
        calls = QByteArray("*IDN?\n").repeated((1 << 20) / 6);
    }
    for (int i = 0; i < 16; ++i)
        flood.socket.write(calls);
    flood.socket.flush();

    // The others are answered meanwhile.
    for (int i = 0; i < 20; ++i) {
        ScpiClient other;
        QVERIFY(other.connectTo(simulator->port));
        QCOMPARE(other.query("*IDN?"), analyserIdentity);
        if (vxi11) {
            ScpiClient portmapper;
            QVERIFY(portmapper.connectTo(simulator->vxi11Port));
            portmapper.send(getPortCall(7));
            QDeadlineTimer deadline(5000);
            while (portmapper.socket.bytesAvailable() < 32 && portmapper.socket.waitForReadyRead(int(deadline.remainingTime()))) {
            }
            QCOMPARE(portmapper.socket.bytesAvailable(), qint64(32));
        }
        QTest::qWait(50); // the flood goes on sending while the event loop runs
    }
    // Its unread replies are held to about a MiB, not to all 16 MB of queries' worth.
#ifdef __SANITIZE_ADDRESS__
    // AddressSanitizer keeps freed memory in quarantine, so a bound on resident memory means nothing there.
    Q_UNUSED(before)
#else
    const long after = residentKb(simulator->process.processId());
    QVERIFY2(after - before < 32 * 1024, qPrintable(QStringLiteral("%1 kB, then %2 kB").arg(before).arg(after)));
#endif
    QCOMPARE(simulator->process.state(), QProcess::Running);
}

void tst_SimulatorServer::twentyFloodersAndAProbe()
{
    // Twenty clients flood the analyser with queries and hang up with their replies
    // unread, three times over, while a probe asks one thing at a time: the probe gets
    // every reply, to its own query and in order, and the server writes nothing to the
    // clients that left (Qt would log each such write).
    QVERIFY(start());
    const QByteArray queries = QByteArray("*IDN?\n").repeated((1 << 20) / 6);
    ScpiClient probe;
    QVERIFY(probe.connectTo(simulator->port));
    std::vector<qint64> waits;
    QElapsedTimer clock;
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<ScpiClient>> flooders;
        for (int i = 0; i < 20; ++i) {
            flooders.push_back(std::make_unique<ScpiClient>());
            QVERIFY(flooders.back()->connectTo(simulator->port));
            flooders.back()->socket.write(queries);
            flooders.back()->socket.flush();
        }
        for (int i = 0; i < 60; ++i) {
            const bool identity = i % 2 == 0;
            clock.start();
            const QByteArray reply = probe.query(identity ? "*IDN?" : ":SYST:ERR?");
            waits.push_back(clock.nsecsElapsed() / 1000);
            QCOMPARE(reply, identity ? analyserIdentity : QByteArray("0,\"No error\"\n"));
        }
        for (auto &flooder : flooders)
            flooder->socket.abort(); // gone with thousands of replies owed
    }
    std::sort(waits.begin(), waits.end());
    qInfo("probe under 20 flooders: median %lld us, p99 %lld us", waits[waits.size() / 2], waits[waits.size() * 99 / 100]);
    // The server has seen them go once it has answered the probe after that.
    for (int i = 0; i < 20; ++i)
        QCOMPARE(probe.query("*IDN?"), analyserIdentity);
    simulator->process.waitForReadyRead(100);
    const QByteArray log = simulator->process.readAllStandardError();
    QVERIFY2(!log.contains("not open"), log.left(400).constData());
    QCOMPARE(simulator->process.state(), QProcess::Running);
}

void tst_SimulatorServer::clientGoneMidCommand_data()
{
    QTest::addColumn<QByteArray>("sent");

    QTest::newRow("half a command") << QByteArray("CALC:MARK:X");
    // The replies find the connection gone: the server must not die of SIGPIPE.
    QTest::newRow("before its replies") << QByteArray("*IDN?\n").repeated(2000);
}

void tst_SimulatorServer::clientGoneMidCommand()
{
    QFETCH(QByteArray, sent);

    QVERIFY(start());
    {
        ScpiClient leaving;
        QVERIFY(leaving.connectTo(simulator->port));
        leaving.send(sent);
        leaving.socket.abort();
    }
    ScpiClient next;
    QVERIFY(next.connectTo(simulator->port));
    QCOMPARE(next.query("*IDN?"), analyserIdentity);
    QCOMPARE(simulator->process.state(), QProcess::Running);
}

void tst_SimulatorServer::stopSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void tst_SimulatorServer::stopSignal()
{
    QFETCH(int, signal);

    QVERIFY(start());
    ScpiClient client;
    QVERIFY(client.connectTo(simulator->port));
    QCOMPARE(client.query("*OPC?"), QByteArray("1\n"));

    QCOMPARE(::kill(pid_t(simulator->process.processId()), signal), 0);
    QVERIFY(simulator->process.waitForFinished(10000));
    QCOMPARE(simulator->process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(simulator->process.exitCode(), 0);
    QVERIFY(client.socket.state() == QAbstractSocket::UnconnectedState || client.socket.waitForDisconnected(5000));
}

void tst_SimulatorServer::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stdoutHas");
    QTest::addColumn<QString>("stderrHas");

    QTest::newRow("--help") << QStringList{"--help"} << 0 << "--generator-port <N>" << QString();
    QTest::newRow("--help names VXI-11") << QStringList{"--help"} << 0 << "--vxi11-port <N>" << QString();
    QTest::newRow("vxi11 port not a number") << QStringList{"--vxi11-port", "x"} << 2 << QString() << "--vxi11-port";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << QString() << "bogus";
    QTest::newRow("port not a number") << QStringList{"--port", "x"} << 2 << QString() << "--port";
    QTest::newRow("port too large") << QStringList{"--port", "65536"} << 2 << QString() << "--port";
    QTest::newRow("generator port missing") << QStringList{"--generator-port"} << 2 << QString() << "generator-port";
    QTest::newRow("host name") << QStringList{"--listen", "localhost"} << 2 << QString() << "IP address";
    QTest::newRow("stray argument") << QStringList{"5025"} << 2 << QString() << "5025";
    QTest::newRow("--help names HiSLIP") << QStringList{"--help"} << 0 << "--hislip-port <N>" << QString();
    QTest::newRow("--help names the locked fault") << QStringList{"--help"} << 0 << "locked   VXI-11 create_link" << QString();
    QTest::newRow("--help names the fault count") << QStringList{"--help"} << 0 << "KESTRAME_SIM_FAIL_COUNT=n" << QString();
    QTest::newRow("hislip port not a number") << QStringList{"--hislip-port", "x"} << 2 << QString() << "--hislip-port";
}

void tst_SimulatorServer::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, stdoutHas);
    QFETCH(QString, stderrHas);

    simulator = std::make_unique<SimulatorProcess>();
    // No display is needed.
    QProcessEnvironment env = simulator->process.processEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    simulator->process.setProcessEnvironment(env);
    simulator->process.start(simulator->process.program(), arguments);
    QVERIFY(simulator->process.waitForFinished(10000));
    QCOMPARE(simulator->process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(simulator->process.exitCode(), exitCode);
    const QString out = QString::fromLocal8Bit(simulator->process.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(simulator->process.readAllStandardError());
    QVERIFY2(stdoutHas.isEmpty() ? !out.contains(QLatin1String("listening")) : out.contains(stdoutHas), qPrintable(out));
    QVERIFY2(stderrHas.isEmpty() ? err.isEmpty() : err.contains(stderrHas), qPrintable(err));
}

void tst_SimulatorServer::portInUse()
{
    QVERIFY(start());
    const quint16 port = simulator->port;

    for (const QStringList &arguments : {QStringList{"--port", QString::number(port)},
                                         QStringList{"--port", "0", "--generator-port", QString::number(port)},
                                         QStringList{"--port", "0", "--vxi11-port", QString::number(port)},
                                         QStringList{"--port", "0", "--hislip-port", QString::number(port)}}) {
        SimulatorProcess second;
        QString err;
        QVERIFY(!second.start(arguments, &err));
        QVERIFY(second.process.state() == QProcess::NotRunning || second.process.waitForFinished(10000));
        QCOMPARE(second.process.exitCode(), 1);
        QVERIFY2(err.contains(QStringLiteral("cannot listen")) && err.contains(QString::number(port)), qPrintable(err));
    }
}

QTEST_GUILESS_MAIN(tst_SimulatorServer)
#include "tst_simulatorserver.moc"
