#include "fit/fitrunner.h"

#include "fit/regresscalculation.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QSemaphore>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

bool runRegressCalculation(cAbstractRegressCalculation *calc, QWidget *dialogParent,
                           const cFitRunOptions &options)
{
    if (options.dialogShown)
        *options.dialogShown = false;

    // Released by the task as its last step; this function returns only after the
    // task has finished.
    QSemaphore done;
    QFuture<void> future = QtConcurrent::run([calc, &done]() {
        calc->calculate();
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
    return !calc->wasCancelled();
}
