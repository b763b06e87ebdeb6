// The link against the simulated analyser, loaded at run time like a real driver.
#include <QRegularExpression>
#include <QtTest>

#include <cmath>

#include "gpibtestkit.h"

namespace {

const char *const simVariables[] = {"KESTRAME_SIM_A",    "KESTRAME_SIM_FC",           "KESTRAME_SIM_NOISE",
                                    "KESTRAME_SIM_STEPS", "KESTRAME_SIM_FAIL",        "KESTRAME_SIM_IBERR",
                                    "KESTRAME_SIM_SEED",  "KESTRAME_SIM_FAIL_COMMAND", "KESTRAME_SIM_TIMEOUT_MS"};

// X and Y out of "Marker Pos: X = %1; Y = %2".
bool markerFromStatus(const QString &status, double &x, double &y)
{
    static const QRegularExpression pattern(QStringLiteral("^Marker Pos: X = (\\S+); Y = (\\S+)$"));
    const QRegularExpressionMatch m = pattern.match(status);
    bool okX = false, okY = false;
    if (m.hasMatch()) {
        x = m.captured(1).toDouble(&okX);
        y = m.captured(2).toDouble(&okY);
    }
    return okX && okY;
}

} // namespace

class tst_GpibSim : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void titleShowsSimulator();
    void peakSearchStepsThroughTheBand();
    void injectedFailures_data();
    void injectedFailures();
    void driverThatCannotBeUsed_data();
    void driverThatCannotBeUsed();
};

void tst_GpibSim::init()
{
    for (const char *name : simVariables)
        qunsetenv(name);
    qputenv("KESTRAME_GPIB_LIBRARY", KESTRAME_GPIBSIM_FILE);
    qputenv("KESTRAME_SIM_NOISE", "0");
}

void tst_GpibSim::titleShowsSimulator()
{
    MainWindow w; // the title says so from the start, before any action
    QVERIFY2(w.windowTitle().endsWith(QStringLiteral(" \u2014 simulated analyser")), qPrintable(w.windowTitle()));

    // An injected driver is not the simulator: the flag goes with it.
    w.setGpibDriver(FakeGpib::driver());
    QVERIFY(!w.windowTitle().contains(QLatin1String("simulated")));
}

void tst_GpibSim::peakSearchStepsThroughTheBand()
{
    qputenv("KESTRAME_SIM_A", "-20");
    qputenv("KESTRAME_SIM_FC", "4e6");
    qputenv("KESTRAME_SIM_STEPS", "5");
    MainWindow w;
    ModalCatcher catcher;

    // One full sweep and one step more: log steps from 0.2 Fc to 5 Fc, then round again.
    QList<double> xs;
    for (int i = 0; i < 6; ++i) {
        MainWindowProbe::ui(w)->pbSearchPeak->click();
        double x = 0, y = 0;
        QVERIFY2(markerFromStatus(MainWindowProbe::status(w), x, y), qPrintable(MainWindowProbe::status(w)));
        const double expectedLevel = -20.0 - 10.0 * std::log10(1.0 + (x / 4e6) * (x / 4e6));
        QVERIFY2(std::abs(y - expectedLevel) < 1e-3, qPrintable(MainWindowProbe::status(w)));
        xs << x;
    }
    QVERIFY(catcher.boxes.isEmpty());
    QVERIFY(w.windowTitle().contains(QLatin1String("simulated analyser")));

    const int low = int(xs.indexOf(*std::min_element(xs.begin(), xs.end())));
    QVERIFY(std::abs(xs[low] / 0.8e6 - 1) < 1e-5);
    for (int k = 0; k < 5; ++k)
        QVERIFY2(std::abs(xs[(low + k) % 5] / (0.8e6 * std::pow(25.0, k / 4.0)) - 1) < 1e-5, qPrintable(QString::number(k)));
    QCOMPARE(xs[5], xs[0]);
}

void tst_GpibSim::injectedFailures_data()
{
    QTest::addColumn<QByteArray>("fail");
    QTest::addColumn<QByteArray>("iberr");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("status");

    const QString unchanged = QStringLiteral("before");
    const QString zeros = QStringLiteral("Marker Pos: X = 0; Y = 0");
    QTest::newRow("ibdev") << QByteArray("ibdev") << QByteArray() << 21
                           << "ibdev error\r\nibsta = 0x8000, iberr = 0x7\r\nibsta ===> ERR \r\niberr ===> ENEB \r\nibcnt = 0"
                           << unchanged;
    QTest::newRow("address 31") << QByteArray() << QByteArray() << 31
                                << "ibdev error\r\nibsta = 0x8000, iberr = 0x4\r\nibsta ===> ERR \r\niberr ===> EARG \r\nibcnt = 0"
                                << unchanged;
    QTest::newRow("ibclr") << QByteArray("ibclr") << QByteArray("20") << 21
                           << "ibclr error\r\nibsta = 0x8100, iberr = 0x14\r\nibsta ===> ERR CMPL \r\niberr ===> ETAB \r\nibcnt = 0"
                           << unchanged;
    QTest::newRow("ibwrt") << QByteArray("ibwrt") << QByteArray("6") << 21
                           << "ibwrt error\r\nibsta = 0xc100, iberr = 0x6\r\nibsta ===> ERR TMO CMPL \r\niberr ===> EABO \r\nibcnt = 0"
                           << zeros;
    QTest::newRow("read time-out") << QByteArray("timeout") << QByteArray() << 21 << QString() << zeros;
    QTest::newRow("no line feed") << QByteArray("nolf") << QByteArray() << 21 << QString() << zeros;
    QTest::newRow("longer than 1024") << QByteArray("long") << QByteArray() << 21 << QString() << zeros;
    QTest::newRow("zero byte") << QByteArray("nul") << QByteArray() << 21 << QString() << zeros;
}

void tst_GpibSim::injectedFailures()
{
    QFETCH(QByteArray, fail);
    QFETCH(QByteArray, iberr);
    QFETCH(int, address);
    QFETCH(QString, report);
    QFETCH(QString, status);

    if (!fail.isEmpty())
        qputenv("KESTRAME_SIM_FAIL", fail);
    if (!iberr.isEmpty())
        qputenv("KESTRAME_SIM_IBERR", iberr);
    MainWindow w;
    MainWindowProbe::ui(w)->sbGpibAddress->setValue(address);
    MainWindowProbe::ui(w)->statusBar->showMessage(QStringLiteral("before"));
    ModalCatcher catcher;

    MainWindowProbe::ui(w)->pbGetMarkerPos->click();

    QCOMPARE(catcher.texts(), report.isEmpty() ? QStringList() : QStringList{report});
    QCOMPARE(MainWindowProbe::status(w), status);
    QCOMPARE(MainWindowProbe::gpibDevice(w), 0);

    // The analyser recovers as soon as the failure is no longer asked for.
    qunsetenv("KESTRAME_SIM_FAIL");
    MainWindowProbe::ui(w)->sbGpibAddress->setValue(21);
    MainWindowProbe::ui(w)->pbGetMarkerPos->click();
    double x = 0, y = 0;
    QVERIFY2(markerFromStatus(MainWindowProbe::status(w), x, y), qPrintable(MainWindowProbe::status(w)));
    QVERIFY(x > 0);
    QVERIFY(y < 0);
}

void tst_GpibSim::driverThatCannotBeUsed_data()
{
    QTest::addColumn<QByteArray>("library");
    QTest::addColumn<QStringList>("reportHas");

    QTest::newRow("missing library") << QByteArray("/nonexistent/libgpib-nothere.so")
                                     << QStringList{"/nonexistent/libgpib-nothere.so", "Cannot load"};
    QTest::newRow("missing function") << QByteArray(KESTRAME_INCOMPLETE_DRIVER_FILE)
                                      << QStringList{"tst_incompletedriver", "ThreadIbcnt"};
}

void tst_GpibSim::driverThatCannotBeUsed()
{
    QFETCH(QByteArray, library);
    QFETCH(QStringList, reportHas);

    qputenv("KESTRAME_GPIB_LIBRARY", library);
    ModalCatcher catcher;
    MainWindow w; // tries the driver but stays silent: the action that needs it reports
    QVERIFY(catcher.boxes.isEmpty());
    MainWindowProbe::ui(w)->statusBar->showMessage(QStringLiteral("before"));

    MainWindowProbe::ui(w)->pbSearchPeak->click();

    QCOMPARE(catcher.boxes.size(), 1);
    QCOMPARE(catcher.boxes[0].title, QStringLiteral("GPIB Error"));
    for (const QString &part : reportHas)
        QVERIFY2(catcher.boxes[0].text.contains(part), qPrintable(catcher.boxes[0].text));
    QCOMPARE(MainWindowProbe::status(w), QStringLiteral("before"));
    QCOMPARE(MainWindowProbe::gpibDevice(w), 0);
    QVERIFY(!w.windowTitle().contains(QLatin1String("simulated")));
}

QTEST_MAIN(tst_GpibSim)
#include "tst_gpibsim.moc"
