#include "app/fitprogress.h"

#include "fit/fitrunner.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QTimer>

void waitWithProgress(FitRunner &runner, QWidget *dialogParent, const FitProgressOptions &options)
{
    if (options.dialogShown)
        *options.dialogShown = false;
    if (runner.wait(options.dialogDelayMs))
        return;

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
    // The Cancel button and closing the dialog emit canceled(); Escape only rejects it,
    // and cancel() called directly hides it silently. Whichever way the dialog goes,
    // the fit is stopped, so that the window never waits without it.
    const auto stop = [&runner]() { runner.cancel(); };
    QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, stop);
    QObject::connect(&dialog, &QDialog::rejected, &dialog, stop);
    QTimer watchDialog;
    watchDialog.setInterval(50);
    QObject::connect(&watchDialog, &QTimer::timeout, &dialog, [&dialog, stop]() {
        if (dialog.wasCanceled() || !dialog.isVisible())
            stop();
    });
    watcher.setFuture(runner.future());
    dialog.show();
    watchDialog.start();
    if (options.dialogShown)
        *options.dialogShown = true;
    if (!runner.future().isFinished())
        loop.exec();
    runner.wait();
    dialog.hide();
}
