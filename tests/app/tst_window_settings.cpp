// What the window remembers from one run to the next: the inputs, the layout and the
// folders of the file dialogs. Each test starts from an empty settings store.

#include <QDockWidget>
#include <QFileDialog>
#include <QProcess>
#include <QTemporaryDir>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSettings>
#include <QtTest>

#include "app/mainwindow.h"
#include "support/modaldriver.h"
#include "support/windowui.h"

class tst_WindowSettings : public QObject
{
    Q_OBJECT

private slots:
    void init() { clearSettings(); }
    void firstStartLooksAsBefore();
    void inputsAndLayoutSurviveARestart();
    void settingsSurviveAKill_data();
    void settingsSurviveAKill();
    void changeBeforeShowKeepsLayout();
    void olderLayoutIsNotRestored();
    void unusableValuesAreIgnored_data();
    void unusableValuesAreIgnored();
    void fileDialogsStartInTheLastFolder_data();
    void fileDialogsStartInTheLastFolder();
};

void tst_WindowSettings::firstStartLooksAsBefore()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    WindowUi ui(w);
    QCOMPARE(w.size(), QSize(756, 492));
    for (QDockWidget *dock : {ui->dwControls, ui->dwData, ui->dwCalculation})
        QVERIFY(!dock->isVisible());
    QCOMPARE(ui->sbGpibAddress->value(), 21);
    QCOMPARE(ui->sbPointsCount->value(), 10);
    QCOMPARE(ui->cbCalculationType->currentIndex(), 0);
}

void tst_WindowSettings::inputsAndLayoutSurviveARestart()
{
    {
        MainWindow first;
        first.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first));
        WindowUi ui(first);
        ui->sbGpibAddress->setValue(7);
        QVERIFY(first.setResource(QStringLiteral("TCPIP0::127.0.0.1::5025::SOCKET")));
        ui.child<QLineEdit>("leGeneratorResource")->setText(QStringLiteral("GPIB0::3::INSTR"));
        ui.child<QDoubleSpinBox>("dsbSweepStart")->setValue(2e5);
        ui.child<QSpinBox>("sbSweepPoints")->setValue(31);
        ui.child<QCheckBox>("chkSweepLog")->setChecked(false);
        ui.child<QSpinBox>("sbSettleMs")->setValue(0);
        ui->sbPointsCount->setValue(25);
        ui->cbCalculationType->setCurrentIndex(3);
        first.resize(900, 640);
        ui->actionData->trigger();
        ui->actionCalculation->trigger();
        first.addDockWidget(Qt::LeftDockWidgetArea, ui->dwData);
        QVERIFY(first.close());
    }
    // An X unit stored by an older version is ignored: X is in Hz.
    QSettings(QStringLiteral("Kestrame"), QStringLiteral("Kestrame")).setValue("plot/xUnit", "MHz");
    MainWindow second;
    second.show();
    QVERIFY(QTest::qWaitForWindowExposed(&second));
    WindowUi ui(second);
    QCOMPARE(ui->sbGpibAddress->value(), 7);
    QCOMPARE(ui.child<QLineEdit>("leResource")->text(), QStringLiteral("TCPIP0::127.0.0.1::5025::SOCKET"));
    QCOMPARE(ui.child<QLineEdit>("leGeneratorResource")->text(), QStringLiteral("GPIB0::3::INSTR"));
    QCOMPARE(ui.child<QDoubleSpinBox>("dsbSweepStart")->value(), 2e5);
    QCOMPARE(ui.child<QSpinBox>("sbSweepPoints")->value(), 31);
    QVERIFY(!ui.child<QCheckBox>("chkSweepLog")->isChecked());
    QCOMPARE(ui.child<QSpinBox>("sbSettleMs")->value(), 0);
    QCOMPARE(ui->sbPointsCount->value(), 25);
    QCOMPARE(ui->cbCalculationType->currentIndex(), 3);
    QCOMPARE(second.size(), QSize(900, 640));
    QVERIFY(!ui->dwControls->isVisible());
    QVERIFY(ui->dwData->isVisible());
    QVERIFY(ui->dwCalculation->isVisible());
    QCOMPARE(second.dockWidgetArea(ui->dwData), Qt::LeftDockWidgetArea);
    QCOMPARE(second.dockWidgetArea(ui->dwCalculation), Qt::RightDockWidgetArea);
    QVERIFY(!second.findChild<QAction *>("actionXUnitMHz"));
    addPoint(second, 1e6, -3, 0.1);
    addPoint(second, 1e8, -9, 0.1);
    ui->wPlot->replot();
    const QStringList labels(ui->wPlot->xAxis->tickVectorLabels().toList());
    QVERIFY2(labels.contains(QStringLiteral("1 MHz")), qPrintable(labels.join(", ")));
}

// What was set is on the disk as soon as it is set, the layout once a run starts: a
// window killed with SIGKILL in the middle of a run loses none of it.
void tst_WindowSettings::settingsSurviveAKill_data()
{
    QTest::addColumn<bool>("runStarted");
    // Killed before any run: the inputs were written as they changed, the layout not yet.
    QTest::newRow("inputs, no run") << false;
    QTest::newRow("layout, then a run started") << true;
}

void tst_WindowSettings::settingsSurviveAKill()
{
    QFETCH(bool, runStarted);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess window;
    window.setProcessEnvironment(env);
    window.start(QStringLiteral(KESTRAME_WINDOW_KILLED_FILE),
                 runStarted ? QStringList{QStringLiteral("run")} : QStringList());
    QVERIFY(window.waitForStarted(10000));
    QDeadlineTimer deadline(30000);
    while (!window.canReadLine() && !deadline.hasExpired() && window.state() == QProcess::Running)
        window.waitForReadyRead(100);
    QCOMPARE(window.readLine(), QByteArray("ready\n"));
    window.kill(); // SIGKILL: no close, no destructor
    QVERIFY(window.waitForFinished(10000));
    QCOMPARE(window.exitStatus(), QProcess::CrashExit);

    // The next start reads that store: here, copied to this suite's own.
    const QString stored = home.filePath(QStringLiteral("config/Kestrame/Kestrame.conf"));
    const QString own = QSettings(QStringLiteral("Kestrame"), QStringLiteral("Kestrame")).fileName();
    QFile::remove(own);
    QVERIFY2(QFile::copy(stored, own), qPrintable(stored));
    MainWindow second;
    second.show();
    QVERIFY(QTest::qWaitForWindowExposed(&second));
    WindowUi ui(second);
    QCOMPARE(ui->sbGpibAddress->value(), 7);
    QCOMPARE(ui->sbPointsCount->value(), 25);
    QCOMPARE(ui.child<QLineEdit>("leGeneratorResource")->text(), QStringLiteral("GPIB0::3::INSTR"));
    QCOMPARE(ui.child<QDoubleSpinBox>("dsbSweepStart")->value(), 2e5);
    QVERIFY(!ui.child<QCheckBox>("chkSweepLog")->isChecked());
    QCOMPARE(ui->cbCalculationType->currentIndex(), 3);
    if (!runStarted)
        return;
    QCOMPARE(second.size(), QSize(900, 640));
    QVERIFY(ui->dwData->isVisible());
    QVERIFY(ui->dwCalculation->isVisible());
    QVERIFY(!ui->dwControls->isVisible());
}

// kestrame --resource changes a remembered input before the window is shown: the
// layout stored by the last run stays as it was.
void tst_WindowSettings::changeBeforeShowKeepsLayout()
{
    {
        MainWindow first;
        first.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first));
        first.resize(900, 640);
        WindowUi ui(first);
        ui->actionData->trigger();
        ui->actionCalculation->trigger();
        QVERIFY(first.close());
    }
    {
        MainWindow started;
        QVERIFY(started.setResource(QStringLiteral("TCPIP0::127.0.0.1::5025::SOCKET")));
    }
    MainWindow next;
    next.show();
    QVERIFY(QTest::qWaitForWindowExposed(&next));
    WindowUi ui(next);
    QCOMPARE(ui.child<QLineEdit>("leResource")->text(), QStringLiteral("TCPIP0::127.0.0.1::5025::SOCKET"));
    QCOMPARE(next.size(), QSize(900, 640));
    QVERIFY(ui->dwData->isVisible());
    QVERIFY(ui->dwCalculation->isVisible());
}

// A layout kept by an earlier arrangement of the docks is not laid over this one.
void tst_WindowSettings::olderLayoutIsNotRestored()
{
    QByteArray older;
    {
        MainWindow first;
        WindowUi ui(first);
        first.addDockWidget(Qt::LeftDockWidgetArea, ui->dwCalculation);
        first.addDockWidget(Qt::LeftDockWidgetArea, ui->dwData);
        ui->dwCalculation->show();
        older = first.saveState(); // version 0, as earlier versions saved it
    }
    QSettings(QStringLiteral("Kestrame"), QStringLiteral("Kestrame")).setValue("window/state", older);
    MainWindow second;
    WindowUi ui(second);
    QCOMPARE(second.dockWidgetArea(ui->dwCalculation), Qt::RightDockWidgetArea);
    QCOMPARE(second.dockWidgetArea(ui->dwData), Qt::RightDockWidgetArea);
    QVERIFY(ui->dwCalculation->isHidden());
}

void tst_WindowSettings::unusableValuesAreIgnored_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("address above 31") << "instrument/gpibAddress" << QVariant(99);
    QTest::newRow("address not a number") << "instrument/gpibAddress" << QVariant("abc");
    QTest::newRow("not a resource") << "instrument/resource" << QVariant("TCPIP0::host::dev0::INSTR");
    QTest::newRow("sweep of 5000 points") << "sweep/points" << QVariant(5000);
    QTest::newRow("count below 0") << "measure/pointsCount" << QVariant(-4);
    QTest::newRow("no such method") << "fit/method" << QVariant(4);
    QTest::newRow("method -1") << "fit/method" << QVariant(-1);
    QTest::newRow("broken geometry") << "window/geometry" << QVariant(QByteArray("junk"));
    QTest::newRow("broken state") << "window/state" << QVariant(QByteArray("junk"));
}

void tst_WindowSettings::unusableValuesAreIgnored()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QSettings(QStringLiteral("Kestrame"), QStringLiteral("Kestrame")).setValue(key, value);
    MainWindow w;
    WindowUi ui(w);
    QCOMPARE(w.size(), QSize(756, 492));
    QVERIFY(ui->dwControls->isHidden());
    QCOMPARE(ui->sbGpibAddress->value(), 21);
    QCOMPARE(ui.child<QLineEdit>("leResource")->text(), QStringLiteral("GPIB0::21::INSTR"));
    QCOMPARE(ui.child<QSpinBox>("sbSweepPoints")->value(), 11);
    QCOMPARE(ui->sbPointsCount->value(), 10);
    QCOMPARE(ui->cbCalculationType->currentIndex(), 0);
}

void tst_WindowSettings::fileDialogsStartInTheLastFolder_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("name");
    QTest::newRow("open") << "actionOpen" << "points.txt";
    // Save As: Save Data, once the table has a file, writes there without a dialog.
    QTest::newRow("save") << "actionSaveAs" << "points.txt";
    QTest::newRow("export") << "actionExportPlot" << "plot.png";
}

void tst_WindowSettings::fileDialogsStartInTheLastFolder()
{
    QFETCH(QString, action);
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly)); // something to open
    file.write("1\t2\t3\n");
    file.close();

    // Where the dialog opens: its folder, and the file name it offers.
    auto startsIn = [](QString *folder) {
        return [folder](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY(dialog);
            *folder = dialog->directory().absolutePath();
            dialog->reject();
        };
    };
    QString before, after, other;
    {
        MainWindow w;
        ModalDriver driver;
        driver.run([&] { w.findChild<QAction *>(action)->trigger(); }, {startsIn(&before)});
        driver.run([&] { w.findChild<QAction *>(action)->trigger(); }, {ModalDriver::chooseFile(path)});
        // The same run already starts there.
        driver.run([&] { w.findChild<QAction *>(action)->trigger(); }, {startsIn(&after)});
        // Open left points that are not saved: the close asks about them.
        bool closed = false;
        const bool opened = action == QLatin1String("actionOpen");
        driver.run([&] { closed = w.close(); },
                   opened ? QList<ModalHandler>{ModalDriver::press(QMessageBox::Discard)} : QList<ModalHandler>{});
        QCOMPARE(driver.unexpected, 0);
        QVERIFY(closed);
    }
    const QString folder = QFileInfo(path).absolutePath();
    QVERIFY(before != folder);
    QCOMPARE(after, folder);
    MainWindow w;
    ModalDriver driver;
    driver.run([&] { w.findChild<QAction *>(action)->trigger(); }, {startsIn(&other)});
    QCOMPARE(other, folder);
}

QTEST_MAIN(tst_WindowSettings)
#include "tst_window_settings.moc"
