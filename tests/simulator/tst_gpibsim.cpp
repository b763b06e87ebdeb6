// The simulated analyser, loaded at run time like a real driver, through the session.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <cmath>

#include "instrument/commandset.h"
#include "instrument/instrumentsession.h"
#include "support/exchange.h"
#include "support/fakegpib.h"

namespace {

const char *const simVariables[] = {"KESTRAME_SIM_A",    "KESTRAME_SIM_FC",           "KESTRAME_SIM_NOISE",
                                    "KESTRAME_SIM_STEPS", "KESTRAME_SIM_FAIL",        "KESTRAME_SIM_IBERR",
                                    "KESTRAME_SIM_SEED",  "KESTRAME_SIM_FAIL_COMMAND", "KESTRAME_SIM_TIMEOUT_MS",
                                    "KESTRAME_SIM_SWEEP_MS", "KESTRAME_SIM_DIALECT"};

double level(InstrumentSession &session)
{
    const ExchangeOutcome o = runExchange(session, {}, {"CALC:MARK:Y?"});
    return o.result.values.value(0);
}

} // namespace

class tst_GpibSim : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void loadsAsTheSimulator();
    void peakSearchStepsThroughTheBand();
    void injectedFailures_data();
    void injectedFailures();
    void driverThatCannotBeUsed_data();
    void driverThatCannotBeUsed();
    void sweepingAnalyser();
    void sweepOutlastsTheTimeOut();
    void hpDialect();
};

void tst_GpibSim::sweepingAnalyser()
{
    constexpr int sweepMs = 100;
    qputenv("KESTRAME_SIM_SWEEP_MS", QByteArray::number(sweepMs));
    qputenv("KESTRAME_SIM_NOISE", "0.5");
    InstrumentSession session;

    // Stopped, the trace stays as it is, however long one waits: longer than a sweep here.
    QVERIFY(runExchange(session, {"INIT:CONT OFF"}, {}).result.ok);
    const double frozen = level(session);
    QTest::qWait(sweepMs * 4 / 3);
    QCOMPARE(level(session), frozen);

    // One sweep on request: *OPC? answers once it is over, and the trace is new.
    QElapsedTimer took;
    took.start();
    const ExchangeOutcome swept = runRequest(session, ExchangeRequest().sweep("INIT:IMM;*OPC?", 5000));
    QVERIFY2(swept.result.ok, qPrintable(swept.result.reason));
    QVERIFY2(took.elapsed() >= sweepMs * 5 / 6, qPrintable(QString::number(took.elapsed())));
    QVERIFY(level(session) != frozen);

    // Sweeping on its own again, a few quick reads see at most one new trace per sweep time.
    QVERIFY(runExchange(session, {"INIT:CONT ON"}, {}).result.ok);
    took.restart();
    QList<double> levels;
    for (int i = 0; i < 4; ++i)
        levels << level(session);
    int changes = 0;
    for (int i = 1; i < levels.size(); ++i)
        changes += levels[i] != levels[i - 1];
    QVERIFY2(changes <= 1 + took.elapsed() / sweepMs, qPrintable(QString::number(changes)));
}

void tst_GpibSim::sweepOutlastsTheTimeOut()
{
    // The driver honours the time-out: a sweep of 1.5 s does not fit a 1 s wait (T1s,
    // the shortest the tool sets).
    qputenv("KESTRAME_SIM_SWEEP_MS", "1500");
    InstrumentSession session;
    const ExchangeOutcome o =
        runRequest(session, ExchangeRequest().command("INIT:CONT OFF").sweep("INIT:IMM;*OPC?", 1000));
    QVERIFY(!o.result.ok);
    QCOMPARE(o.result.reason, QStringLiteral("no sweep within 1 s"));
    // The analyser takes commands again once that sweep is over, not before: the next
    // test finds it idle.
    QElapsedTimer took;
    took.start();
    const ExchangeOutcome after = runRequest(session, ExchangeRequest().sweep("*OPC?", 5000));
    QVERIFY2(after.result.ok, qPrintable(after.result.reason));
    QVERIFY2(took.elapsed() >= 250, qPrintable(QString::number(took.elapsed())));
}

void tst_GpibSim::hpDialect()
{
    qputenv("KESTRAME_SIM_DIALECT", "hp8560");
    qputenv("KESTRAME_SIM_SWEEP_MS", "200");
    InstrumentSession session;
    QCOMPARE(runExchange(session, {}, {"ID?"}, true).result.text, QStringLiteral("HP8563E"));
    QCOMPARE(runExchange(session, {}, {"*IDN?"}, true).result.reason, QStringLiteral("no answer in time"));

    // TS holds the next command until its sweep is done; the marker then reads it.
    const AnalyserCommands hp = AnalyserCommands::preset(AnalyserCommands::Hp856x);
    QElapsedTimer took;
    took.start();
    const ExchangeOutcome o = runRequest(session, ExchangeRequest()
                                                      .command(hp.sweepStart)
                                                      .sweep(hp.sweepWait, 5000)
                                                      .command(hp.peakSearch)
                                                      .number(hp.markerX)
                                                      .number(hp.markerY)
                                                      .command(hp.sweepEnd));
    QVERIFY2(o.result.ok, qPrintable(o.result.reason));
    QVERIFY(took.elapsed() >= 150);
    QCOMPARE(o.result.values.size(), 2);
    QVERIFY(o.result.values[0] > 0);
}

void tst_GpibSim::init()
{
    for (const char *name : simVariables)
        qunsetenv(name);
    qputenv("KESTRAME_GPIB_LIBRARY", KESTRAME_GPIBSIM_FILE);
    qputenv("KESTRAME_SIM_NOISE", "0");
}

void tst_GpibSim::loadsAsTheSimulator()
{
    InstrumentSession session;
    QSignalSpy simulated(&session, &InstrumentSession::simulatedChanged);
    session.loadDriver();
    QCOMPARE(simulated.size(), 1);
    QCOMPARE(simulated[0][0].toBool(), true);
    QVERIFY(session.isSimulated());

    // An injected driver is not the simulator: the flag goes with it.
    session.setDriver(FakeGpib::driver());
    QVERIFY(!session.isSimulated());
}

void tst_GpibSim::peakSearchStepsThroughTheBand()
{
    qputenv("KESTRAME_SIM_A", "-20");
    qputenv("KESTRAME_SIM_FC", "4e6");
    qputenv("KESTRAME_SIM_STEPS", "5");
    InstrumentSession session;

    // One full sweep and one step more: log steps from 0.2 Fc to 5 Fc, then round again.
    QList<double> xs;
    for (int i = 0; i < 6; ++i) {
        const ExchangeOutcome o = readMarker(session, true);
        QVERIFY2(o.result.ok, qPrintable(o.result.reason));
        QVERIFY(o.reports.isEmpty());
        const double x = o.result.values[0], y = o.result.values[1];
        const double expectedLevel = -20.0 - 10.0 * std::log10(1.0 + (x / 4e6) * (x / 4e6));
        QVERIFY2(std::abs(y - expectedLevel) < 1e-3, qPrintable(QString::number(y)));
        xs << x;
    }
    QVERIFY(session.isSimulated());

    const int low = int(xs.indexOf(*std::min_element(xs.begin(), xs.end())));
    QVERIFY(std::abs(xs[low] / 0.8e6 - 1) < 1e-5);
    for (int k = 0; k < 5; ++k)
        QVERIFY2(std::abs(xs[(low + k) % 5] / (0.8e6 * std::pow(25.0, k / 4.0)) - 1) < 1e-5, qPrintable(QString::number(k)));
    QCOMPARE(xs[5], xs[0]);
}

void tst_GpibSim::injectedFailures_data()
{
    QTest::addColumn<QByteArray>("fail");
    QTest::addColumn<QByteArray>("iberr");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("reason");

    QTest::newRow("ibdev") << QByteArray("ibdev") << QByteArray() << 21
                           << "ibdev error\r\nibsta = 0x8000, iberr = 0x7\r\nibsta ===> ERR \r\niberr ===> ENEB \r\nibcnt = 0"
                           << "device not open";
    QTest::newRow("address 31") << QByteArray() << QByteArray() << 31
                                << "ibdev error\r\nibsta = 0x8000, iberr = 0x4\r\nibsta ===> ERR \r\niberr ===> EARG \r\nibcnt = 0"
                                << "device not open";
    QTest::newRow("ibclr") << QByteArray("ibclr") << QByteArray("20") << 21
                           << "ibclr error\r\nibsta = 0x8100, iberr = 0x14\r\nibsta ===> ERR CMPL \r\niberr ===> ETAB \r\nibcnt = 0"
                           << "device not open";
    QTest::newRow("ibwrt") << QByteArray("ibwrt") << QByteArray("6") << 21
                           << "ibwrt error\r\nibsta = 0xc100, iberr = 0x6\r\nibsta ===> ERR TMO CMPL \r\niberr ===> EABO \r\nibcnt = 0"
                           << "write failed";
    QTest::newRow("read time-out") << QByteArray("timeout") << QByteArray() << 21 << QString() << "no answer in time";
    QTest::newRow("no line feed") << QByteArray("nolf") << QByteArray() << 21 << QString() << "no line feed";
    QTest::newRow("longer than 1024") << QByteArray("long") << QByteArray() << 21 << QString() << "reply too long";
    // The marker's X is wherever the peak searches before left it; the NUL shows escaped.
    QTest::newRow("zero byte") << QByteArray("nul") << QByteArray() << 21 << QString() << "not a number ('*E+06\\x00')";
}

void tst_GpibSim::injectedFailures()
{
    QFETCH(QByteArray, fail);
    QFETCH(QByteArray, iberr);
    QFETCH(int, address);
    QFETCH(QString, report);
    QFETCH(QString, reason);

    if (!fail.isEmpty())
        qputenv("KESTRAME_SIM_FAIL", fail);
    if (!iberr.isEmpty())
        qputenv("KESTRAME_SIM_IBERR", iberr);
    InstrumentSession session;
    Resource r;
    r.address = address;
    session.setResource(r);

    const ExchangeOutcome o = readMarker(session);
    QVERIFY(!o.result.ok);
    // `reason` begins the reason, with * for any text.
    const QRegularExpression reasonPattern(QRegularExpression::wildcardToRegularExpression(reason + QLatin1Char('*')));
    QVERIFY2(reasonPattern.match(o.result.reason).hasMatch(), qPrintable(o.result.reason));
    QCOMPARE(o.reports, report.isEmpty() ? QStringList() : QStringList{"GPIB Error: " + report});
    QVERIFY(!session.isDeviceOpen());

    // The analyser recovers as soon as the failure is no longer asked for.
    qunsetenv("KESTRAME_SIM_FAIL");
    session.setResource(Resource());
    const ExchangeOutcome again = readMarker(session);
    QVERIFY2(again.result.ok, qPrintable(again.result.reason));
    QVERIFY(again.result.values[0] > 0);
    QVERIFY(again.result.values[1] < 0);
}

void tst_GpibSim::driverThatCannotBeUsed_data()
{
    QTest::addColumn<QByteArray>("library");
    QTest::addColumn<QStringList>("reportHas");

    QTest::newRow("missing library") << QByteArray("/nonexistent/libgpib-nothere.so")
                                     << QStringList{"/nonexistent/libgpib-nothere.so", "Cannot load"};
    QTest::newRow("missing function") << QByteArray(KESTRAME_INCOMPLETE_DRIVER_FILE)
                                      << QStringList{"tst_incompletedriver", "ThreadIbcnt"};
}

void tst_GpibSim::driverThatCannotBeUsed()
{
    QFETCH(QByteArray, library);
    QFETCH(QStringList, reportHas);

    qputenv("KESTRAME_GPIB_LIBRARY", library);
    InstrumentSession session;
    QSignalSpy failures(&session, &InstrumentSession::failed);
    session.loadDriver(); // tries the driver but stays silent: the action that needs it reports
    QCOMPARE(failures.size(), 0);

    const ExchangeOutcome o = readMarker(session);

    QCOMPARE(o.result.reason, QStringLiteral("device not open"));
    QCOMPARE(o.reports.size(), 1);
    QVERIFY(o.reports[0].startsWith(QLatin1String("GPIB Error: ")));
    for (const QString &part : reportHas)
        QVERIFY2(o.reports[0].contains(part), qPrintable(o.reports[0]));
    QVERIFY(!session.isDeviceOpen());
    QVERIFY(!session.isSimulated());
}

QTEST_MAIN(tst_GpibSim)
#include "tst_gpibsim.moc"
