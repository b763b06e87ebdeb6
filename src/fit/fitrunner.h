#ifndef KESTRAME_FITRUNNER_H
#define KESTRAME_FITRUNNER_H

#include <QFuture>
#include <QSemaphore>
#include <QString>

#include <exception>
#include <memory>

#include "fit/fitresult.h"

class cAbstractRegressCalculation;

// Runs one fit on a worker thread (QtConcurrent::run), started at construction. The
// fit must already hold its points; the worker touches nothing but the fit. Whoever
// waits decides how: the window waits silently, then behind a progress dialog; a
// program without a display simply waits.
class FitRunner
{
public:
    enum class End { Completed, Cancelled, Failed };

    explicit FitRunner(std::unique_ptr<cAbstractRegressCalculation> fit);
    // Asks a running fit to stop and waits for it: nothing of it outlives the runner.
    ~FitRunner();

    FitRunner(const FitRunner &) = delete;
    FitRunner &operator=(const FitRunner &) = delete;

    // Waits up to timeoutMs (-1: as long as it takes); true when the fit has ended.
    bool wait(int timeoutMs = -1);
    bool isFinished() const;
    // Thread-safe: asks the fit to stop soon.
    void cancel();
    // Finishes when the fit has ended (for a QFutureWatcher).
    QFuture<void> future() const { return future_; }

    // After the fit has ended: how, what an exception thrown by it said, and its result
    // (to be used only when it completed).
    End end();
    QString failure();
    FitResult result();

private:
    void join();

    std::unique_ptr<cAbstractRegressCalculation> fit_;
    QSemaphore done_;
    std::exception_ptr thrown_;
    QFuture<void> future_;
    bool joined_ = false;
};

#endif
