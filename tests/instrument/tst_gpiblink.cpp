#include <QtTest>

#include "gpibtestkit.h"
#include "instrument/gpiblink.h"

class tst_GpibLink : public QObject
{
    Q_OBJECT

private slots:
    void failureReport_data();
    void failureReport();
    void parseReply_data();
    void parseReply();

    void init();
    void getMarkerPosTraffic();
    void searchPeakTraffic();
    void readsBeyondTheBuffer();
    void failures_data();
    void failures();
    void reopensAfterFailure();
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
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<double>("expected");

    QTest::newRow("level") << QByteArray("-3.25E+01\n") << -32.5;
    QTest::newRow("no line feed") << QByteArray("-3.25E+01") << 0.0;
    QTest::newRow("frequency keeps its digits") << QByteArray("7.0012500E+07\n") << 70012500.0;
    QTest::newRow("blanks around") << QByteArray("  12.5 \r\n") << 12.5;
    QTest::newRow("zero byte before line feed") << QByteArray("-30.5\0\n", 7) << 0.0;
    QTest::newRow("line feed beyond 1024 bytes") << QByteArray("1") + QByteArray(1100, ' ') + "\n" << 0.0;
    QTest::newRow("not a number") << QByteArray("MARKER OFF\n") << 0.0;
    QTest::newRow("overflow") << QByteArray("1E999\n") << 0.0;
    QTest::newRow("empty") << QByteArray() << 0.0;
}

void tst_GpibLink::parseReply()
{
    QFETCH(QByteArray, bytes);
    QFETCH(double, expected);
    // Exact: a single-precision detour would turn 70012500 into 70012496.
    QCOMPARE(::parseReply(bytes), expected);
}

void tst_GpibLink::init()
{
    FakeGpib::reset();
}

void tst_GpibLink::getMarkerPosTraffic()
{
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    MainWindowProbe::ui(w)->sbGpibAddress->setValue(5);
    FakeGpib::replies << "7.0012500E+07\n"
                      << "-3.25E+01\n";

    MainWindowProbe::ui(w)->pbGetMarkerPos->click();

    const QStringList expected = {
        "ibdev 0 5 0 11 1 0", "ibclr 17",       "ibwrt 17 CALC:MARK:X? 12", "ibrd 17 1024",
        "ibwrt 17 CALC:MARK:Y? 12", "ibrd 17 1024", "ibonl 17 0",
    };
    QCOMPARE(FakeGpib::calls, expected);
    QCOMPARE(MainWindowProbe::status(w), QStringLiteral("Marker Pos: X = 7.00125e+07; Y = -32.5"));
    QCOMPARE(MainWindowProbe::gpibDevice(w), 0);
}

void tst_GpibLink::searchPeakTraffic()
{
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    FakeGpib::queueReading(1e6, -30.25);

    MainWindowProbe::ui(w)->pbSearchPeak->click();

    const QStringList expected = {
        "ibdev 0 21 0 11 1 0", "ibclr 17",       "ibwrt 17 CALC:MARK:MAX 13", "ibwrt 17 CALC:MARK:X? 12",
        "ibrd 17 1024",        "ibwrt 17 CALC:MARK:Y? 12", "ibrd 17 1024",  "ibonl 17 0",
    };
    QCOMPARE(FakeGpib::calls, expected);
    QCOMPARE(MainWindowProbe::status(w), QStringLiteral("Marker Pos: X = 1e+06; Y = -30.25"));
}

void tst_GpibLink::readsBeyondTheBuffer()
{
    // The driver is asked for 1024 bytes; the tail of a longer reply never arrives.
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    FakeGpib::replies << QByteArray("1E6") + QByteArray(1100, ' ') + "\n"
                      << QByteArray("-30") + QByteArray(1010, ' ') + "\n";

    MainWindowProbe::ui(w)->pbGetMarkerPos->click();

    QCOMPARE(MainWindowProbe::status(w), QStringLiteral("Marker Pos: X = 0; Y = -30"));
}

void tst_GpibLink::failures_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QStringList>("traffic");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("status");

    const QString before = QStringLiteral("before");
    QTest::newRow("ibdev") << "ibdev" << QStringList{"ibdev 0 21 0 11 1 0"}
                           << "ibdev error\r\nibsta = 0x8000, iberr = 0x7\r\nibsta ===> ERR \r\niberr ===> ENEB \r\nibcnt = 0"
                           << before;
    QTest::newRow("ibclr") << "ibclr" << QStringList{"ibdev 0 21 0 11 1 0", "ibclr 17", "ibonl 17 0"}
                           << "ibclr error\r\nibsta = 0x8100, iberr = 0x2\r\nibsta ===> ERR CMPL \r\niberr ===> ENOL \r\nibcnt = 0"
                           << before;
    QTest::newRow("X query write")
        << "CALC:MARK:X?"
        << QStringList{"ibdev 0 21 0 11 1 0", "ibclr 17", "ibwrt 17 CALC:MARK:X? 12", "ibonl 17 0"}
        << "ibwrt error\r\nibsta = 0xc100, iberr = 0x6\r\nibsta ===> ERR TMO CMPL \r\niberr ===> EABO \r\nibcnt = 0"
        << "Marker Pos: X = 0; Y = 0";
    QTest::newRow("Y query write keeps X")
        << "CALC:MARK:Y?"
        << QStringList{"ibdev 0 21 0 11 1 0",      "ibclr 17", "ibwrt 17 CALC:MARK:X? 12", "ibrd 17 1024",
                       "ibwrt 17 CALC:MARK:Y? 12", "ibonl 17 0"}
        << "ibwrt error\r\nibsta = 0xc100, iberr = 0x6\r\nibsta ===> ERR TMO CMPL \r\niberr ===> EABO \r\nibcnt = 0"
        << "Marker Pos: X = 2e+06; Y = 0";
    QTest::newRow("read times out") << "" << QStringList{"ibdev 0 21 0 11 1 0", "ibclr 17", "ibwrt 17 CALC:MARK:X? 12",
                                                         "ibrd 17 1024", "ibwrt 17 CALC:MARK:Y? 12", "ibrd 17 1024",
                                                         "ibonl 17 0"}
                                    << QString() << "Marker Pos: X = 0; Y = 0";
}

void tst_GpibLink::failures()
{
    QFETCH(QString, failing);
    QFETCH(QStringList, traffic);
    QFETCH(QString, report);
    QFETCH(QString, status);

    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    MainWindowProbe::ui(w)->statusBar->showMessage(QStringLiteral("before"));
    FakeGpib::ibdevFails = failing == QLatin1String("ibdev");
    FakeGpib::ibclrFails = failing == QLatin1String("ibclr");
    if (failing.startsWith(QLatin1String("CALC")))
        FakeGpib::failingWrite = failing.toLatin1();
    if (!failing.isEmpty())
        FakeGpib::replies << "2E6\n"
                          << "-31\n";

    ModalCatcher catcher;
    MainWindowProbe::ui(w)->pbGetMarkerPos->click();

    QCOMPARE(FakeGpib::calls, traffic);
    QCOMPARE(MainWindowProbe::status(w), status);
    QCOMPARE(MainWindowProbe::gpibDevice(w), 0);
    if (report.isEmpty()) {
        QVERIFY(catcher.boxes.isEmpty());
        return;
    }
    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].title, QStringLiteral("GPIB Error"));
    QCOMPARE(catcher.boxes[0].text, report);
    QCOMPARE(catcher.boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(catcher.boxes[0].icon, QMessageBox::Warning);
}

void tst_GpibLink::reopensAfterFailure()
{
    // A failed peak search releases the device; the marker read that follows opens and clears it afresh.
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    FakeGpib::failingWrite = "CALC:MARK:MAX";
    FakeGpib::queueReading(3e6, -33);

    ModalCatcher catcher;
    MainWindowProbe::ui(w)->pbSearchPeak->click();

    QCOMPARE(catcher.boxes.size(), 1);
    QVERIFY(catcher.boxes[0].text.startsWith(QLatin1String("ibwrt error\r\n")));
    QCOMPARE(FakeGpib::calls.mid(0, 4),
             (QStringList{"ibdev 0 21 0 11 1 0", "ibclr 17", "ibwrt 17 CALC:MARK:MAX 13", "ibonl 17 0"}));
    QCOMPARE(FakeGpib::calls.mid(4, 2), (QStringList{"ibdev 0 21 0 11 1 0", "ibclr 17"}));
    QCOMPARE(MainWindowProbe::status(w), QStringLiteral("Marker Pos: X = 3e+06; Y = -33"));
}

QTEST_MAIN(tst_GpibLink)
#include "tst_gpiblink.moc"
