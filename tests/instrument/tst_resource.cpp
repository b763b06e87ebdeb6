#include <QtTest>

#include "instrument/resource.h"

class tst_Resource : public QObject
{
    Q_OBJECT

private slots:
    void resourceStrings_data();
    void resourceStrings();
};

void tst_Resource::resourceStrings_data()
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

void tst_Resource::resourceStrings()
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

QTEST_MAIN(tst_Resource)
#include "tst_resource.moc"
