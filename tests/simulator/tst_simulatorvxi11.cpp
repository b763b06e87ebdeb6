// The tool's VXI-11 client against kestrame-simulator's VXI-11 server, each written
// apart from the other: a process on 127.0.0.1, its portmapper on a port the system picked.
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <memory>

#include "instrument/instrumentsession.h"
#include "measure/measurementrun.h"
#include "support/exchange.h"
#include "support/simulatorprocess.h"

namespace {

Resource vxi11Resource(const QString &device = QStringLiteral("inst0"))
{
    Resource r;
    QString error;
    if (!parseResource(QStringLiteral("TCPIP0::127.0.0.1::%1::INSTR").arg(device), &r, &error))
        qFatal("%s", qPrintable(error));
    return r;
}

// A portmapper that knows no program: every call is answered with port 0.
class EmptyPortmapper : public QObject
{
public:
    EmptyPortmapper()
    {
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        connect(&server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *client = server.nextPendingConnection();
            connect(client, &QTcpSocket::readyRead, client, [client] {
                // The call's first word after its record mark is its xid.
                const QByteArray call = client->peek(8);
                if (call.size() < 8)
                    return;
                QByteArray reply(32, '\0');
                qToBigEndian<quint32>(0x80000000u | 28, reply.data());
                memcpy(reply.data() + 4, call.constData() + 4, 4);
                qToBigEndian<quint32>(1, reply.data() + 8); // a reply, accepted, no verifier, success, port 0
                client->readAll();
                client->write(reply);
            });
        });
    }

    QTcpServer server;
};

} // namespace

class tst_SimulatorVxi11 : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void identifyAndMarker();
    void generatorAsInst1();
    void run();
    void faultThenGoodExchange_data();
    void faultThenGoodExchange();
    void linkRefused_data();
    void linkRefused();
    void freshSweepsReadNewTraces();
    void sweepWaitInterrupted_data();
    void sweepWaitInterrupted();
    void noPortmapper();
    void noVxi11Server();

private:
    // Starts the simulator with VXI-11 and points the client at its portmapper.
    bool start(const QStringList &environment = {}, bool generator = false);

    std::unique_ptr<SimulatorProcess> simulator;
};

void tst_SimulatorVxi11::cleanup()
{
    simulator.reset();
    qunsetenv("KESTRAME_VXI11_PORTMAPPER_PORT");
}

bool tst_SimulatorVxi11::start(const QStringList &environment, bool generator)
{
    simulator = std::make_unique<SimulatorProcess>(environment);
    QStringList arguments{"--port", "0", "--vxi11-port", "0"};
    if (generator)
        arguments << "--generator-port" << "0";
    QString error;
    if (!simulator->start(arguments, &error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    qputenv("KESTRAME_VXI11_PORTMAPPER_PORT", QByteArray::number(simulator->vxi11Port));
    return true;
}

void tst_SimulatorVxi11::identifyAndMarker()
{
    QVERIFY(start());
    InstrumentSession session;
    session.setResource(vxi11Resource());

    const ExchangeOutcome id = runExchange(session, {}, {"*IDN?"}, true);
    QVERIFY2(id.result.ok, qPrintable(id.result.reason));
    QCOMPARE(id.result.text, QStringLiteral("Kestrame,Simulated Analyser,0," KESTRAME_VERSION));

    // The first peak search puts the tone at 0.2 Fc = 0.8 MHz; A = -20 dB, Fc = 4 MHz.
    const ExchangeOutcome marker = readMarker(session, true);
    QVERIFY2(marker.result.ok, qPrintable(marker.result.reason));
    QCOMPARE(marker.result.values.value(0), 8e5);
    QVERIFY(std::abs(marker.result.values.value(1) - (-20.0 - 10.0 * std::log10(1.04))) < 1e-4);
    QVERIFY(marker.reports.isEmpty());
    QVERIFY(session.isDeviceOpen()); // the link is kept
}

void tst_SimulatorVxi11::generatorAsInst1()
{
    QVERIFY(start({}, true));
    InstrumentSession session;
    session.setResource(vxi11Resource(QStringLiteral("inst1")));

    const ExchangeOutcome o = runExchange(session, {":FREQ 2.5e6"}, {":FREQ?"});
    QVERIFY2(o.result.ok, qPrintable(o.result.reason));
    QCOMPARE(o.result.values, QList<double>{2.5e6});
}

void tst_SimulatorVxi11::run()
{
    QVERIFY(start());
    InstrumentSession session;
    session.setResource(vxi11Resource());
    SpectrumAnalyser analyser(&session);
    MeasurementRun run(&analyser);
    run.setReadingsPerPoint(3);
    run.setReadingIntervalMs(10);
    QList<RunOutcome> outcomes;

    run.start([&outcomes](const RunOutcome &outcome) { outcomes << outcome; });

    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 1, 20000);
    QCOMPARE(outcomes[0].kind, RunOutcome::Point);
    QCOMPARE(outcomes[0].readings, 3);
    QCOMPARE(outcomes[0].point.x, 4e6); // the marker at Fc before any peak search
    QVERIFY(std::abs(outcomes[0].point.y - (-20.0 - 10.0 * std::log10(2.0))) < 1e-4);
}

void tst_SimulatorVxi11::faultThenGoodExchange_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");

    // The instrument's own time-out (error 15): the link stays and is cleared.
    QTest::newRow("timeout") << "timeout" << "no answer in time";
    // The rest of an over-long reply waits in the instrument until the clear.
    QTest::newRow("long") << "long" << "reply too long";
    QTest::newRow("nul") << "nul" << "not a number ('-2.30103E+01\\x00')";
}

void tst_SimulatorVxi11::faultThenGoodExchange()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    QVERIFY(start({"KESTRAME_SIM_FAIL=" + fault, "KESTRAME_SIM_FAIL_COUNT=1", "KESTRAME_SIM_TIMEOUT_MS=0"}));
    InstrumentSession session;
    session.setResource(vxi11Resource());

    const ExchangeOutcome bad = runExchange(session, {}, {"CALC:MARK:Y?"});
    QCOMPARE(bad.result.reason, reason);
    QVERIFY(bad.reports.isEmpty());
    QVERIFY(session.isDeviceOpen());

    const ExchangeOutcome good = readMarker(session);
    QVERIFY2(good.result.ok, qPrintable(good.result.reason));
    QCOMPARE(good.result.values.value(0), 4e6);
    QVERIFY(good.reports.isEmpty());
}

void tst_SimulatorVxi11::linkRefused_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("reportEnd");

    QTest::newRow("locked") << "locked" << "inst0" << "create_link inst0: the device is locked by another link (error 11)";
    QTest::newRow("no such device") << "" << "inst5" << "create_link inst5: the device is not accessible (error 3)";
}

void tst_SimulatorVxi11::linkRefused()
{
    QFETCH(QString, fault);
    QFETCH(QString, device);
    QFETCH(QString, reportEnd);
    QVERIFY(start({"KESTRAME_SIM_FAIL=" + fault, "KESTRAME_SIM_FAIL_COUNT=1"}));
    InstrumentSession session;
    session.setResource(vxi11Resource(device));

    const ExchangeOutcome o = readMarker(session);

    QVERIFY(!o.result.ok);
    QCOMPARE(o.reports.size(), 1);
    QVERIFY2(o.reports[0].startsWith(QStringLiteral("Instrument Error: The analyser at 127.0.0.1, port ")),
             qPrintable(o.reports[0]));
    QVERIFY2(o.reports[0].endsWith(reportEnd), qPrintable(o.reports[0]));
    QVERIFY(!session.isDeviceOpen());

    // A lock that was let go: the next exchange links.
    if (fault == QLatin1String("locked"))
        QVERIFY(readMarker(session).result.ok);
}

void tst_SimulatorVxi11::noPortmapper()
{
    QVERIFY(start());
    const quint16 port = simulator->vxi11Port;
    simulator.reset(); // nobody listens there any more
    InstrumentSession session;
    session.setResource(vxi11Resource());

    const ExchangeOutcome o = readMarker(session);

    QCOMPARE(o.reports.size(), 1);
    QVERIFY2(o.reports[0].startsWith(QStringLiteral("Instrument Error: The analyser at 127.0.0.1, port %1, cannot be "
                                                    "reached:\n")
                                         .arg(port)),
             qPrintable(o.reports[0]));
    QVERIFY2(o.reports[0].contains(QStringLiteral("refused"), Qt::CaseInsensitive), qPrintable(o.reports[0]));
}

// A reply that waits for a sweep comes when the sweep is over, and the reading after
// it is from the new trace.
void tst_SimulatorVxi11::freshSweepsReadNewTraces()
{
    QVERIFY(start({"KESTRAME_SIM_SWEEP_MS=300", "KESTRAME_SIM_NOISE=0.5"}));
    InstrumentSession session;
    session.setResource(vxi11Resource());
    verifyFreshSweepsDiffer(session);
}

void tst_SimulatorVxi11::sweepWaitInterrupted_data()
{
    QTest::addColumn<bool>("stop");
    QTest::newRow("Stop") << true;
    QTest::newRow("instrument gone") << false;
}

void tst_SimulatorVxi11::sweepWaitInterrupted()
{
    QFETCH(bool, stop);
    QVERIFY(start({"KESTRAME_SIM_FAIL=timeout", "KESTRAME_SIM_FAIL_COUNT=1"}));
    InstrumentSession session;
    session.setResource(vxi11Resource());
    verifySweepWaitInterrupted(session, stop, [this] { simulator->process.kill(); });
}

void tst_SimulatorVxi11::noVxi11Server()
{
    EmptyPortmapper portmapper;
    qputenv("KESTRAME_VXI11_PORTMAPPER_PORT", QByteArray::number(portmapper.server.serverPort()));
    InstrumentSession session;
    session.setResource(vxi11Resource());

    const ExchangeOutcome o = readMarker(session);

    QCOMPARE(o.result.reason, QStringLiteral("device not open"));
    QCOMPARE(o.reports, QStringList{QStringLiteral("Instrument Error: The analyser at 127.0.0.1, port %1, cannot be "
                                                   "reached:\nno VXI-11 server on 127.0.0.1")
                                        .arg(portmapper.server.serverPort())});
}

QTEST_MAIN(tst_SimulatorVxi11)
#include "tst_simulatorvxi11.moc"
