// The simulated generator and the analyser it feeds, through the driver library's own
// calls, loaded at run time as the tool loads it.
#include <QLibrary>
#include <QtTest>

#include <cmath>

#include "instrument/gpibtypes.h"

namespace {

using GpibSta::ERR;
constexpr int analyserAddress = 21;
const QByteArray analyserIdentity = "Kestrame,Simulated Analyser,0," KESTRAME_VERSION "\n";
const QByteArray generatorIdentity = "Kestrame,Simulated Generator,0," KESTRAME_VERSION "\n";

const char *const simVariables[] = {"KESTRAME_SIM_A",    "KESTRAME_SIM_FC",   "KESTRAME_SIM_NOISE",        "KESTRAME_SIM_STEPS",
                                    "KESTRAME_SIM_FAIL", "KESTRAME_SIM_SEED", "KESTRAME_SIM_FAIL_COMMAND", "KESTRAME_SIM_TIMEOUT_MS",
                                    "KESTRAME_SIM_IBERR", "KESTRAME_SIM_GENERATOR_ADDRESS"};

double bandLevel(double f)
{
    return -20.0 - 10.0 * std::log10(1.0 + (f / 4e6) * (f / 4e6));
}

} // namespace

class tst_GpibSimGenerator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void generatorSteersTheMarker_data();
    void generatorSteersTheMarker();
    void generatorAddress_data();
    void generatorAddress();
    void faultsAreTheAnalysersOnly_data();
    void faultsAreTheAnalysersOnly();

private:
    int open(int address);
    bool write(int ud, const QByteArray &command);
    // The reply's bytes; a null array when the read fails.
    QByteArray read(int ud);
    QByteArray query(int ud, const QByteArray &command) { return write(ud, command) ? read(ud) : QByteArray(); }

    int(KESTRAME_GPIBAPI *ibdev)(int, int, int, int, int, int) = nullptr;
    GpibStatus(KESTRAME_GPIBAPI *ibclr)(int) = nullptr;
    GpibStatus(KESTRAME_GPIBAPI *ibwrt)(int, const void *, GpibCount) = nullptr;
    GpibStatus(KESTRAME_GPIBAPI *ibrd)(int, void *, GpibCount) = nullptr;
    GpibStatus(KESTRAME_GPIBAPI *ibonl)(int, int) = nullptr;
    GpibCountResult(KESTRAME_GPIBAPI *ThreadIbcnt)() = nullptr;
    QList<int> opened;
};

void tst_GpibSimGenerator::initTestCase()
{
    QLibrary library(QStringLiteral(KESTRAME_GPIBSIM_FILE));
    QVERIFY2(library.load(), qPrintable(library.errorString()));
    ibdev = reinterpret_cast<decltype(ibdev)>(library.resolve("ibdev"));
    ibclr = reinterpret_cast<decltype(ibclr)>(library.resolve("ibclr"));
    ibwrt = reinterpret_cast<decltype(ibwrt)>(library.resolve("ibwrt"));
    ibrd = reinterpret_cast<decltype(ibrd)>(library.resolve("ibrd"));
    ibonl = reinterpret_cast<decltype(ibonl)>(library.resolve("ibonl"));
    ThreadIbcnt = reinterpret_cast<decltype(ThreadIbcnt)>(library.resolve("ThreadIbcnt"));
    QVERIFY(ibdev && ibclr && ibwrt && ibrd && ibonl && ThreadIbcnt);
}

void tst_GpibSimGenerator::init()
{
    for (const char *name : simVariables)
        qunsetenv(name);
    qputenv("KESTRAME_SIM_NOISE", "0");
    qputenv("KESTRAME_SIM_A", "-20");
    qputenv("KESTRAME_SIM_FC", "4e6");
    qputenv("KESTRAME_SIM_STEPS", "5");
}

void tst_GpibSimGenerator::cleanup()
{
    // Both instruments live as long as the process: leave them as a new one starts.
    qunsetenv("KESTRAME_SIM_FAIL");
    qunsetenv("KESTRAME_SIM_GENERATOR_ADDRESS");
    write(open(analyserAddress), "*RST");
    write(open(19), "*RST");
    for (int ud : qAsConst(opened))
        ibonl(ud, 0);
    opened.clear();
}

int tst_GpibSimGenerator::open(int address)
{
    const int ud = ibdev(0, address, 0, 13, 1, 0);
    if (ud > 0)
        opened << ud;
    return ud;
}

bool tst_GpibSimGenerator::write(int ud, const QByteArray &command)
{
    return !(ibwrt(ud, command.constData(), command.size()) & ERR);
}

QByteArray tst_GpibSimGenerator::read(int ud)
{
    char buffer[2048];
    if (ibrd(ud, buffer, sizeof buffer) & ERR)
        return QByteArray();
    return QByteArray(buffer, int(ThreadIbcnt()));
}

void tst_GpibSimGenerator::generatorSteersTheMarker_data()
{
    // Steps: "G:" to the generator, "A:" to the analyser; then the marker is read.
    QTest::addColumn<QByteArrayList>("steps");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");

    const QByteArrayList on = {"G::FREQ 2e6", "G::OUTP ON", "A:CALC:MARK:MAX"};
    QTest::newRow("output on") << on << 2e6 << bandLevel(2e6);
    QTest::newRow("long forms, lower case, unit") << QByteArrayList{"G:frequency 20 mhz", "G:outp 1", "A:calculate:marker:maximum"}
                                                  << 20e6 << bandLevel(20e6);
    QTest::newRow("output off after use") << on + QByteArrayList{"G::OUTP OFF"} << 2e6 << -100.0;
    QTest::newRow("tone moved away from the marker") << on + QByteArrayList{"G::FREQ 3e6"} << 2e6 << -100.0;
    QTest::newRow("peak search finds the moved tone") << on + QByteArrayList{"G::FREQ 3e6", "A:CALC:MARK:MAX"} << 3e6 << bandLevel(3e6);
    QTest::newRow("set but never on") << QByteArrayList{"G::FREQ 2e6", "A:CALC:MARK:MAX"} << 4e6 << -100.0;
    // A reset generator is unused again: the analyser steps its own tone from 0.2 Fc.
    QTest::newRow("generator reset") << on + QByteArrayList{"G:*RST", "A:CALC:MARK:MAX"} << 0.8e6 << bandLevel(0.8e6);
}

void tst_GpibSimGenerator::generatorSteersTheMarker()
{
    QFETCH(QByteArrayList, steps);
    QFETCH(double, x);
    QFETCH(double, y);

    const int analyser = open(analyserAddress);
    const int generator = open(19);
    QVERIFY(analyser > 0 && generator > 0 && analyser != generator);
    for (const QByteArray &step : qAsConst(steps))
        QVERIFY(write(step.startsWith("G:") ? generator : analyser, step.mid(2)));

    const double readX = query(analyser, "CALC:MARK:X?").toDouble();
    const double readY = query(analyser, "CALC:MARK:Y?").toDouble();
    QVERIFY2(std::abs(readX / x - 1) < 1e-8, qPrintable(QString::number(readX)));
    QVERIFY2(std::abs(readY - y) < 1e-3, qPrintable(QString::number(readY)));
    QCOMPARE(query(generator, "SYST:ERR?"), QByteArray("0,\"No error\"\n"));
}

void tst_GpibSimGenerator::generatorAddress_data()
{
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("identity");

    QTest::newRow("default 19") << QByteArray() << 19 << generatorIdentity;
    QTest::newRow("analyser beside it") << QByteArray() << 20 << analyserIdentity;
    QTest::newRow("moved to 7") << QByteArray("7") << 7 << generatorIdentity;
    QTest::newRow("19 after the move") << QByteArray("7") << 19 << analyserIdentity;
    QTest::newRow("31 is no address") << QByteArray("31") << 19 << generatorIdentity;
}

void tst_GpibSimGenerator::generatorAddress()
{
    QFETCH(QByteArray, setting);
    QFETCH(int, address);
    QFETCH(QByteArray, identity);

    if (!setting.isEmpty())
        qputenv("KESTRAME_SIM_GENERATOR_ADDRESS", setting);
    QCOMPARE(query(open(address), "*idn?"), identity);
}

void tst_GpibSimGenerator::faultsAreTheAnalysersOnly_data()
{
    QTest::addColumn<QByteArray>("fail");
    for (const char *fail : {"ibdev", "ibclr", "ibwrt", "timeout", "nolf", "long", "nul"})
        QTest::newRow(fail) << QByteArray(fail);
}

void tst_GpibSimGenerator::faultsAreTheAnalysersOnly()
{
    QFETCH(QByteArray, fail);

    qputenv("KESTRAME_SIM_FAIL", fail);
    const int generator = open(19);
    QVERIFY(generator > 0);
    QVERIFY(!(ibclr(generator) & ERR));
    QCOMPARE(query(generator, "*IDN?"), generatorIdentity);

    // The fault is there all the same, on the analyser.
    const int analyser = open(analyserAddress);
    const bool analyserClean = analyser > 0 && !(ibclr(analyser) & ERR) && query(analyser, "*IDN?") == analyserIdentity;
    QVERIFY(!analyserClean);
}

QTEST_GUILESS_MAIN(tst_GpibSimGenerator)
#include "tst_gpibsimgenerator.moc"
