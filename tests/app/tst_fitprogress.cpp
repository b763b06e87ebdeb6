// Running a fit off the GUI thread: a fast fit shows nothing, a slow one gets a
// modal progress dialog whose Cancel stops it.

#include "app/fitprogress.h"
#include "fit/fitrunner.h"
#include "fit/bandregresscalculation.h"

#include "fit/banddata.h"

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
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

// Throws from inside the descent: at once, or once `armed` is set.
class ThrowingFit : public cIfBandRegressCalculation
{
public:
    enum Kind { BadAlloc, RuntimeError, NotAnException };
    Kind kind = RuntimeError;
    std::atomic<bool> armed{true};
    double sumOfSquares(double, double) const override
    {
        if (!armed) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return 1.0;
        }
        switch (kind) {
        case BadAlloc:
            throw std::bad_alloc();
        case RuntimeError:
            throw std::runtime_error("singular matrix");
        case NotAnException:
            break;
        }
        throw 42;
    }
};

cFitPoints somePoints()
{
    const BandData d = makeBand(30, -30.0, 5e6, 1e5, 5e7, 0.2);
    return cFitPoints::fromColumns(d.x, d.y, d.dy);
}

// Watches for the progress dialog while the runner waits; presses its Cancel button
// when `press` is set, and calls onSeen once it sees the dialog.
struct DialogWatcher
{
    QTimer timer;
    bool press = false;
    int seen = 0;
    bool wasModal = false;
    std::function<void()> onSeen;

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
            if (onSeen)
                onSeen();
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

class TestFitProgress : public QObject
{
    Q_OBJECT

private slots:
    void fastFitShowsNoDialog();
    void slowFitCanBeCancelled();
    void slowFitThatEndsIsApplied();
    void fitThatThrowsEndsTheWait_data();
    void fitThatThrowsEndsTheWait();
};

void TestFitProgress::fastFitShowsNoDialog()
{
    auto owned = std::make_unique<cIfBandRegressCalculation>();
    owned->setPoints(somePoints());
    bool shown = true;
    FitProgressOptions options;
    options.dialogShown = &shown;
    FitRunner runner(std::move(owned));
    waitWithProgress(runner, nullptr, options);
    QVERIFY(!shown);
    QCOMPARE(runner.end(), FitRunner::End::Completed);
    const FitResult result = runner.result();
    QCOMPARE(result.method, FitMethod::Unweighted);
    QCOMPARE(result.points, somePoints().size());

    // The same result as running it here.
    cIfBandRegressCalculation direct;
    direct.setPoints(somePoints());
    direct.calculate();
    QCOMPARE(result.parameters(), direct.parameters());
}

void TestFitProgress::slowFitCanBeCancelled()
{
    auto owned = std::make_unique<SlowFit>();
    SlowFit &fit = *owned;
    fit.setPoints(somePoints());
    DialogWatcher watcher(true);
    bool shown = false;
    FitProgressOptions options;
    options.dialogDelayMs = 100;
    options.dialogShown = &shown;

    FitRunner runner(std::move(owned));
    waitWithProgress(runner, nullptr, options);
    QCOMPARE(runner.end(), FitRunner::End::Cancelled);
    QVERIFY(shown);
    QVERIFY(watcher.seen >= 3); // the GUI thread kept running while the fit did
    QVERIFY(watcher.wasModal);
    QVERIFY(fit.wasCancelled());
    QCOMPARE(fit.lastDescent().end, cDescentStats::Cancelled);
    QVERIFY(!fit.ranOnGuiThread);
    QVERIFY(!QApplication::activeModalWidget());
}

void TestFitProgress::slowFitThatEndsIsApplied()
{
    auto owned = std::make_unique<SlowFit>();
    SlowFit &fit = *owned;
    fit.setPoints(somePoints());
    fit.setMaxDescentTrials(100); // about 0.2 s of trials, then it ends by itself
    DialogWatcher watcher(false);
    bool shown = false;
    FitProgressOptions options;
    options.dialogDelayMs = 50;
    options.dialogShown = &shown;

    FitRunner runner(std::move(owned));
    waitWithProgress(runner, nullptr, options);
    QCOMPARE(runner.end(), FitRunner::End::Completed);
    QVERIFY(shown);
    QVERIFY(!fit.wasCancelled());
    QCOMPARE(fit.lastDescent().end, cDescentStats::IterationCap);
    QCOMPARE(fit.parameters().size(), 4);
    QVERIFY(!QApplication::activeModalWidget());
}

void TestFitProgress::fitThatThrowsEndsTheWait_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("afterDialog");
    QTest::addColumn<QString>("failure");
    QTest::newRow("bad_alloc before the dialog") << int(ThrowingFit::BadAlloc) << false << "std::bad_alloc";
    QTest::newRow("runtime_error before the dialog") << int(ThrowingFit::RuntimeError) << false
                                                     << "singular matrix";
    QTest::newRow("runtime_error with the dialog up") << int(ThrowingFit::RuntimeError) << true
                                                      << "singular matrix";
    QTest::newRow("not a std::exception, with the dialog up") << int(ThrowingFit::NotAnException) << true
                                                               << "unknown error";
}

void TestFitProgress::fitThatThrowsEndsTheWait()
{
    QFETCH(int, kind);
    QFETCH(bool, afterDialog);
    QFETCH(QString, failure);
    auto owned = std::make_unique<ThrowingFit>();
    ThrowingFit &fit = *owned;
    fit.kind = ThrowingFit::Kind(kind);
    fit.armed = !afterDialog;
    fit.setPoints(somePoints());
    DialogWatcher watcher(false);
    watcher.onSeen = [&fit]() { fit.armed = true; };
    bool shown = !afterDialog;
    FitProgressOptions options;
    // Before: the fit throws long before a dialog could be due. After: it throws only
    // once the watcher has seen the dialog.
    options.dialogDelayMs = afterDialog ? 50 : 600000;
    options.dialogShown = &shown;

    FitRunner runner(std::move(owned));
    waitWithProgress(runner, nullptr, options);
    QCOMPARE(runner.end(), FitRunner::End::Failed);
    QCOMPARE(runner.failure(), failure);
    QCOMPARE(shown, afterDialog);
    QVERIFY(!QApplication::activeModalWidget());

    // A fit that does not throw reports no failure.
    auto good = std::make_unique<cIfBandRegressCalculation>();
    good->setPoints(somePoints());
    FitRunner goodRunner(std::move(good));
    QCOMPARE(goodRunner.end(), FitRunner::End::Completed);
    QVERIFY(goodRunner.failure().isNull());
}

QTEST_MAIN(TestFitProgress)
#include "tst_fitprogress.moc"
