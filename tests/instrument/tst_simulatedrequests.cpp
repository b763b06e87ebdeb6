// Fresh sweeps waited for by service request against the simulator: over GPIB through
// the simulated driver library (ibwait, ibrsp), over VXI-11 (an interrupt channel this
// end serves) and over HiSLIP (AsyncServiceRequest), kestrame-simulator run as a process
// on 127.0.0.1. The analyser's own registers show which way it was waited for; a stop in
// mid-wait keeps the link.

#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include "instrument/gpibdriver.h"
#include "instrument/instrumentsession.h"
#include "instrument/spectrumanalyser.h"
#include "support/analysercalls.h"
#include "support/exchange.h"
#include "support/simulatorprocess.h"

class tst_SimulatedRequests : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void waitsByRequest_data();
    void waitsByRequest();
    void stopInMidWait_data();
    void stopInMidWait();

private:
    // The analyser at `kind` ("GPIB", "VXI-11", "HiSLIP") sweeping in `sweepMs`; false
    // when the simulator does not start.
    bool reach(const QString &kind, int sweepMs);
    QString ask(const QByteArray &query);
    InstrumentAnswer<NoValue> begin()
    {
        return awaitAnswer<NoValue>([this](QObject *c, AnswerCallback<NoValue> d) { return analyser->beginFreshSweeps(c, d); });
    }
    InstrumentAnswer<NoValue> end()
    {
        return awaitAnswer<NoValue>([this](QObject *c, AnswerCallback<NoValue> d) { return analyser->endFreshSweeps(c, d); });
    }

    std::unique_ptr<SimulatorProcess> simulator;
    std::unique_ptr<InstrumentSession> session;
    std::unique_ptr<SpectrumAnalyser> analyser;
};

void tst_SimulatedRequests::cleanup()
{
    analyser.reset();
    session.reset();
    simulator.reset();
    qunsetenv("KESTRAME_SIM_SWEEP_MS");
    qunsetenv("KESTRAME_SIM_FC");
    qunsetenv("KESTRAME_VXI11_PORTMAPPER_PORT");
}

bool tst_SimulatedRequests::reach(const QString &kind, int sweepMs)
{
    const QByteArray sweep = QByteArray::number(sweepMs);
    session = std::make_unique<InstrumentSession>();
    analyser = std::make_unique<SpectrumAnalyser>(session.get());
    Resource resource;
    QString text = QStringLiteral("GPIB0::21::INSTR");
    if (kind == QLatin1String("GPIB")) {
        // The library reads its settings at every ibdev; the marker at Fc as the process's.
        qputenv("KESTRAME_SIM_SWEEP_MS", sweep);
        qputenv("KESTRAME_SIM_FC", "4e6");
        GpibDriver driver;
        QString error;
        if (!loadGpibDriver(QStringLiteral(KESTRAME_GPIBSIM_FILE), driver, &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        session->setDriver(driver);
    } else {
        simulator = std::make_unique<SimulatorProcess>(QStringList{QStringLiteral("KESTRAME_SIM_SWEEP_MS=") + sweep});
        QString error;
        if (!simulator->start({"--port", "0", "--vxi11-port", "0", "--hislip-port", "0"}, &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        qputenv("KESTRAME_VXI11_PORTMAPPER_PORT", QByteArray::number(simulator->vxi11Port));
        text = kind == QLatin1String("VXI-11")
                   ? QStringLiteral("TCPIP0::127.0.0.1::inst0::INSTR")
                   : QStringLiteral("TCPIP0::127.0.0.1::hislip0,%1::INSTR").arg(simulator->hislipPort);
    }
    if (!parseResource(text, &resource, nullptr))
        return false;
    session->setResource(resource);
    return true;
}

QString tst_SimulatedRequests::ask(const QByteArray &query)
{
    const ExchangeOutcome o = runExchange(*session, {}, {query}, true);
    return o.result.ok ? o.result.text : o.result.reason;
}

void tst_SimulatedRequests::waitsByRequest_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("custom");
    for (const char *kind : {"VXI-11", "HiSLIP", "GPIB"}) {
        QTest::addRow("%s, by request", kind) << kind << false;
        QTest::addRow("%s, the Custom set by *OPC?", kind) << kind << true;
    }
}

// Each reading waits for a sweep of its own: by request, the analyser's event status
// enabled for it (and its requests switched off at the end); the SCPI commands as a
// Custom set ask *OPC? and leave the registers alone.
void tst_SimulatedRequests::waitsByRequest()
{
    QFETCH(QString, kind);
    QFETCH(bool, custom);
    QVERIFY(reach(kind, 20));
    analyser->setCommands(AnalyserCommands::preset(custom ? AnalyserCommands::Custom : AnalyserCommands::Scpi));
    QSignalSpy notices(analyser.get(), &SpectrumAnalyser::notice);
    // The driver library's analyser lives as long as the process: from a known state.
    QVERIFY(runExchange(*session, {"*ESE 0"}, {}).result.ok);

    QVERIFY(begin().ok);
    for (int i = 0; i < 3; ++i) {
        MarkerQuery query;
        query.waitForSweep = true;
        query.sweepWaitMs = 5000;
        const InstrumentAnswer<MarkerReading> reading = awaitAnswer<MarkerReading>(
            [&](QObject *c, AnswerCallback<MarkerReading> d) { return analyser->read(query, c, d); });
        QVERIFY2(reading.ok, qPrintable(reading.reason));
        QCOMPARE(reading.value.x, 4e6);
    }
    QVERIFY(end().ok);
    QCOMPARE(notices.count(), 0);
    QCOMPARE(ask("*ESE?"), custom ? QStringLiteral("0") : QStringLiteral("1"));
    QCOMPARE(ask("*SRE?"), QStringLiteral("0"));
    // Every event status was read and cleared: nothing was left over.
    QCOMPARE(ask("*ESR?"), QStringLiteral("0"));
}

void tst_SimulatedRequests::stopInMidWait_data()
{
    QTest::addColumn<QString>("kind");
    // GPIB last: its library keeps the sweep that was stopped for the rest of the process.
    for (const char *kind : {"VXI-11", "HiSLIP", "GPIB"})
        QTest::newRow(kind) << kind;
}

// A sweep that takes a minute: the stop ends the wait at once, the link stays, and the
// end commands go out on it.
void tst_SimulatedRequests::stopInMidWait()
{
    QFETCH(QString, kind);
    QVERIFY(reach(kind, 60000));
    QVERIFY(begin().ok);
    bool done = false;
    InstrumentAnswer<NoValue> answer;
    QObject context;
    QVERIFY(analyser->waitForSweep(120000, &context, [&](const InstrumentAnswer<NoValue> &a) {
        answer = a;
        done = true;
    }));
    QVERIFY(QTest::qWaitFor([this] { return session->isWaitingForServiceRequest(); }, 10000));
    QVERIFY(analyser->abandon()); // given up at once, not waited out
    QVERIFY(QTest::qWaitFor([&] { return done; }, 10000));
    QCOMPARE(answer.why, ReadingFailure::Stopped);
    if (kind != QLatin1String("GPIB"))
        QVERIFY(session->isDeviceOpen());

    QVERIFY(end().ok);
    QCOMPARE(ask("*SRE?"), QStringLiteral("0"));
    if (kind != QLatin1String("GPIB"))
        QVERIFY(session->isDeviceOpen());
}

QTEST_GUILESS_MAIN(tst_SimulatedRequests)
#include "tst_simulatedrequests.moc"
