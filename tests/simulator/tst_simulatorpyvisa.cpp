// kestrame-simulator with a SCPI client from elsewhere: PyVISA's pure-Python backend,
// over the raw socket and over VXI-11, with VXI-11's status byte and locks.
#include <QtTest>

#include <cmath>

#include "support/simulatorprocess.h"

namespace {

const QString python = QStringLiteral("/usr/bin/python3");

} // namespace

class tst_SimulatorPyvisa : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void markerThroughPyvisa_data();
    void markerThroughPyvisa();
    void statusAndLocks();
};

void tst_SimulatorPyvisa::initTestCase()
{
    QProcess probe;
    probe.start(python, {"-c", "import pyvisa, pyvisa_py"});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        QSKIP("/usr/bin/python3 cannot import pyvisa and pyvisa_py: install python3-pyvisa-py (scripts/deps does)");
}

void tst_SimulatorPyvisa::markerThroughPyvisa_data()
{
    QTest::addColumn<bool>("vxi11");
    QTest::newRow("raw socket") << false;
    QTest::newRow("vxi-11") << true;
}

void tst_SimulatorPyvisa::markerThroughPyvisa()
{
    QFETCH(bool, vxi11);
    SimulatorProcess simulator;
    QString error;
    QVERIFY2(simulator.start({"--port", "0", "--vxi11-port", "0"}, &error), qPrintable(error));

    QProcess client;
    QStringList arguments{QStringLiteral(KESTRAME_PYVISA_CLIENT),
                          QString::number(vxi11 ? simulator.vxi11Port : simulator.port)};
    if (vxi11)
        arguments << QStringLiteral("vxi11");
    client.start(python, arguments);
    QVERIFY(client.waitForFinished(60000));
    const QByteArray err = client.readAllStandardError();
    QVERIFY2(client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0, err.constData());

    const QStringList lines = QString::fromLatin1(client.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("Kestrame,Simulated Analyser,0," KESTRAME_VERSION));
    // The first peak search puts the tone at 0.2 Fc = 0.8 MHz; A = -20 dB, Fc = 4 MHz.
    QCOMPARE(lines[1], QStringLiteral("8.000000000E+05"));
    QVERIFY2(std::abs(lines[2].toDouble() - (-20.0 - 10.0 * std::log10(1.04))) < 1e-3, qPrintable(lines[2]));
}

// read_stb shows MAV while a reply waits and not once it is read; while one session holds
// the exclusive lock another's write is refused with error 11 (device locked by another
// link), and taken once the lock is let go.
void tst_SimulatorPyvisa::statusAndLocks()
{
    SimulatorProcess simulator;
    QString error;
    QVERIFY2(simulator.start({"--port", "0", "--vxi11-port", "0"}, &error), qPrintable(error));

    QProcess client;
    client.start(python, {QStringLiteral(KESTRAME_PYVISA_STATUS), QString::number(simulator.vxi11Port)});
    QVERIFY(client.waitForFinished(60000));
    const QByteArray err = client.readAllStandardError();
    QVERIFY2(client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0, err.constData());

    const QStringList lines = QString::fromLatin1(client.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList expected{"stb with reply waiting: 16",
                               "reply: Kestrame,Simulated Analyser,0," KESTRAME_VERSION,
                               "stb after read: 0",
                               "lock_excl: ok",
                               "second write while locked: error 11",
                               "second pyvisa write while locked: VI_ERROR_IO",
                               "unlock: ok",
                               "second write after unlock: error 0"};
    QCOMPARE(lines, expected);
}

QTEST_GUILESS_MAIN(tst_SimulatorPyvisa)
#include "tst_simulatorpyvisa.moc"
