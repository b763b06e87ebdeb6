// Running a fit off the GUI thread: a fast fit shows nothing, a slow one gets a
// modal progress dialog whose Cancel stops it.

#include "fit/fitrunner.h"
#include "fit/regresscalculation.h"

#include "banddata.h"

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Each evaluation of the sum takes a while; the descent takes every trial (the sum
// never changes), so only the trial limit or a cancel ends it.
class SlowFit : public cIfBandRegressCalculation
{
public:
    mutable std::atomic<int> evaluations{0};
    std::atomic<bool> ranOnGuiThread{false};
    double sumOfSquares(double, double) const override
    {
        if (QThread::currentThread() == qApp->thread())
            const_cast<SlowFit *>(this)->ranOnGuiThread = true;
        ++evaluations;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return 1.0;
    }
};

cFitPoints somePoints()
{
    const BandData d = makeBand(30, -30.0, 5e6, 1e5, 5e7, 0.2);
    return cFitPoints::fromColumns(d.x, d.y, d.dy);
}

// Watches for the progress dialog while the runner waits; presses its Cancel button
// when `press` is set.
struct DialogWatcher
{
    QTimer timer;
    bool press = false;
    int seen = 0;
    bool wasModal = false;

    explicit DialogWatcher(bool pressCancel)
        : press(pressCancel)
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this]() {
            auto *dialog = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            ++seen;
            wasModal = dialog->isModal();
            if (press && seen >= 3) {
                auto *button = dialog->findChild<QPushButton *>();
                QVERIFY(button);
                QCOMPARE(button->text(), QStringLiteral("Cancel"));
                button->click();
            }
        });
        timer.start();
    }
};

} // namespace

class TestFitRunner : public QObject
{
    Q_OBJECT

private slots:
    void fastFitShowsNoDialog();
    void slowFitCanBeCancelled();
    void slowFitThatEndsIsApplied();
};

void TestFitRunner::fastFitShowsNoDialog()
{
    cIfBandRegressCalculation fit;
    fit.setPoints(somePoints());
    bool shown = true;
    cFitRunOptions options;
    options.dialogShown = &shown;
    QVERIFY(runRegressCalculation(&fit, nullptr, options));
    QVERIFY(!shown);
    QVERIFY(!fit.wasCancelled());
    QCOMPARE(fit.parameters().size(), 4);

    // The same result as running it here.
    cIfBandRegressCalculation direct;
    direct.setPoints(somePoints());
    direct.calculate();
    QCOMPARE(fit.parameters(), direct.parameters());
}

void TestFitRunner::slowFitCanBeCancelled()
{
    SlowFit fit;
    fit.setPoints(somePoints());
    DialogWatcher watcher(true);
    bool shown = false;
    cFitRunOptions options;
    options.dialogDelayMs = 100;
    options.dialogShown = &shown;

    QVERIFY(!runRegressCalculation(&fit, nullptr, options));
    QVERIFY(shown);
    QVERIFY(watcher.seen >= 3); // the GUI thread kept running while the fit did
    QVERIFY(watcher.wasModal);
    QVERIFY(fit.wasCancelled());
    QCOMPARE(fit.lastDescent().end, cDescentStats::Cancelled);
    QVERIFY(!fit.ranOnGuiThread);
    QVERIFY(!QApplication::activeModalWidget());
}

void TestFitRunner::slowFitThatEndsIsApplied()
{
    SlowFit fit;
    fit.setPoints(somePoints());
    fit.setMaxDescentTrials(100); // about 0.2 s of trials, then it ends by itself
    DialogWatcher watcher(false);
    bool shown = false;
    cFitRunOptions options;
    options.dialogDelayMs = 50;
    options.dialogShown = &shown;

    QVERIFY(runRegressCalculation(&fit, nullptr, options));
    QVERIFY(shown);
    QVERIFY(!fit.wasCancelled());
    QCOMPARE(fit.lastDescent().end, cDescentStats::IterationCap);
    QCOMPARE(fit.parameters().size(), 4);
    QVERIFY(!QApplication::activeModalWidget());
}

QTEST_MAIN(TestFitRunner)
#include "tst_fit_runner.moc"
