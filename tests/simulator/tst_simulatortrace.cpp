// A trace capture against the simulated analyser over every protocol it speaks: the
// driver library, the raw socket, VXI-11 and HiSLIP, each in a format of its own; the
// HP dialect's 601-point ASCII trace; and the point counts the analyser refuses.
#include <QtTest>

#include <cmath>

#include "measure/bench.h"
#include "support/exchange.h"
#include "support/simulatorprocess.h"

namespace {

// The simulated band with the SimulatorProcess's settings: A -20 dB, Fc 4 MHz, no noise.
double bandLevel(double hz)
{
    const double f = hz / 4e6;
    return -20.0 - 10.0 * std::log10(1.0 + f * f);
}

Resource resourceFor(const QString &protocol, const SimulatorProcess &simulator)
{
    Resource r;
    if (protocol == QLatin1String("socket"))
        return socketResource(QStringLiteral("127.0.0.1"), simulator.port);
    r.host = QStringLiteral("127.0.0.1");
    if (protocol == QLatin1String("vxi11")) {
        r.kind = Resource::Vxi11;
        r.device = QStringLiteral("inst0");
    } else if (protocol == QLatin1String("hislip")) {
        r.kind = Resource::Hislip;
        r.device = QStringLiteral("hislip0");
        r.port = simulator.hislipPort;
    } else {
        r.kind = Resource::Gpib;
        r.address = 21;
    }
    return r;
}

} // namespace

class tst_SimulatorTrace : public QObject
{
    Q_OBJECT

private slots:
    void captureOverEachProtocol_data();
    void captureOverEachProtocol();
    void hpTrace();
    void pointCountRefused_data();
    void pointCountRefused();
};

void tst_SimulatorTrace::captureOverEachProtocol_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QByteArray>("format"); // the format lines, the tracking generator's among them
    QTest::addColumn<int>("points");
    QTest::addColumn<double>("tolerance"); // dB: a float's rounding, or ASCII's six digits

    QTest::newRow("socket, REAL,32 SWAP") << "socket" << QByteArray("FORM REAL,32\nFORM:BORD SWAP") << 1001 << 1e-5;
    QTest::newRow("socket, ASCII") << "socket" << QByteArray("FORM ASCII") << 1001 << 1e-3;
    QTest::newRow("vxi11, REAL,64 NORM") << "vxi11" << QByteArray("FORM REAL,64\nFORM:BORD NORM") << 1001 << 1e-12;
    QTest::newRow("hislip, REAL,32 SWAP") << "hislip" << QByteArray("FORM REAL,32\nFORM:BORD SWAP") << 1001 << 1e-5;
    QTest::newRow("hislip, ASCII") << "hislip" << QByteArray("FORM ASCII") << 101 << 1e-3;
    QTest::newRow("driver library, REAL,32 NORM") << "gpib" << QByteArray("FORM REAL,32\nFORM:BORD NORM") << 1001 << 1e-5;
}

void tst_SimulatorTrace::captureOverEachProtocol()
{
    QFETCH(QString, protocol);
    QFETCH(QByteArray, format);
    QFETCH(int, points);
    QFETCH(double, tolerance);

    SimulatorProcess simulator;
    QString error;
    QVERIFY2(simulator.start({"--port", "0", "--vxi11-port", "0", "--hislip-port", "0"}, &error), qPrintable(error));
    qputenv("KESTRAME_VXI11_PORTMAPPER_PORT", QByteArray::number(simulator.vxi11Port));
    // The driver library reads the same settings in this process.
    for (const char *setting : {"KESTRAME_SIM_NOISE=0", "KESTRAME_SIM_A=-20", "KESTRAME_SIM_FC=4e6"}) {
        const QByteArray s(setting);
        qputenv(s.left(s.indexOf('=')).constData(), s.mid(s.indexOf('=') + 1));
    }
    qputenv("KESTRAME_GPIB_LIBRARY", KESTRAME_GPIBSIM_FILE);

    Bench bench;
    bench.loadDriver();
    bench.setAnalyserResource(resourceFor(protocol, simulator));
    AnalyserCommands c = AnalyserCommands::preset(AnalyserCommands::Scpi);
    c.traceFormat = "OUTP ON\n" + format;
    bench.setAnalyserCommands(c);
    BenchSettings settings;
    settings.readingsPerPoint = 2;
    settings.freshSweep = true;
    bench.setSettings(settings);
    QList<CaptureOutcome> ended;
    connect(&bench, &Bench::captureEnded, this, [&ended](const CaptureOutcome &o) { ended << o; });
    QStringList reports;
    connect(&bench, &Bench::instrumentFailed, this, [&reports](const QString &t, const QString &x) { reports << t + x; });
    // Another client of the LAN analyser sets its point count (the driver library's
    // analyser, in this process, keeps its 1,001).
    ScpiClient other;
    QVERIFY(other.connectTo(simulator.port));
    other.send("SWE:POIN " + QByteArray::number(points) + '\n');
    QCOMPARE(other.query("SWE:POIN?").trimmed(), QByteArray::number(points));

    bench.startCapture();
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
    QVERIFY2(reports.isEmpty(), qPrintable(reports.join('\n')));
    const CaptureOutcome &o = ended[0];
    QVERIFY2(o.kind == CaptureOutcome::Captured, qPrintable(o.statusText()));
    QCOMPARE(o.points.size(), points);
    QCOMPARE(o.start, 0.8e6); // 0.2 Fc to 5 Fc
    QCOMPARE(o.stop, 20e6);
    for (const cPoint &p : o.points) {
        QVERIFY2(std::abs(p.y - bandLevel(p.x)) < tolerance, qPrintable(QStringLiteral("%1 Hz: %2").arg(p.x).arg(p.y)));
        QCOMPARE(p.dY, 0.0); // no noise: two equal traces
    }
    QVERIFY(!bench.isBusy());
    // The tracking generator is the analyser's, shared by every client.
    if (protocol != QLatin1String("gpib"))
        QCOMPARE(other.query("OUTP?").trimmed(), QByteArray("1"));
}

void tst_SimulatorTrace::hpTrace()
{
    SimulatorProcess simulator({"KESTRAME_SIM_DIALECT=hp8560"});
    QString error;
    QVERIFY2(simulator.start({"--port", "0"}, &error), qPrintable(error));
    Bench bench;
    bench.setAnalyserResource(socketResource(QStringLiteral("127.0.0.1"), simulator.port));
    bench.setAnalyserCommands(AnalyserCommands::preset(AnalyserCommands::Hp856x));
    BenchSettings settings;
    settings.readingsPerPoint = 1;
    bench.setSettings(settings);
    QList<CaptureOutcome> ended;
    connect(&bench, &Bench::captureEnded, this, [&ended](const CaptureOutcome &o) { ended << o; });
    bench.startCapture();
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
    const CaptureOutcome &o = ended[0];
    QVERIFY2(o.kind == CaptureOutcome::Captured, qPrintable(o.statusText()));
    QCOMPARE(o.points.size(), 601);
    // No tracking generator: the noise floor, and the test tone (at Fc) in its bin.
    int tones = 0;
    for (const cPoint &p : o.points) {
        if (p.y > -99) {
            ++tones;
            QVERIFY(std::abs(p.x - 4e6) < (o.stop - o.start) / 600);
            QVERIFY(std::abs(p.y - bandLevel(4e6)) < 1e-3);
        } else {
            QCOMPARE(p.y, -100.0);
        }
    }
    QCOMPARE(tones, 1);
}

void tst_SimulatorTrace::pointCountRefused_data()
{
    QTest::addColumn<QByteArray>("count");
    QTest::addColumn<QByteArray>("error");
    QTest::addColumn<QByteArray>("kept");
    QTest::newRow("below 101") << QByteArray("100") << QByteArray("-222,\"Data out of range\"") << QByteArray("1001");
    QTest::newRow("above 100001") << QByteArray("100002") << QByteArray("-222,\"Data out of range\"") << QByteArray("1001");
    QTest::newRow("the least") << QByteArray("101") << QByteArray("0,\"No error\"") << QByteArray("101");
    QTest::newRow("the most") << QByteArray("100001") << QByteArray("0,\"No error\"") << QByteArray("100001");
}

void tst_SimulatorTrace::pointCountRefused()
{
    QFETCH(QByteArray, count);
    QFETCH(QByteArray, error);
    QFETCH(QByteArray, kept);
    SimulatorProcess simulator;
    QString why;
    QVERIFY2(simulator.start({"--port", "0"}, &why), qPrintable(why));
    ScpiClient client;
    QVERIFY(client.connectTo(simulator.port));
    client.send("SWE:POIN " + count + '\n');
    QCOMPARE(client.query("SYST:ERR?").trimmed(), error);
    QCOMPARE(client.query("SWE:POIN?").trimmed(), kept);
}

QTEST_GUILESS_MAIN(tst_SimulatorTrace)
#include "tst_simulatortrace.moc"
