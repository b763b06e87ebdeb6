// Open Data: the file read on a worker thread, its rows put into the table in batches
// under a progress dialog, so that the window answers and Cancel leaves the table as it was.
#include "app/mainwindow.h"

#include <QDir>
#include <QFileInfo>
#include <QEventLoop>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStandardItemModel>
#include <QStatusBar>

#include "app/pointcommands.h"
#include "data/counttext.h"
#include "data/pointfileloader.h"
#include "data/pointjournal.h"
#include "data/pointtable.h"

bool MainWindow::openPointFile(const QString &fileName, cSkippedLines *skipped)
{
    const QString shownName = QDir::toNativeSeparators(fileName);
    // Refused before the table changes: running out of memory half-way would end the program.
    const qint64 estimate = estimatedPointCount(fileName);
    const qint64 fit = pointsThatFit();
    if (estimate > fit) {
        QMessageBox::warning(this, tr("Open Data"),
                             tr("%1 holds about %2 points; at most %3 fit in this machine's memory")
                                 .arg(shownName)
                                 .arg(estimate)
                                 .arg(fit));
        return false;
    }

    PointFileLoader loader;
    QProgressDialog progress(tr("Opening %1\u2026").arg(shownName), tr("Cancel"), 0, 1000, this);
    progress.setWindowTitle(tr("Open Data"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    progress.setValue(0);

    const int first = dataModel->rowCount();
    QVector<cPoint> points;
    bool ok = false, cancelled = false;
    QString error;
    QEventLoop loop;
    connect(&loader, &PointFileLoader::batchReady, this, [&](const QVector<cPoint> &batch) {
        // Right after the rows before: a point measured meanwhile waits for the end.
        insertPoints(dataModel, first + points.size(), batch);
        points += batch;
    });
    connect(&loader, &PointFileLoader::progress, &progress, [&](qint64 read, qint64 total) {
        if (total > 0)
            progress.setValue(int(1000.0 * double(read) / double(total)));
    });
    connect(&progress, &QProgressDialog::canceled, &loader, &PointFileLoader::cancel);
    connect(&loader, &PointFileLoader::finished, &loop,
            [&](bool readOk, bool readCancelled, const QString &readError, const cSkippedLines &readSkipped) {
                ok = readOk;
                cancelled = readCancelled;
                error = readError;
                *skipped = readSkipped;
                loop.quit();
            });
    openingFile = true;
    loader.start(fileName);
    loop.exec();
    progress.close();
    openingFile = false;

    if (ok) {
        // The whole file as one step and one journal line.
        if (!points.isEmpty()) {
            journal->inserted(first, points);
            pushChange(new InsertPointsCommand({dataModel, journal}, first, points, tr("Open Data"), true));
        }
        statusBar()->showMessage(
            tr("Opened %1 from %2").arg(pointCount(points.size()), QFileInfo(fileName).fileName())
            + (skipped->headerSkipped ? tr(" (header line skipped)") : QString()));
    } else {
        // A file read in part, or cancelled, adds nothing.
        dataModel->removeRows(first, points.size());
        *skipped = cSkippedLines();
        if (!cancelled)
            QMessageBox::warning(this, tr("Open Data"),
                                 tr("Could not read the points from\n%1\n\n%2").arg(shownName, error));
    }
    const auto held = std::move(heldBack);
    heldBack.clear();
    for (const auto &change : held)
        addPoints(change.first, change.second);
    return ok;
}
