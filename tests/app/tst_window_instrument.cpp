// The Controls dock's instrument commands as the user works them: which instrument,
// Search Peak, Get Marker Pos, Identify, their traffic, failures and reports, and a
// window that keeps answering while the instrument makes it wait.
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScopeGuard>
#include <QtTest>

#include "app/commandline.h"
#include "app/mainwindow.h"
#include "instrument/instrumentsession.h"
#include "support/fakegpib.h"
#include "support/fakeusbtmc.h"
#include "support/modaldriver.h"
#include "support/simulatorprocess.h"
#include "support/windowui.h"

namespace {

InstrumentSession *session(MainWindow &w) { return w.findChild<InstrumentSession *>(); }
QLineEdit *resourceEdit(MainWindow &w) { return w.findChild<QLineEdit *>("leResource"); }
QPushButton *identifyButton(MainWindow &w) { return w.findChild<QPushButton *>("pbIdentify"); }

// Clicks and waits until the exchange it started is over (and its report closed).
void clickAndWait(MainWindow &w, QPushButton *button)
{
    button->click();
    QTRY_VERIFY_WITH_TIMEOUT(!session(w)->isBusy(), 10000);
}

const QString ibwrtReport = QStringLiteral(
    "ibwrt error\r\nibsta = 0xc100, iberr = 0x6\r\nibsta ===> ERR TMO CMPL \r\niberr ===> EABO \r\nibcnt = 0");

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
    void failedPeakSearchReadsNoMarker();
    void resourceFollowsAddress();
    void badResourceIsRefused_data();
    void badResourceIsRefused();
    void identify();
    void windowAnswersDuringRead();
    void closingDuringReadClosesDevice();
    void measuresOnLanSimulator_data();
    void measuresOnLanSimulator();
    void identifyChoosesHpSet();
    void commandsDialog();
    void findInstrumentMenus();
};

void tst_WindowInstrument::init()
{
    FakeGpib::reset();
    clearSettings(); // an address or resource set by the test before is remembered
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

    clickAndWait(w, WindowUi(w)->pbGetMarkerPos);

    const QStringList expected = {
        "ibdev 0 5 0 11 1 0", "ibclr 17",       "ibwrt 17 CALC:MARK:X? 12", "ibrd 17 1024",
        "ibwrt 17 CALC:MARK:Y? 12", "ibrd 17 1024", "ibonl 17 0",
    };
    QCOMPARE(FakeGpib::calls, expected);
    QCOMPARE(statusText(w), QStringLiteral("Marker Pos: X = 7.00125e+07; Y = -32.5"));
    QVERIFY(!session(w)->isDeviceOpen());
}

void tst_WindowInstrument::searchPeakTraffic()
{
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    FakeGpib::queueReading(1e6, -30.25);

    clickAndWait(w, WindowUi(w)->pbSearchPeak);

    const QStringList expected = {
        "ibdev 0 21 0 11 1 0", "ibclr 17",       "ibwrt 17 CALC:MARK:MAX 13", "ibwrt 17 CALC:MARK:X? 12",
        "ibrd 17 1024",        "ibwrt 17 CALC:MARK:Y? 12", "ibrd 17 1024",  "ibonl 17 0",
    };
    QCOMPARE(FakeGpib::calls, expected);
    QCOMPARE(statusText(w), QStringLiteral("Marker Pos: X = 1e+06; Y = -30.25"));
}

void tst_WindowInstrument::readsBeyondTheBuffer()
{
    // The driver is asked for 1024 bytes; the tail of a longer reply never arrives,
    // so its line feed is missing and the reading fails, as does the whole marker.
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    FakeGpib::replies << QByteArray("1E6") + QByteArray(1100, ' ') + "\n"
                      << QByteArray("-30") + QByteArray(1010, ' ') + "\n";

    clickAndWait(w, WindowUi(w)->pbGetMarkerPos);

    QCOMPARE(statusText(w), QStringLiteral("Marker Pos: no reading (reply too long)"));
    QCOMPARE(FakeGpib::calls.filter("CALC:MARK:Y?"), QStringList());
}

void tst_WindowInstrument::failures_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QStringList>("traffic");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("status");

    QTest::newRow("ibdev") << "ibdev" << QStringList{"ibdev 0 21 0 11 1 0"}
                           << "ibdev error\r\nibsta = 0x8000, iberr = 0x7\r\nibsta ===> ERR \r\niberr ===> ENEB \r\nibcnt = 0"
                           << "Marker Pos: no reading (device not open)";
    QTest::newRow("ibclr") << "ibclr" << QStringList{"ibdev 0 21 0 11 1 0", "ibclr 17", "ibonl 17 0"}
                           << "ibclr error\r\nibsta = 0x8100, iberr = 0x2\r\nibsta ===> ERR CMPL \r\niberr ===> ENOL \r\nibcnt = 0"
                           << "Marker Pos: no reading (device not open)";
    QTest::newRow("X query write")
        << "CALC:MARK:X?" << QStringList{"ibdev 0 21 0 11 1 0", "ibclr 17", "ibwrt 17 CALC:MARK:X? 12", "ibonl 17 0"}
        << ibwrtReport << "Marker Pos: no reading (write failed)";
    QTest::newRow("Y query write")
        << "CALC:MARK:Y?"
        << QStringList{"ibdev 0 21 0 11 1 0",      "ibclr 17", "ibwrt 17 CALC:MARK:X? 12", "ibrd 17 1024",
                       "ibwrt 17 CALC:MARK:Y? 12", "ibonl 17 0"}
        << ibwrtReport << "Marker Pos: no reading (write failed)";
    // A silent X query ends the marker read: no Y query follows.
    QTest::newRow("read times out") << "" << QStringList{"ibdev 0 21 0 11 1 0", "ibclr 17", "ibwrt 17 CALC:MARK:X? 12",
                                                         "ibrd 17 1024", "ibonl 17 0"}
                                    << QString() << "Marker Pos: no reading (no answer in time)";
}

void tst_WindowInstrument::failures()
{
    QFETCH(QString, failing);
    QFETCH(QStringList, traffic);
    QFETCH(QString, report);
    QFETCH(QString, status);

    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    WindowUi(w)->statusBar->showMessage(QStringLiteral("Marker Pos: X = 1e+06; Y = -30"));
    FakeGpib::ibdevFails = failing == QLatin1String("ibdev");
    FakeGpib::ibclrFails = failing == QLatin1String("ibclr");
    if (failing.startsWith(QLatin1String("CALC")))
        FakeGpib::failingWrite = failing.toLatin1();
    if (!failing.isEmpty())
        FakeGpib::replies << "2E6\n"
                          << "-31\n";

    ModalDriver catcher;
    clickAndWait(w, WindowUi(w)->pbGetMarkerPos);

    QCOMPARE(FakeGpib::calls, traffic);
    QCOMPARE(statusText(w), status);
    QVERIFY(!session(w)->isDeviceOpen());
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

void tst_WindowInstrument::failedPeakSearchReadsNoMarker()
{
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    FakeGpib::failingWrite = "CALC:MARK:MAX";
    FakeGpib::queueReading(3e6, -33);

    ModalDriver catcher;
    clickAndWait(w, WindowUi(w)->pbSearchPeak);

    QCOMPARE(catcher.texts(), QStringList{ibwrtReport});
    QCOMPARE(FakeGpib::calls,
             (QStringList{"ibdev 0 21 0 11 1 0", "ibclr 17", "ibwrt 17 CALC:MARK:MAX 13", "ibonl 17 0"}));
    QCOMPARE(statusText(w), QStringLiteral("Marker Pos: no reading (write failed)"));
}

void tst_WindowInstrument::resourceFollowsAddress()
{
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    QCOMPARE(resourceEdit(w)->text(), QStringLiteral("GPIB0::21::INSTR"));

    WindowUi(w)->sbGpibAddress->setValue(7);
    QCOMPARE(resourceEdit(w)->text(), QStringLiteral("GPIB0::7::INSTR"));

    QTest::keyClicks(resourceEdit(w), QString()); // focus for editingFinished
    resourceEdit(w)->setText(QStringLiteral("gpib0::12::instr"));
    emit resourceEdit(w)->editingFinished();
    QCOMPARE(WindowUi(w)->sbGpibAddress->value(), 12);

    FakeGpib::queueReading(1e6, -30);
    clickAndWait(w, WindowUi(w)->pbGetMarkerPos);
    QCOMPARE(FakeGpib::calls.value(0), QStringLiteral("ibdev 0 12 0 11 1 0"));
}

void tst_WindowInstrument::badResourceIsRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("statusHas");
    QTest::newRow("port 0") << "TCPIP0::192.0.2.1::0::SOCKET" << "a port runs from 1 to 65535";
    QTest::newRow("typo") << "GPIB0:21:INSTR" << "not an instrument resource";
}

void tst_WindowInstrument::badResourceIsRefused()
{
    QFETCH(QString, text);
    QFETCH(QString, statusHas);
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());

    QVERIFY(!w.setResource(text));
    QVERIFY2(statusText(w).contains(statusHas), qPrintable(statusText(w)));

    // Checked again before the exchange: nothing goes out.
    WindowUi(w)->statusBar->clearMessage();
    WindowUi(w)->pbGetMarkerPos->click();
    QVERIFY(!session(w)->isBusy());
    QVERIFY2(statusText(w).contains(statusHas), qPrintable(statusText(w)));
    QCOMPARE(FakeGpib::calls, QStringList());
}

void tst_WindowInstrument::identify()
{
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    FakeGpib::replies << "ACME,SA-1000,1234,1.02\r\n";

    clickAndWait(w, identifyButton(w));

    QCOMPARE(FakeGpib::calls, (QStringList{"ibdev 0 21 0 11 1 0", "ibclr 17", "ibwrt 17 *IDN? 5", "ibrd 17 1024",
                                           "ibonl 17 0"}));
    QCOMPARE(statusText(w), QStringLiteral("Instrument: ACME,SA-1000,1234,1.02 (commands: SCPI (CALC:MARK))"));

    // Nothing queued: the instrument stays silent, in both languages.
    FakeGpib::calls.clear();
    clickAndWait(w, identifyButton(w));
    QCOMPARE(statusText(w), QStringLiteral("Instrument: no reply (no answer in time)"));
    QCOMPARE(FakeGpib::calls.filter("ibwrt"), (QStringList{"ibwrt 17 *IDN? 5", "ibwrt 17 ID? 3"}));
}

void tst_WindowInstrument::windowAnswersDuringRead()
{
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    // A silent analyser, whose time-out is shorter than the driver's 1 s: 15 ticks of
    // the probe's timer fit in it, and a window blocked meanwhile would see one or two.
    FakeGpib::readDelayMs = 300;
    const WindowUi ui(w);

    // A timer on the GUI thread keeps firing while the read waits on the worker.
    int fired = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] { ++fired; });
    probe.start(20);

    ui->pbGetMarkerPos->click();
    QVERIFY(session(w)->isBusy());
    // No two exchanges overlap: the instrument buttons wait, and show it.
    for (QWidget *b : {static_cast<QWidget *>(ui->pbGetMarkerPos), static_cast<QWidget *>(ui->pbSearchPeak),
                       static_cast<QWidget *>(ui->pbStartMeasure), static_cast<QWidget *>(identifyButton(w)),
                       static_cast<QWidget *>(resourceEdit(w))})
        QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
    QCOMPARE(w.cursor().shape(), Qt::BusyCursor);

    QTRY_VERIFY_WITH_TIMEOUT(!session(w)->isBusy(), 10000);
    QVERIFY2(fired >= 5, qPrintable(QString::number(fired)));
    QCOMPARE(statusText(w), QStringLiteral("Marker Pos: no reading (no answer in time)"));
    QVERIFY(ui->pbGetMarkerPos->isEnabled());
    QVERIFY(ui->pbStartMeasure->isEnabled());
    QCOMPARE(w.cursor().shape(), Qt::ArrowCursor);
}

void tst_WindowInstrument::closingDuringReadClosesDevice()
{
    FakeGpib::readDelayMs = 300;
    {
        MainWindow w;
        w.setGpibDriver(FakeGpib::driver());
        WindowUi(w)->pbGetMarkerPos->click();
        QTRY_VERIFY(FakeGpib::reads > 0);
    } // the window goes while the read waits
    QCOMPARE(FakeGpib::calls.last(), QStringLiteral("ibonl 17 0"));
}

void tst_WindowInstrument::measuresOnLanSimulator_data()
{
    QTest::addColumn<bool>("vxi11");
    QTest::newRow("raw socket") << false;
    QTest::newRow("vxi-11") << true;
}

void tst_WindowInstrument::measuresOnLanSimulator()
{
    QFETCH(bool, vxi11);
    // kestrame-simulator on 127.0.0.1, named on the command line as a user would.
    SimulatorProcess simulator({"KESTRAME_SIM_NOISE=0.2", "KESTRAME_SIM_SEED=5"});
    QString error;
    QVERIFY2(simulator.start({"--port", "0", "--vxi11-port", "0"}, &error), qPrintable(error));
    qputenv("KESTRAME_VXI11_PORTMAPPER_PORT", QByteArray::number(simulator.vxi11Port));
    const auto unsetPortmapper = qScopeGuard([] { qunsetenv("KESTRAME_VXI11_PORTMAPPER_PORT"); });
    const QString resource = vxi11 ? QStringLiteral("TCPIP0::127.0.0.1::inst0::INSTR")
                                   : QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(simulator.port);
    const CommandLine options = parseCommandLine({"kestrame", "--resource", resource});
    QCOMPARE(options.analyserResource, resource);

    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    QVERIFY(w.setResource(options.analyserResource));
    ModalDriver modals;
    const WindowUi ui(w);

    clickAndWait(w, identifyButton(w));
    QVERIFY2(statusText(w).startsWith(QLatin1String("Instrument: Kestrame,Simulated Analyser")), qPrintable(statusText(w)));
    QVERIFY(w.windowTitle().endsWith(QStringLiteral(" \u2014 simulated analyser")));

    clickAndWait(w, ui->pbSearchPeak);
    QVERIFY2(statusText(w).startsWith(QLatin1String("Marker Pos: X = ")), qPrintable(statusText(w)));
    ui->sbPointsCount->setValue(3);
    windowRun(w)->setReadingIntervalMs(10);
    ui->pbStartMeasure->click();
    QTRY_COMPARE_WITH_TIMEOUT(windowModel(w)->rowCount(), 1, 10000);
    QVERIFY2(statusText(w).startsWith(QLatin1String("Point added: X = ")), qPrintable(statusText(w)));
    const double y = windowModel(w)->index(0, 1).data().toDouble();
    QVERIFY2(y < -19 && y > -35, qPrintable(QString::number(y))); // the fixture's band: A = -20 dB, Fc = 4 MHz
    QCOMPARE(FakeGpib::calls, QStringList()); // nothing went over GPIB
    QCOMPARE(modals.boxes.size(), 0);

    // The simulator gone, the next action says so in a box naming host and port.
    simulator.process.kill();
    simulator.process.waitForFinished(5000);
    clickAndWait(w, ui->pbGetMarkerPos);
    QCOMPARE(modals.boxes.size(), 1);
    QCOMPARE(modals.boxes[0].title, QStringLiteral("Instrument Error"));
    // Over VXI-11 the portmapper is the first to be asked, and the first not to answer.
    const quint16 port = vxi11 ? simulator.vxi11Port : simulator.port;
    QVERIFY2(modals.boxes[0].text.contains(QStringLiteral("127.0.0.1, port %1").arg(port)), qPrintable(modals.boxes[0].text));
    QCOMPARE(statusText(w), QStringLiteral("Marker Pos: no reading (device not open)"));
}

void tst_WindowInstrument::identifyChoosesHpSet()
{
    // An HP 8563E speaks no SCPI: *IDN? goes unanswered, ID? names it, and the HP set
    // is chosen, with which a run then works.
    qputenv("KESTRAME_GPIB_LIBRARY", KESTRAME_GPIBSIM_FILE);
    qputenv("KESTRAME_SIM_DIALECT", "hp8560");
    MainWindow w;
    ModalDriver modals;
    const WindowUi ui(w);
    auto *commands = w.findChild<QComboBox *>("cbAnalyserCommands");

    clickAndWait(w, identifyButton(w));
    QCOMPARE(statusText(w), QStringLiteral("Instrument: HP8563E (commands: HP 8560/8590 series)"));
    QCOMPARE(commands->currentText(), QStringLiteral("HP 8560/8590 series"));

    clickAndWait(w, ui->pbSearchPeak);
    QVERIFY2(statusText(w).startsWith(QLatin1String("Marker Pos: X = ")), qPrintable(statusText(w)));
    ui->sbPointsCount->setValue(3);
    w.findChild<QCheckBox *>("chkFreshSweep")->setChecked(true);
    ui->pbStartMeasure->click();
    QTRY_COMPARE_WITH_TIMEOUT(windowModel(w)->rowCount(), 1, 10000);
    QVERIFY2(statusText(w).startsWith(QLatin1String("Point added: X = ")), qPrintable(statusText(w)));
    QCOMPARE(modals.boxes.size(), 0);
    qunsetenv("KESTRAME_SIM_DIALECT");
    qunsetenv("KESTRAME_GPIB_LIBRARY");
}

void tst_WindowInstrument::commandsDialog()
{
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    ModalDriver modals;
    auto *commands = w.findChild<QComboBox *>("cbAnalyserCommands");
    auto *fresh = w.findChild<QCheckBox *>("chkFreshSweep");
    QCOMPARE(commands->currentText(), QStringLiteral("SCPI (CALC:MARK)"));
    QVERIFY(fresh->isEnabled());

    // OK on the fields as shown keeps the preset: its service-request commands are not
    // among them, and must not turn it into a Custom set that waits by *OPC?.
    modals.run([&] { w.findChild<QPushButton *>("pbAnalyserCommands")->click(); },
               {[](QWidget *modal) {
                   modal->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
               }});
    QCOMPARE(commands->currentText(), QStringLiteral("SCPI (CALC:MARK)"));

    // An empty marker field keeps OK disabled; an edited set becomes "Custom".
    modals.run([&] { w.findChild<QPushButton *>("pbAnalyserCommands")->click(); },
               {[](QWidget *modal) {
                   auto *dialog = qobject_cast<QDialog *>(modal);
                   QVERIFY(dialog);
                   QPushButton *ok = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
                   auto *x = dialog->findChild<QLineEdit *>("leMarkerXCommand");
                   QCOMPARE(x->text(), QStringLiteral("CALC:MARK:X?"));
                   x->clear();
                   QVERIFY(!ok->isEnabled());
                   x->setText(QStringLiteral("CALC:MARK1:X?"));
                   QVERIFY(ok->isEnabled());
                   dialog->findChild<QLineEdit *>("leSweepWaitQuery")->clear();
                   ok->click();
               }});
    QCOMPARE(modals.unexpected, 0);
    QCOMPARE(commands->currentText(), QStringLiteral("Custom"));
    // Without a per-reading query there is no fresh sweep to be had.
    QVERIFY(!fresh->isEnabled());
    QVERIFY(!fresh->toolTip().isEmpty());

    FakeGpib::queueReading(1e6, -30);
    clickAndWait(w, WindowUi(w)->pbGetMarkerPos);
    QCOMPARE(FakeGpib::calls.filter("ibwrt"), (QStringList{"ibwrt 17 CALC:MARK1:X? 13", "ibwrt 17 CALC:MARK:Y? 12"}));
}

// The texts of a "…" button's menu as it opens: its sections and its choices.
QStringList menuTexts(QPushButton *button)
{
    QMenu *menu = button->menu();
    if (!menu)
        return {};
    emit menu->aboutToShow();
    QStringList texts;
    for (QAction *a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("-- ") + a->text() : a->text());
    return texts;
}

QAction *menuAction(QPushButton *button, const QString &text)
{
    emit button->menu()->aboutToShow();
    for (QAction *a : button->menu()->actions())
        if (a->text() == text && !a->isSeparator())
            return a;
    return nullptr;
}

// Both lines offer the USB instruments connected and one list of the resources used,
// newest first, at most 8, kept for the next start; a choice fills the line and counts.
void tst_WindowInstrument::findInstrumentMenus()
{
    FakeUsbtmcTree tree;
    tree.add(0, QStringLiteral("1-1"), "1ab1", "0960", "DSA8A194601374", 0);
    tree.setEnvironment();
    const auto unset = qScopeGuard([] {
        qunsetenv("KESTRAME_SYSFS_ROOT");
        qunsetenv("KESTRAME_DEV_ROOT");
    });
    QSettings(QStringLiteral("Kestrame"), QStringLiteral("Kestrame")).remove(QStringLiteral("instrument/recentResources"));
    const QString usb = QStringLiteral("USB0::0x1AB1::0x0960::DSA8A194601374::INSTR");
    const QString connected = QStringLiteral("-- USB instruments connected");
    const QString used = QStringLiteral("-- Used before");
    {
        MainWindow w;
        w.setGpibDriver(FakeGpib::driver());
        WindowUi ui(w);
        auto *findInstrument = ui.child<QPushButton>("pbFindInstrument");
        auto *findGenerator = ui.child<QPushButton>("pbFindGenerator");
        QCOMPARE(findInstrument->text(), QStringLiteral("\u2026"));
        QCOMPARE(menuTexts(findInstrument), (QStringList{connected, usb}));

        for (int address = 1; address <= 9; ++address) {
            resourceEdit(w)->setText(QStringLiteral("GPIB0::%1::INSTR").arg(address));
            FakeGpib::queueReading(1e6, -30);
            clickAndWait(w, ui->pbGetMarkerPos);
        }
        resourceEdit(w)->setText(QStringLiteral("GPIB0::3::INSTR")); // used again: first once more
        FakeGpib::queueReading(1e6, -30);
        clickAndWait(w, ui->pbGetMarkerPos);
        QStringList recent{"GPIB0::3::INSTR", "GPIB0::9::INSTR", "GPIB0::8::INSTR", "GPIB0::7::INSTR",
                           "GPIB0::6::INSTR", "GPIB0::5::INSTR", "GPIB0::4::INSTR", "GPIB0::2::INSTR"};
        QCOMPARE(menuTexts(findInstrument), QStringList({connected, usb, used}) + recent);
        QCOMPARE(menuTexts(findGenerator), QStringList({connected, usb, used}) + recent);

        // Choosing fills the line and applies it: the address follows.
        menuAction(findInstrument, QStringLiteral("GPIB0::6::INSTR"))->trigger();
        QCOMPARE(resourceEdit(w)->text(), QStringLiteral("GPIB0::6::INSTR"));
        QCOMPARE(ui->sbGpibAddress->value(), 6);
        menuAction(findGenerator, usb)->trigger();
        QCOMPARE(ui.child<QLineEdit>("leGeneratorResource")->text(), usb);
        QCOMPARE(menuTexts(findInstrument).mid(3), recent); // chosen, not yet used
    }
    MainWindow again;
    QCOMPARE(menuTexts(WindowUi(again).child<QPushButton>("pbFindGenerator")).mid(3).first(),
             QStringLiteral("GPIB0::3::INSTR"));
}

QTEST_MAIN(tst_WindowInstrument)
#include "tst_window_instrument.moc"
