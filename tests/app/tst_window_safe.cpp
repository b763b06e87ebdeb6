// Whatever ends the window in the middle of a sweep leaves the bench safe: the
// generator's output off. Against kestrame-simulator on the LAN, as on a real bench.
#include <QLineEdit>
#include <QSpinBox>
#include <QtTest>

#include <csignal>

#include "app/mainwindow.h"
#include "measure/stopsignals.h"
#include "measure/sweep.h"
#include "support/modaldriver.h"
#include "support/simulatorprocess.h"
#include "support/windowui.h"

class tst_WindowSafe : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void endingMidSweepTurnsOutputOff_data();
    void endingMidSweepTurnsOutputOff();
};

void tst_WindowSafe::init()
{
    clearSettings();
}

void tst_WindowSafe::endingMidSweepTurnsOutputOff_data()
{
    QTest::addColumn<bool>("bySignal");
    QTest::newRow("window closed") << false;
    QTest::newRow("SIGTERM") << true;
}

void tst_WindowSafe::endingMidSweepTurnsOutputOff()
{
    QFETCH(bool, bySignal);
    SimulatorProcess simulator;
    QString error;
    QVERIFY2(simulator.start({"--port", "0", "--generator-port", "0"}, &error), qPrintable(error));
    ScpiClient generator;
    QVERIFY(generator.connectTo(simulator.generatorPort));

    auto *w = new MainWindow;
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const WindowUi ui(*w);
    QVERIFY(w->setResource(QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(simulator.port)));
    ui.child<QLineEdit>("leGeneratorResource")
        ->setText(QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(simulator.generatorPort));
    ui.child<QSpinBox>("sbSweepPoints")->setValue(50);
    ui.child<QSpinBox>("sbSettleMs")->setValue(50);
    ui->sbPointsCount->setValue(3);
    auto *sweep = w->findChild<Sweep *>();
    QVERIFY(sweep);
    ui.child<QPushButton>("pbSweep")->click();
    // Once both instruments have said who they are.
    QTRY_VERIFY_WITH_TIMEOUT(sweep->isRunning(), 5000);
    // In the middle: points measured, the tone on.
    QTRY_VERIFY_WITH_TIMEOUT(windowModel(*w)->rowCount() >= 2, 20000);
    QVERIFY(sweep->isRunning());
    QCOMPARE(generator.query(":OUTP?").trimmed(), QByteArray("1"));
    QVERIFY(!WindowUi(*w).child<QAction>("actionUndo")->isEnabled()); // no step undone under a sweep
    QVERIFY(!WindowUi(*w).child<QAction>("actionScaleX")->isEnabled()); // nor X scaled, new points in Hz

    ModalDriver modals;
    if (bySignal) {
        StopSignals stopSignals;
        QVERIFY(stopSignals.install());
        connect(&stopSignals, &StopSignals::stopRequested, w, &MainWindow::closeWithoutQuestion);
        std::raise(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 5000);
        QCOMPARE(modals.unexpected, 0); // no question: nobody is there to answer it
    } else {
        bool closed = false;
        modals.run([&] { closed = w->close(); },
                   {ModalDriver::pressText(QStringLiteral("Stop and Close")), ModalDriver::press(QMessageBox::Discard)});
        QVERIFY(closed);
        QCOMPARE(modals.unexpected, 0);
    }
    QVERIFY(!sweep->isRunning());
    QCOMPARE(generator.query(":OUTP?").trimmed(), QByteArray("0"));
    delete w;
    QCOMPARE(generator.query(":OUTP?").trimmed(), QByteArray("0"));
}

QTEST_MAIN(tst_WindowSafe)
#include "tst_window_safe.moc"
