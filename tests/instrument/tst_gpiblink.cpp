#include <QtTest>

#include "instrument/gpibfailurereport.h"
#include "instrument/reading.h"
#include "instrument/resource.h"

class tst_GpibLink : public QObject
{
    Q_OBJECT

private slots:
    void failureReport_data();
    void failureReport();
    void parseReply_data();
    void parseReply();
    void resourceStrings_data();
    void resourceStrings();
};

void tst_GpibLink::failureReport_data()
{
    QTest::addColumn<int>("sta");
    QTest::addColumn<int>("err");
    QTest::addColumn<long>("cnt");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");

    QTest::newRow("write timed out") << 0xc100 << 6 << 0L << "ibwrt error"
                                     << "ibwrt error\r\nibsta = 0xc100, iberr = 0x6\r\n"
                                        "ibsta ===> ERR TMO CMPL \r\niberr ===> EABO \r\nibcnt = 0";
    QTest::newRow("no named bit") << 0x0600 << 0 << 3L << "ibclr error"
                                  << "ibclr error\r\nibsta = 0x600, iberr = 0x0\r\n"
                                     "ibsta ===> \r\niberr ===> \r\nibcnt = 3";
    QTest::newRow("iberr 0") << 0x8000 << 0 << 0L << "ibdev error"
                             << "ibdev error\r\nibsta = 0x8000, iberr = 0x0\r\n"
                                "ibsta ===> ERR \r\niberr ===> \r\nibcnt = 0";
    QTest::newRow("iberr 20 in hex") << 0x8000 << 20 << 12L << "ibwrt error"
                                     << "ibwrt error\r\nibsta = 0x8000, iberr = 0x14\r\n"
                                        "ibsta ===> ERR \r\niberr ===> ETAB \r\nibcnt = 12";
    QTest::newRow("every bit, unnamed code") << 0xffff << 9 << 1024L << "ibclr error"
                                             << "ibclr error\r\nibsta = 0xffff, iberr = 0x9\r\n"
                                                "ibsta ===> ERR TMO END SRQI RQS CMPL LOK REM CIC ATN TACS LACS DTAS DCAS "
                                                "\r\niberr ===> \r\nibcnt = 1024";
}

void tst_GpibLink::failureReport()
{
    QFETCH(int, sta);
    QFETCH(int, err);
    QFETCH(long, cnt);
    QFETCH(QString, message);
    QFETCH(QString, expected);
    QCOMPARE(gpibFailureReport(sta, err, cnt, message), expected);
}

void tst_GpibLink::parseReply_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("reason");

    const int received = RawReply::Received;
    QTest::newRow("level") << received << QByteArray("-3.25E+01\n") << true << -32.5 << QString();
    QTest::newRow("frequency keeps its digits") << received << QByteArray("7.0012500E+07\n") << true << 70012500.0 << QString();
    QTest::newRow("plus sign") << received << QByteArray("+1.000E+06\n") << true << 1e6 << QString();
    QTest::newRow("blanks and CR around") << received << QByteArray("  12.5 \r\n") << true << 12.5 << QString();
    QTest::newRow("no line feed") << received << QByteArray("-3.25E+01") << false << 0.0 << "no line feed";
    QTest::newRow("line feed beyond 1024 bytes") << received << QByteArray("1") + QByteArray(1023, ' ') << false << 0.0
                                                 << "reply too long";
    QTest::newRow("zero byte before line feed") << received << QByteArray("-30.5\0\n", 7) << false << 0.0
                                                << "not a number ('-30.5\\x00')";
    QTest::newRow("text") << received << QByteArray("MARKER OFF\n") << false << 0.0 << "not a number ('MARKER OFF')";
    QTest::newRow("number and unit") << received << QByteArray("-30 dB\n") << false << 0.0 << "not a number ('-30 dB')";
    QTest::newRow("decimal comma") << received << QByteArray("-30,5\n") << false << 0.0 << "not a number ('-30,5')";
    QTest::newRow("overflow") << received << QByteArray("1E999\n") << false << 0.0 << "not a number ('1E999')";
    QTest::newRow("nan") << received << QByteArray("nan\n") << false << 0.0 << "not a number ('nan')";
    QTest::newRow("empty line") << received << QByteArray("\n") << false << 0.0 << "not a number ('')";
    QTest::newRow("long text is cut") << received << QByteArray(60, 'x') + '\n' << false << 0.0
                                      << "not a number ('" + QString(40, 'x') + "')";
    QTest::newRow("silence") << int(RawReply::TimedOut) << QByteArray() << false << 0.0 << "no answer in time";
    QTest::newRow("part of a reply, then silence") << int(RawReply::TimedOut) << QByteArray("-3") << false << 0.0
                                                   << "no line feed";
    QTest::newRow("link gone") << int(RawReply::Failed) << QByteArray() << false << 0.0 << "device not open";
}

void tst_GpibLink::parseReply()
{
    QFETCH(int, status);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(double, value);
    QFETCH(QString, reason);
    const Reading r = readingFromReply(RawReply{RawReply::Status(status), bytes});
    QCOMPARE(r.ok, ok);
    QCOMPARE(r.reason, reason);
    // Exact: a single-precision detour would turn 70012500 into 70012496.
    if (ok)
        QCOMPARE(r.value, value);
}

void tst_GpibLink::resourceStrings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("errorHas");
    QTest::addColumn<QString>("device");

    const int gpib = Resource::Gpib, socket = Resource::Socket, vxi11 = Resource::Vxi11,
              hislip = Resource::Hislip;
    QTest::newRow("gpib") << "GPIB0::21::INSTR" << true << gpib << 21 << "" << 0 << "" << "";
    QTest::newRow("gpib lower case, no INSTR") << "gpib::5" << true << gpib << 5 << "" << 0 << "" << "";
    QTest::newRow("gpib address 31") << "GPIB0::31::INSTR" << false << 0 << 0 << "" << 0 << "0 to 30" << "";
    QTest::newRow("socket") << "TCPIP0::192.0.2.7::5025::SOCKET" << true << socket << 0 << "192.0.2.7" << 5025 << "" << "";
    QTest::newRow("socket, no board, any case") << "tcpip::sa.lab::5025::socket" << true << socket << 0 << "sa.lab"
                                                << 5025 << "" << "";
    QTest::newRow("socket, board 3") << "TCPIP3::host::1234::SOCKET" << true << socket << 0 << "host" << 1234 << "" << "";
    QTest::newRow("port 0") << "TCPIP0::host::0::SOCKET" << false << 0 << 0 << "" << 0 << "1 to 65535" << "";
    QTest::newRow("port too large") << "TCPIP0::host::70000::SOCKET" << false << 0 << 0 << "" << 0 << "1 to 65535" << "";
    QTest::newRow("vxi-11") << "TCPIP0::sa.lab::inst0::INSTR" << true << vxi11 << 0 << "sa.lab" << 0 << "" << "inst0";
    QTest::newRow("vxi-11, device left out") << "TCPIP::sa.lab::INSTR" << true << vxi11 << 0 << "sa.lab" << 0 << ""
                                             << "inst0";
    QTest::newRow("vxi-11, host alone") << "TCPIP0::192.0.2.7" << true << vxi11 << 0 << "192.0.2.7" << 0 << ""
                                        << "inst0";
    QTest::newRow("vxi-11, any case, no INSTR") << "tcpip2::sa.lab::INST3" << true << vxi11 << 0 << "sa.lab" << 0 << ""
                                                << "inst3";
    QTest::newRow("vxi-11 gateway") << "TCPIP0::gw.lab::gpib0,7::INSTR" << true << vxi11 << 0 << "gw.lab" << 0 << ""
                                    << "gpib0,7";
    QTest::newRow("vxi-11 gateway address 31") << "TCPIP0::gw.lab::gpib0,31::INSTR" << false << 0 << 0 << "" << 0
                                               << "0 to 30" << "";
    QTest::newRow("vxi-11 unknown device") << "TCPIP0::sa.lab::dev0::INSTR" << false << 0 << 0 << "" << 0
                                           << "TCPIP0::<host>::inst0::INSTR" << "";
    QTest::newRow("hislip") << "TCPIP0::sa.lab::hislip0::INSTR" << true << hislip << 0 << "sa.lab" << 4880 << ""
                            << "hislip0";
    QTest::newRow("hislip, port, any case, no INSTR") << "tcpip::192.0.2.7::HISLIP2,4881" << true << hislip << 0
                                                      << "192.0.2.7" << 4881 << "" << "hislip2";
    QTest::newRow("hislip port 0") << "TCPIP0::sa.lab::hislip0,0::INSTR" << false << 0 << 0 << "" << 0 << "1 to 65535"
                                   << "";
    QTest::newRow("hislip port too large") << "TCPIP0::sa.lab::hislip0,65536" << false << 0 << 0 << "" << 0
                                           << "1 to 65535" << "";
    // USB resources are read by tst_usbtmc; here only that they are no LAN or GPIB resource.
    QTest::newRow("usb") << "USB0::0x1234::0x5678::SN1::INSTR" << true << int(Resource::Usb) << 0 << "" << 0 << ""
                         << "";
    QTest::newRow("usb without a serial number") << "USB0::0x1234::0x5678::INSTR" << false << 0 << 0 << "" << 0
                                                  << "USB0::<vendor>::<product>::<serial>::INSTR" << "";
    QTest::newRow("nonsense") << "analyser" << false << 0 << 0 << "" << 0 << "GPIB0::<address>::INSTR" << "";
    QTest::newRow("empty") << "" << false << 0 << 0 << "" << 0 << "not an instrument resource" << "";
}

void tst_GpibLink::resourceStrings()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, kind);
    QFETCH(int, address);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, errorHas);
    QFETCH(QString, device);

    Resource r;
    QString error;
    QCOMPARE(parseResource(text, &r, &error), ok);
    if (!ok) {
        QVERIFY2(error.contains(errorHas), qPrintable(error));
        return;
    }
    QCOMPARE(int(r.kind), kind);
    if (kind == Resource::Gpib) {
        QCOMPARE(r.address, address);
        QCOMPARE(gpibResourceText(r.address), QStringLiteral("GPIB0::%1::INSTR").arg(address));
    } else {
        QCOMPARE(r.host, host);
        QCOMPARE(int(r.port), port);
        QCOMPARE(r.device, device);
    }
}

QTEST_MAIN(tst_GpibLink)
#include "tst_gpiblink.moc"
