// The session over HiSLIP against kestrame-simulator's HiSLIP server, run as a process
// on 127.0.0.1: identification, the marker, a whole run on one session, the shapes of a
// reply, a reply that does not come (the device clear, then a good exchange) and a
// session the instrument refuses; our client's status query, service request and locks
// against the simulator's server, the two written apart.
#include <QtTest>

#include <cmath>
#include <memory>

#include "instrument/hisliptransport.h"
#include "instrument/instrumentsession.h"
#include "measure/measurementrun.h"
#include "support/exchange.h"
#include "support/simulatorprocess.h"

namespace {

// The simulator's band: A = -20 dB, Fc = 4 MHz; the marker sits at Fc until the first
// peak search, which moves it to 0.2 Fc.
const double levelAtFc = -20.0 - 10.0 * std::log10(2.0);
const double levelAtPeak = -20.0 - 10.0 * std::log10(1.04);

// A marker read after a peak search went well.
void verifyPeakReading(const ExchangeOutcome &o)
{
    QVERIFY2(o.result.ok, qPrintable(o.result.reason));
    QCOMPARE(o.result.values.value(0), 8e5);
    QVERIFY(qAbs(o.result.values.value(1) - levelAtPeak) < 1e-4);
    QVERIFY(o.reports.isEmpty());
}

Resource hislipResource(quint16 port, const QString &device = QStringLiteral("hislip0"))
{
    Resource r;
    QString error;
    const QString text = QStringLiteral("TCPIP0::127.0.0.1::%1,%2::INSTR").arg(device).arg(port);
    if (!parseResource(text, &r, &error))
        qWarning("%s", qPrintable(error));
    return r;
}

} // namespace

class tst_Hislip : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void identify_data();
    void identify();
    void markerRead();
    void run();
    void replyShapes_data();
    void replyShapes();
    void timeOutThenClear();
    void freshSweepsReadNewTraces();
    void sweepWaitInterrupted_data();
    void sweepWaitInterrupted();
    void refused_data();
    void refused();
    void statusAndRequests();
    void locks();

private:
    // The simulator with the analyser, the generator and HiSLIP; cleanup() stops it.
    bool start(const QStringList &environment = {});

    std::unique_ptr<SimulatorProcess> simulator;
};

void tst_Hislip::cleanup()
{
    simulator.reset();
}

bool tst_Hislip::start(const QStringList &environment)
{
    simulator = std::make_unique<SimulatorProcess>(environment);
    QString error;
    const bool started = simulator->start({"--port", "0", "--generator-port", "0", "--hislip-port", "0"}, &error);
    if (!started)
        qWarning("%s", qPrintable(error));
    return started;
}

void tst_Hislip::identify_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("identity");
    QTest::newRow("analyser") << "hislip0" << "Kestrame,Simulated Analyser,0," KESTRAME_VERSION;
    QTest::newRow("generator") << "HISLIP1" << "Kestrame,Simulated Generator,0," KESTRAME_VERSION;
}

void tst_Hislip::identify()
{
    QFETCH(QString, device);
    QFETCH(QString, identity);
    QVERIFY(start());
    InstrumentSession session;
    session.setResource(hislipResource(simulator->hislipPort, device));

    const ExchangeOutcome o = runExchange(session, {}, {"*IDN?"}, true);

    QVERIFY2(o.result.ok, qPrintable(o.result.reason));
    QCOMPARE(o.result.text, identity);
    QVERIFY(o.reports.isEmpty());
}

void tst_Hislip::markerRead()
{
    QVERIFY(start());
    InstrumentSession session;
    session.setResource(hislipResource(simulator->hislipPort));

    ExchangeOutcome o = readMarker(session);
    QVERIFY2(o.result.ok, qPrintable(o.result.reason));
    QCOMPARE(o.result.values.value(0), 4e6);
    QVERIFY(qAbs(o.result.values.value(1) - levelAtFc) < 1e-4);

    verifyPeakReading(readMarker(session, true));
}

void tst_Hislip::run()
{
    QVERIFY(start());
    InstrumentSession session;
    session.setResource(hislipResource(simulator->hislipPort));
    SpectrumAnalyser analyser(&session);
    MeasurementRun run(&analyser);
    run.setReadingsPerPoint(4);
    run.setReadingIntervalMs(10);
    QList<RunOutcome> outcomes;

    run.start([&outcomes](const RunOutcome &outcome) { outcomes << outcome; });

    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 1, 20000);
    QVERIFY2(outcomes[0].kind == RunOutcome::Point, qPrintable(outcomes[0].statusText()));
    QCOMPARE(outcomes[0].point.x, 4e6);
    QVERIFY(qAbs(outcomes[0].point.y - levelAtFc) < 1e-4);
    QCOMPARE(outcomes[0].point.dY, 0.0); // no noise
    QVERIFY(session.isDeviceOpen()); // the session stays for the next exchange
}

void tst_Hislip::replyShapes_data()
{
    // The end of a HiSLIP reply is the message's END: a line feed is not needed.
    QTest::addColumn<QString>("fail");
    QTest::addColumn<QString>("reason"); // empty: the reading is good
    QTest::newRow("with LF") << "" << "";
    QTest::newRow("without LF") << "nolf" << "";
    QTest::newRow("too long") << "long" << "reply too long";
    QTest::newRow("NUL") << "nul" << "not a number ('4.000000000E+06\\x00')";
}

void tst_Hislip::replyShapes()
{
    QFETCH(QString, fail);
    QFETCH(QString, reason);
    QVERIFY(start({"KESTRAME_SIM_FAIL=" + fail}));
    InstrumentSession session;
    session.setResource(hislipResource(simulator->hislipPort));

    const ExchangeOutcome o = readMarker(session);

    QCOMPARE(o.result.ok, reason.isEmpty());
    QCOMPARE(o.result.reason, reason);
    if (o.result.ok)
        QCOMPARE(o.result.values.value(0), 4e6);
    QVERIFY(o.reports.isEmpty());
}

void tst_Hislip::timeOutThenClear()
{
    // The first reply does not come; the device clear lets the next query start clean,
    // on the same session.
    QVERIFY(start({"KESTRAME_SIM_FAIL=timeout", "KESTRAME_SIM_FAIL_COUNT=1"}));
    InstrumentSession session;
    session.setResource(hislipResource(simulator->hislipPort));

    const ExchangeOutcome o = readMarker(session);
    QVERIFY(!o.result.ok);
    QCOMPARE(o.result.reason, QStringLiteral("no answer in time"));
    QVERIFY(o.reports.isEmpty());
    QVERIFY(session.isDeviceOpen()); // cleared, not closed

    verifyPeakReading(readMarker(session, true));
}

// A reply that waits for a sweep comes when the sweep is over, and the reading after
// it is from the new trace.
void tst_Hislip::freshSweepsReadNewTraces()
{
    QVERIFY(start({"KESTRAME_SIM_SWEEP_MS=300", "KESTRAME_SIM_NOISE=0.5"}));
    InstrumentSession session;
    session.setResource(hislipResource(simulator->hislipPort));
    verifyFreshSweepsDiffer(session);
}

void tst_Hislip::sweepWaitInterrupted_data()
{
    QTest::addColumn<bool>("stop");
    QTest::newRow("Stop") << true;
    QTest::newRow("instrument gone") << false;
}

void tst_Hislip::sweepWaitInterrupted()
{
    QFETCH(bool, stop);
    QVERIFY(start({"KESTRAME_SIM_FAIL=timeout", "KESTRAME_SIM_FAIL_COUNT=1"}));
    InstrumentSession session;
    session.setResource(hislipResource(simulator->hislipPort));
    verifySweepWaitInterrupted(session, stop, [this] { simulator->process.kill(); });
}

void tst_Hislip::refused_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("reportHas");
    QTest::newRow("locked") << QStringList{"KESTRAME_SIM_FAIL=locked"} << "hislip0"
                            << "reports a fatal error:\nthe device is locked by another client (fatal error 0)";
    QTest::newRow("no such device") << QStringList{} << "hislip7"
                                    << "reports a fatal error:\nno device hislip7 (fatal error 3)";
}

void tst_Hislip::refused()
{
    QFETCH(QStringList, environment);
    QFETCH(QString, device);
    QFETCH(QString, reportHas);
    QVERIFY(start(environment));
    InstrumentSession session;
    session.setResource(hislipResource(simulator->hislipPort, device));

    const ExchangeOutcome o = readMarker(session);

    QVERIFY(!o.result.ok);
    QCOMPARE(o.reports.size(), 1);
    const QString prefix = QStringLiteral("Instrument Error: The analyser at 127.0.0.1, port %1 (HiSLIP %2), ")
                               .arg(simulator->hislipPort)
                               .arg(device);
    QVERIFY2(o.reports[0] == prefix + reportHas, qPrintable(o.reports[0]));
    QVERIFY(!session.isDeviceOpen());
}

namespace {

// The status byte's bits (IEEE 488.2): ESB, RQS (as AsyncStatusQuery reads it).
constexpr quint8 eventSummary = 0x20;
constexpr quint8 requestService = 0x40;

quint8 statusByte(HislipTransport &link)
{
    quint8 value = 0xff;
    TransportFailure failure;
    if (!link.readStatusByte(&value, &failure))
        qWarning("AsyncStatusQuery: %s", qPrintable(failure.text));
    return value;
}

QByteArray query(HislipTransport &link, const QByteArray &line)
{
    TransportFailure failure;
    if (!link.write(line, &failure))
        return "write failed: " + failure.text.toUtf8();
    const RawReply reply = link.read(5000, &failure);
    return reply.status == RawReply::Received ? reply.bytes.trimmed() : QByteArray("no reply");
}

} // namespace

// Our client's status query and service request against the simulator's server: the
// event status summary follows the operation complete event, the request comes on the
// asynchronous channel, and reading the event status ends both.
void tst_Hislip::statusAndRequests()
{
    QVERIFY(start({"KESTRAME_SIM_SWEEP_MS=50"}));
    HislipTransport link(QStringLiteral("127.0.0.1"), simulator->hislipPort, QStringLiteral("hislip0"));
    TransportFailure failure;
    QVERIFY2(link.open(&failure), qPrintable(failure.text));
    QVERIFY(link.enableServiceRequests());
    QVERIFY(link.write("*CLS;*ESE 1;*SRE 32", &failure));
    QCOMPARE(statusByte(link) & (eventSummary | requestService), 0);

    QVERIFY(link.write("INIT:IMM;*OPC", &failure));
    QCOMPARE(link.waitForServiceRequest(5000, &failure), ServiceRequestWait::Requested);
    QCOMPARE(statusByte(link) & (eventSummary | requestService), eventSummary | requestService);
    // The poll took the request; the summary stays until the event status is read.
    QCOMPARE(statusByte(link) & (eventSummary | requestService), eventSummary);
    QCOMPARE(query(link, "*ESR?"), QByteArray("1"));
    QCOMPARE(statusByte(link) & eventSummary, 0);
    // No sweep, no request.
    QCOMPARE(link.waitForServiceRequest(0, &failure), ServiceRequestWait::TimedOut);
}

// Two sessions of our client: an exclusive lock keeps the other's lock out and its
// command waiting until released; shared locks of one name are held together.
void tst_Hislip::locks()
{
    QVERIFY(start());
    HislipTransport first(QStringLiteral("127.0.0.1"), simulator->hislipPort, QStringLiteral("hislip0"));
    HislipTransport second(QStringLiteral("127.0.0.1"), simulator->hislipPort, QStringLiteral("hislip0"));
    TransportFailure failure;
    QVERIFY2(first.open(&failure) && second.open(&failure), qPrintable(failure.text));

    QCOMPARE(first.requestLock({}, 0, &failure), HislipTransport::Lock::Granted);
    bool exclusive = false;
    quint32 holders = 0;
    QVERIFY(second.lockInfo(&exclusive, &holders, &failure));
    QVERIFY(exclusive);
    QCOMPARE(holders, 1u);
    QCOMPARE(second.requestLock({}, 0, &failure), HislipTransport::Lock::Refused);
    QCOMPARE(second.releaseLock(&failure), HislipTransport::Lock::Invalid); // it holds none
    // Its command waits while the lock is held, and is carried out once it is released.
    QVERIFY(second.write("*ESE 4;*IDN?", &failure));
    QCOMPARE(query(first, "*ESE?"), QByteArray("0"));
    QCOMPARE(first.releaseLock(&failure), HislipTransport::Lock::Granted);
    const RawReply reply = second.read(5000, &failure);
    QCOMPARE(reply.status, RawReply::Received);
    QVERIFY2(reply.bytes.startsWith("Kestrame,Simulated Analyser"), reply.bytes.constData());
    QCOMPARE(query(first, "*ESE?"), QByteArray("4"));

    QCOMPARE(first.requestLock("bench", 0, &failure), HislipTransport::Lock::Granted);
    QCOMPARE(second.requestLock("bench", 0, &failure), HislipTransport::Lock::Granted);
    QVERIFY(first.lockInfo(&exclusive, &holders, &failure));
    QVERIFY(!exclusive);
    QCOMPARE(holders, 2u);
}

QTEST_GUILESS_MAIN(tst_Hislip)
#include "tst_hislip.moc"
