#include "fit/fitrunner.h"

#include "fit/regresscalculation.h"

#include <QObject>
#include <QtConcurrent/QtConcurrentRun>

FitRunner::FitRunner(std::unique_ptr<cAbstractRegressCalculation> fit)
    : fit_(std::move(fit))
{
    cAbstractRegressCalculation *calc = fit_.get();
    future_ = QtConcurrent::run([this, calc]() {
        try {
            calc->calculate();
        } catch (...) {
            // Only kept here: making a message could throw again, off the caller's thread.
            thrown_ = std::current_exception();
        }
        done_.release();
    });
}

FitRunner::~FitRunner()
{
    cancel();
    join();
}

bool FitRunner::wait(int timeoutMs)
{
    if (joined_)
        return true;
    if (!done_.tryAcquire(1, timeoutMs))
        return false;
    done_.release(); // the end stays visible to the next wait()
    return true;
}

bool FitRunner::isFinished() const
{
    return joined_ || done_.available() > 0;
}

void FitRunner::cancel()
{
    fit_->requestCancel();
}

void FitRunner::join()
{
    if (joined_)
        return;
    // The task has released the semaphore; wait until it has returned as well, so that
    // nothing of it is in use afterwards.
    done_.acquire();
    future_.waitForFinished();
    joined_ = true;
}

FitRunner::End FitRunner::end()
{
    join();
    if (thrown_)
        return End::Failed;
    return fit_->wasCancelled() ? End::Cancelled : End::Completed;
}

QString FitRunner::failure()
{
    join();
    if (!thrown_)
        return QString();
    try {
        std::rethrow_exception(thrown_);
    } catch (const std::exception &e) {
        if (*e.what())
            return QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    return QObject::tr("unknown error");
}

FitResult FitRunner::result()
{
    join();
    return fit_->result();
}
