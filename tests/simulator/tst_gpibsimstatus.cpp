// The simulated instruments' status byte and service requests through the driver
// library's serial poll (ibrsp) and wait (ibwait), loaded at run time as the tool loads it.
#include <QLibrary>
#include <QtTest>

#include "instrument/gpibtypes.h"

namespace {

using GpibSta::ERR;
using GpibSta::RQS;
using GpibSta::TMO;
constexpr int analyserAddress = 21;
constexpr int generatorAddress = 19;
constexpr int tenMilliseconds = 7; // NI-488.2 time-out codes
constexpr int threeSeconds = 12;

} // namespace

class tst_GpibSimStatus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void serviceRequest_data();
    void serviceRequest();
    void queryErrors_data();
    void queryErrors();
    void badCalls();

private:
    int open(int address);
    bool write(int ud, const QByteArray &command) { return !(ibwrt(ud, command.constData(), command.size()) & ERR); }
    QByteArray read(int ud);
    QByteArray query(int ud, const QByteArray &command) { return write(ud, command) ? read(ud) : QByteArray(); }
    unsigned poll(int ud)
    {
        char status = 0;
        return (ibrsp(ud, &status) & ERR) ? 0xffff : unsigned(quint8(status));
    }

    int(KESTRAME_GPIBAPI *ibdev)(int, int, int, int, int, int) = nullptr;
    GpibStatus(KESTRAME_GPIBAPI *ibtmo)(int, int) = nullptr;
    GpibStatus(KESTRAME_GPIBAPI *ibwrt)(int, const void *, GpibCount) = nullptr;
    GpibStatus(KESTRAME_GPIBAPI *ibrd)(int, void *, GpibCount) = nullptr;
    GpibStatus(KESTRAME_GPIBAPI *ibonl)(int, int) = nullptr;
    GpibStatus(KESTRAME_GPIBAPI *ibrsp)(int, char *) = nullptr;
    GpibStatus(KESTRAME_GPIBAPI *ibwait)(int, int) = nullptr;
    GpibCountResult(KESTRAME_GPIBAPI *ThreadIbcnt)() = nullptr;
    QList<int> opened;
};

void tst_GpibSimStatus::initTestCase()
{
    qputenv("KESTRAME_SIM_SWEEP_MS", "200"); // read at each ibdev
    qunsetenv("KESTRAME_SIM_FAIL");
    qunsetenv("KESTRAME_SIM_TIMEOUT_MS");
    QLibrary library(QStringLiteral(KESTRAME_GPIBSIM_FILE));
    QVERIFY2(library.load(), qPrintable(library.errorString()));
    ibdev = reinterpret_cast<decltype(ibdev)>(library.resolve("ibdev"));
    ibtmo = reinterpret_cast<decltype(ibtmo)>(library.resolve("ibtmo"));
    ibwrt = reinterpret_cast<decltype(ibwrt)>(library.resolve("ibwrt"));
    ibrd = reinterpret_cast<decltype(ibrd)>(library.resolve("ibrd"));
    ibonl = reinterpret_cast<decltype(ibonl)>(library.resolve("ibonl"));
    ibrsp = reinterpret_cast<decltype(ibrsp)>(library.resolve("ibrsp"));
    ibwait = reinterpret_cast<decltype(ibwait)>(library.resolve("ibwait"));
    ThreadIbcnt = reinterpret_cast<decltype(ThreadIbcnt)>(library.resolve("ThreadIbcnt"));
    QVERIFY(ibdev && ibtmo && ibwrt && ibrd && ibonl && ibrsp && ibwait && ThreadIbcnt);
}

void tst_GpibSimStatus::cleanup()
{
    // The instruments live as long as the process: each test finds them cleared.
    for (int address : {analyserAddress, generatorAddress})
        write(open(address), "*CLS;*ESE 0;*SRE 0;*RST");
    for (int ud : qAsConst(opened))
        ibonl(ud, 0);
    opened.clear();
}

int tst_GpibSimStatus::open(int address)
{
    const int ud = ibdev(0, address, 0, threeSeconds, 1, 0);
    if (ud > 0)
        opened << ud;
    return ud;
}

QByteArray tst_GpibSimStatus::read(int ud)
{
    char buffer[256];
    if (ibrd(ud, buffer, sizeof buffer) & ERR)
        return QByteArray();
    return QByteArray(buffer, int(ThreadIbcnt()));
}

void tst_GpibSimStatus::serviceRequest_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("setUp");
    QTest::addColumn<QByteArray>("operation");

    QTest::newRow("analyser, at the sweep's end") << analyserAddress << QByteArray("INIT:CONT OFF;*CLS;*ESE 1;*SRE 32")
                                                  << QByteArray("INIT:IMM;*OPC");
    QTest::newRow("generator, at once") << generatorAddress << QByteArray("*CLS;*ESE 1;*SRE 32") << QByteArray("*OPC");
}

void tst_GpibSimStatus::serviceRequest()
{
    QFETCH(int, address);
    QFETCH(QByteArray, setUp);
    QFETCH(QByteArray, operation);
    const int ud = open(address);
    QVERIFY(ud > 0);
    QVERIFY(write(ud, setUp));

    // Nothing in progress: the wait ends at its (short) time limit.
    QVERIFY(!(ibtmo(ud, tenMilliseconds) & ERR));
    const GpibStatus idle = ibwait(ud, RQS | TMO);
    QVERIFY2((idle & TMO) && !(idle & RQS), qPrintable(QString::number(idle, 16)));
    QVERIFY(ibwait(ud, TMO) & TMO); // TIMO alone waits out the limit

    QVERIFY(!(ibtmo(ud, threeSeconds) & ERR));
    QVERIFY(write(ud, operation));
    const GpibStatus requested = ibwait(ud, RQS | TMO);
    QVERIFY2((requested & RQS) && !(requested & (TMO | ERR)), qPrintable(QString::number(requested, 16)));
    QCOMPARE(poll(ud), 0x60u); // ESB and RQS
    QCOMPARE(poll(ud), 0x20u); // RQS cleared by the poll
    QVERIFY(!(ibwait(ud, 0) & RQS));
    QCOMPARE(query(ud, "*ESR?"), QByteArray("1\n"));
    QCOMPARE(poll(ud), 0u);
}

void tst_GpibSimStatus::queryErrors_data()
{
    QTest::addColumn<bool>("readFirst");
    QTest::addColumn<QByteArray>("error");

    // A query's reply left unread when the next command comes.
    QTest::newRow("interrupted") << false << QByteArray("-410,\"Query INTERRUPTED\"\n");
    // A read with no query before it.
    QTest::newRow("unterminated") << true << QByteArray("-420,\"Query UNTERMINATED\"\n");
}

void tst_GpibSimStatus::queryErrors()
{
    QFETCH(bool, readFirst);
    QFETCH(QByteArray, error);
    const int ud = open(analyserAddress);
    QVERIFY(ud > 0);
    if (readFirst) {
        QVERIFY(!(ibtmo(ud, tenMilliseconds) & ERR));
        QVERIFY(read(ud).isNull());
        QVERIFY(!(ibtmo(ud, threeSeconds) & ERR));
    } else {
        QVERIFY(write(ud, "*IDN?"));
    }
    QCOMPARE(query(ud, "SYST:ERR?"), error);
    QCOMPARE(query(ud, "*ESR?"), QByteArray("4\n")); // QYE
}

void tst_GpibSimStatus::badCalls()
{
    char status = 0;
    QVERIFY(ibrsp(0x7ff0, &status) & ERR);
    const int ud = open(analyserAddress);
    QVERIFY(ibrsp(ud, nullptr) & ERR);
    QVERIFY(ibwait(ud, 0x0001) & ERR); // a mask bit that a device wait does not know
}

QTEST_GUILESS_MAIN(tst_GpibSimStatus)
#include "tst_gpibsimstatus.moc"
