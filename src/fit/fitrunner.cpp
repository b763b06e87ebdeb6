#include "fit/fitrunner.h"

#include "fit/regresscalculation.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QSemaphore>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace {

QString failureText(const std::exception_ptr &thrown)
{
    try {
        std::rethrow_exception(thrown);
    } catch (const std::exception &e) {
        if (*e.what())
            return QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    return QObject::tr("unknown error");
}

} // namespace

bool runRegressCalculation(cAbstractRegressCalculation *calc, QWidget *dialogParent,
                           const cFitRunOptions &options)
{
    if (options.dialogShown)
        *options.dialogShown = false;
    if (options.failure)
        *options.failure = QString();

    // Released by the task as its last step, also when the fit throws; this function
    // returns only after the task has finished.
    QSemaphore done;
    std::exception_ptr thrown;
    QFuture<void> future = QtConcurrent::run([calc, &done, &thrown]() {
        try {
            calc->calculate();
        } catch (...) {
            // Only kept here: making a message could throw again, off the GUI thread.
            thrown = std::current_exception();
        }
        done.release();
    });

    if (!done.tryAcquire(1, options.dialogDelayMs)) {
        QProgressDialog dialog(dialogParent);
        dialog.setWindowTitle(QObject::tr("Calculate"));
        dialog.setLabelText(QObject::tr("Fitting the band model..."));
        dialog.setCancelButtonText(QObject::tr("Cancel"));
        dialog.setRange(0, 0); // busy indicator: the length of a fit is not known
        dialog.setMinimumDuration(0);
        dialog.setAutoClose(false);
        dialog.setAutoReset(false);
        dialog.setWindowModality(Qt::ApplicationModal);

        QEventLoop loop;
        QFutureWatcher<void> watcher;
        QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
        // The Cancel button and closing the dialog emit canceled(); Escape only rejects
        // it, and cancel() called directly hides it silently. Whichever way the dialog
        // goes, the fit is stopped, so that the window never waits without it.
        const auto stop = [calc]() { calc->requestCancel(); };
        QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, stop);
        QObject::connect(&dialog, &QDialog::rejected, &dialog, stop);
        QTimer watchDialog;
        watchDialog.setInterval(50);
        QObject::connect(&watchDialog, &QTimer::timeout, &dialog, [&dialog, stop]() {
            if (dialog.wasCanceled() || !dialog.isVisible())
                stop();
        });
        watcher.setFuture(future);
        dialog.show();
        watchDialog.start();
        if (options.dialogShown)
            *options.dialogShown = true;
        if (!future.isFinished())
            loop.exec();
        done.acquire();
        dialog.hide();
    }
    // The task has released the semaphore; wait until it has returned as well, so
    // that nothing of it (nor of the semaphore) is in use after this function.
    future.waitForFinished();
    if (thrown) {
        if (options.failure)
            *options.failure = failureText(thrown);
        return false;
    }
    return !calc->wasCancelled();
}
