#include <QtTest>

#include "app/mainwindow.h"
#include "instrument/instrumentsession.h"
#include "support/fakegpib.h"
#include "support/modaldriver.h"
#include "support/windowui.h"

namespace {
InstrumentSession *session(MainWindow &w) { return w.findChild<InstrumentSession *>(); }
} // namespace

class tst_WindowInstrument : public QObject
{
    Q_OBJECT

private slots:

    void init();
    void titleShowsSimulator();
    void getMarkerPosTraffic();
    void searchPeakTraffic();
    void readsBeyondTheBuffer();
    void failures_data();
    void failures();
    void reopensAfterFailure();
};

void tst_WindowInstrument::init()
{
    FakeGpib::reset();
}

void tst_WindowInstrument::titleShowsSimulator()
{
    qputenv("KESTRAME_GPIB_LIBRARY", KESTRAME_GPIBSIM_FILE);
    MainWindow w; // the title says so from the start, before any action
    qunsetenv("KESTRAME_GPIB_LIBRARY");
    QVERIFY2(w.windowTitle().endsWith(QStringLiteral(" \u2014 simulated analyser")), qPrintable(w.windowTitle()));

    // An injected driver is not the simulator: the flag goes with it.
    w.setGpibDriver(FakeGpib::driver());
    QVERIFY(!w.windowTitle().contains(QLatin1String("simulated")));
}

void tst_WindowInstrument::getMarkerPosTraffic()
{
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    WindowUi(w)->sbGpibAddress->setValue(5);
    FakeGpib::replies << "7.0012500E+07\n"
                      << "-3.25E+01\n";

    WindowUi(w)->pbGetMarkerPos->click();

    const QStringList expected = {
        "ibdev 0 5 0 11 1 0", "ibclr 17",       "ibwrt 17 CALC:MARK:X? 12", "ibrd 17 1024",
        "ibwrt 17 CALC:MARK:Y? 12", "ibrd 17 1024", "ibonl 17 0",
    };
    QCOMPARE(FakeGpib::calls, expected);
    QCOMPARE(statusText(w), QStringLiteral("Marker Pos: X = 7.00125e+07; Y = -32.5"));
    QCOMPARE(session(w)->deviceDescriptor(), 0);
}

void tst_WindowInstrument::searchPeakTraffic()
{
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    FakeGpib::queueReading(1e6, -30.25);

    WindowUi(w)->pbSearchPeak->click();

    const QStringList expected = {
        "ibdev 0 21 0 11 1 0", "ibclr 17",       "ibwrt 17 CALC:MARK:MAX 13", "ibwrt 17 CALC:MARK:X? 12",
        "ibrd 17 1024",        "ibwrt 17 CALC:MARK:Y? 12", "ibrd 17 1024",  "ibonl 17 0",
    };
    QCOMPARE(FakeGpib::calls, expected);
    QCOMPARE(statusText(w), QStringLiteral("Marker Pos: X = 1e+06; Y = -30.25"));
}

void tst_WindowInstrument::readsBeyondTheBuffer()
{
    // The driver is asked for 1024 bytes; the tail of a longer reply never arrives.
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    FakeGpib::replies << QByteArray("1E6") + QByteArray(1100, ' ') + "\n"
                      << QByteArray("-30") + QByteArray(1010, ' ') + "\n";

    WindowUi(w)->pbGetMarkerPos->click();

    QCOMPARE(statusText(w), QStringLiteral("Marker Pos: X = 0; Y = -30"));
}

void tst_WindowInstrument::failures_data()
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

void tst_WindowInstrument::failures()
{
    QFETCH(QString, failing);
    QFETCH(QStringList, traffic);
    QFETCH(QString, report);
    QFETCH(QString, status);

    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    WindowUi(w)->statusBar->showMessage(QStringLiteral("before"));
    FakeGpib::ibdevFails = failing == QLatin1String("ibdev");
    FakeGpib::ibclrFails = failing == QLatin1String("ibclr");
    if (failing.startsWith(QLatin1String("CALC")))
        FakeGpib::failingWrite = failing.toLatin1();
    if (!failing.isEmpty())
        FakeGpib::replies << "2E6\n"
                          << "-31\n";

    ModalDriver catcher;
    WindowUi(w)->pbGetMarkerPos->click();

    QCOMPARE(FakeGpib::calls, traffic);
    QCOMPARE(statusText(w), status);
    QCOMPARE(session(w)->deviceDescriptor(), 0);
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

void tst_WindowInstrument::reopensAfterFailure()
{
    // A failed peak search releases the device; the marker read that follows opens and clears it afresh.
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    FakeGpib::failingWrite = "CALC:MARK:MAX";
    FakeGpib::queueReading(3e6, -33);

    ModalDriver catcher;
    WindowUi(w)->pbSearchPeak->click();

    QCOMPARE(catcher.boxes.size(), 1);
    QVERIFY(catcher.boxes[0].text.startsWith(QLatin1String("ibwrt error\r\n")));
    QCOMPARE(FakeGpib::calls.mid(0, 4),
             (QStringList{"ibdev 0 21 0 11 1 0", "ibclr 17", "ibwrt 17 CALC:MARK:MAX 13", "ibonl 17 0"}));
    QCOMPARE(FakeGpib::calls.mid(4, 2), (QStringList{"ibdev 0 21 0 11 1 0", "ibclr 17"}));
    QCOMPARE(statusText(w), QStringLiteral("Marker Pos: X = 3e+06; Y = -33"));
}

QTEST_MAIN(tst_WindowInstrument)
#include "tst_window_instrument.moc"
