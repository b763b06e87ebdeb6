// Open Data: the file read on a worker thread, its rows put into the table in batches
// under a progress dialog, so that the window answers and Cancel leaves the table as it was.
#include "app/datapanel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QEventLoop>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStatusBar>
#include <QTimer>

#include "app/pointcommands.h"
#include "data/counttext.h"
#include "data/pointfileloader.h"
#include "data/pointjournal.h"
#include "table/pointtable.h"
#include "app/statusline.h"

bool DataPanel::openPointFile(const QString &fileName, cSkippedLines *skipped)
{
    const QString shownName = QDir::toNativeSeparators(fileName);
    // Refused before the table changes: running out of memory half-way would end the
    // program. The estimate may be low; the reader stops at the same limit.
    qint64 fit = 0;
    const QString refusal = pointsThatCannotFit(fileName, shownName, &fit);
    if (!refusal.isEmpty()) {
        QMessageBox::warning(window, tr("Open Data"), refusal);
        return false;
    }

    PointFileLoader loader;
    QProgressDialog progress(tr("Opening %1\u2026").arg(shownName), tr("Cancel"), 0, 1000, window);
    progress.setWindowTitle(tr("Open Data"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(openDialogMs);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    progress.setValue(0);

    const int first = pointModel->rowCount();
    QVector<cPoint> points;
    // Room for the points the file is expected to hold: a million of them appended batch
    // by batch would otherwise be moved again at every growth.
    points.reserve(int(qBound<qint64>(0, estimatedPointCount(fileName), qMin<qint64>(fit, 1 << 24))));
    bool ok = false, cancelled = false, finished = false;
    QString error;
    QEventLoop loop;
    // The reader may be faster than the table: its batches wait here and go in for
    // at most sliceMs at a turn of the event loop, so that the window answers at least
    // that often (a batch of 2,048 rows takes well under a millisecond; repainting
    // between every two of them would cost more than the rows). A test sets a shorter
    // slice: at 0, each batch is a turn of its own.
    const qint64 sliceMs = openSliceMs;
    QList<QVector<cPoint>> waiting;
    QTimer feed;
    feed.setInterval(0);
    connect(&feed, &QTimer::timeout, this, [&] {
        QElapsedTimer slice;
        slice.start();
        // One batch at every turn, and more while the slice lasts.
        for (bool firstOfTurn = true; !waiting.isEmpty() && (firstOfTurn || slice.elapsed() < sliceMs);
             firstOfTurn = false) {
            const QVector<cPoint> batch = waiting.takeFirst();
            // Right after the rows before: a point measured meanwhile waits for the end.
            // The journal takes each batch as it comes: a million rows written at the
            // end would hold the window up for a second.
            insertPoints(pointModel, first + points.size(), batch);
            journal->inserted(first + points.size(), batch);
            points += batch;
        }
        if (waiting.isEmpty()) {
            feed.stop();
            if (finished)
                loop.quit();
        }
    });
    connect(&loader, &PointFileLoader::batchReady, this, [&](const QVector<cPoint> &batch) {
        waiting.append(batch);
        feed.start();
    });
    connect(&loader, &PointFileLoader::progress, &progress, [&](qint64 read, qint64 total) {
        if (total > 0)
            progress.setValue(int(1000.0 * double(read) / double(total)));
    });
    connect(&progress, &QProgressDialog::canceled, &loader, [&] {
        loader.cancel();
        waiting.clear();
        // The reader may have come to the end already, with batches still waiting:
        // what went in of them goes again.
        ok = false;
        cancelled = true;
    });
    connect(&loader, &PointFileLoader::finished, &loop,
            [&](bool readOk, bool readCancelled, const QString &readError, const cSkippedLines &readSkipped) {
                ok = readOk;
                cancelled = readCancelled;
                error = readError;
                *skipped = readSkipped;
                finished = true;
                if (!ok)
                    waiting.clear(); // nothing of a failed read stays
                if (waiting.isEmpty())
                    loop.quit();
            });
    state = State::Opening;
    loader.start(fileName, fit);
    loop.exec();
    // Closing the dialog says "canceled" too, which no longer means the user's Cancel.
    disconnect(&progress, &QProgressDialog::canceled, nullptr, nullptr);
    progress.close();
    state = State::Ready;

    if (ok) {
        // The whole file as one step, its rows and journal lines already in.
        if (!points.isEmpty()) {
            // Each row as the file's record says it was made; without one, opened from the file.
            const RowOrigins origins = originsFrom(loader.record(), points.size(), QFileInfo(fileName).fileName());
            for (int i = 0; i < origins.size(); ++i)
                pointModel->setOrigin(first + i, origins.at(i));
            journal->originsSet(first, origins);
            emit fileOpened(); // before the step, whose redraw shows the file whole
            push(new InsertPointsCommand({pointModel, journal}, first, points, tr("Open Data"), true, origins));
            // A note comes with the file into a table that has none.
            if (tableNote.isEmpty() && loader.record())
                tableNote = loader.record()->value(RecordKey::note);
        }
        status->show(
            tr("Opened %1 from %2").arg(::pointCount(points.size()), QFileInfo(fileName).fileName())
            + (skipped->headerSkipped ? tr(" (header line skipped)") : QString()));
    } else {
        // A file read in part, or cancelled, adds nothing.
        pointModel->removeRows(first, points.size());
        if (!points.isEmpty()) {
            journal->removed(first, points.size());
            journal->sync();
            checkJournal();
        }
        *skipped = cSkippedLines();
        if (!cancelled)
            QMessageBox::warning(window, tr("Open Data"),
                                 tr("Could not read the points from\n%1\n\n%2").arg(shownName, error));
    }
    const auto held = std::move(heldBack);
    heldBack.clear();
    for (const HeldBack &change : held)
        addPoints(change.points, change.text, change.origins);
    return ok;
}
