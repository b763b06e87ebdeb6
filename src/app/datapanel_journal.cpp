// Undo and redo of every change to the table, and the journal that keeps the table
// through a crash.
#include "app/datapanel.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QUndoStack>

#include "app/pointcommands.h"
#include "app/statusline.h"
#include "data/pointjournal.h"
#include "table/pointtable.h"
#include "measure/bench.h"
#include "ui_mainwindow.h"

void DataPanel::initUndo()
{
    stack = new QUndoStack(this);
    journal = new PointJournal(PointJournal::defaultFolder());
    if (!journal->isOpen())
        status->show(tr("The table is not journalled: %1").arg(journal->errorString()));
    pointModel->setUndoStack(stack, journal);

    actionUndo = new QAction(tr("Undo"), window); // the window's, as its menu is
    actionUndo->setObjectName(QStringLiteral("actionUndo"));
    actionUndo->setShortcut(QKeySequence::Undo);
    actionRedo = new QAction(tr("Redo"), window);
    actionRedo->setObjectName(QStringLiteral("actionRedo"));
    actionRedo->setShortcut(QKeySequence::Redo);
    connect(actionUndo, &QAction::triggered, stack, &QUndoStack::undo);
    connect(actionRedo, &QAction::triggered, stack, &QUndoStack::redo);
    // Every change of the table is a step on the stack, whatever command made it (a
    // cell edited in place too): the plot and the fit follow each at once.
    connect(stack, &QUndoStack::indexChanged, this, [this](int index) {
        const bool tableChanged = !onlyNoteSteps(shownStep, index);
        shownStep = index;
        if (tableChanged)
            emit pointsChanged();
    });
    // Each step reaches the disk before the next event: a measured point is kept at once.
    connect(stack, &QUndoStack::indexChanged, this, [this] {
        journal->sync();
        checkJournal();
    });
    connect(stack, &QUndoStack::cleanChanged, this, [this](bool clean) {
        emit cleanChanged(clean);
        if (clean) { // undone or redone back to what was saved
            journal->markSaved();
            journal->sync();
        }
    });
    connect(stack, &QUndoStack::indexChanged, this, &DataPanel::updateUndoActions);
    connect(bench, &Bench::busyChanged, this, &DataPanel::updateUndoActions);
    updateUndoActions();
}

bool DataPanel::isClean() const
{
    return stack->isClean();
}

void DataPanel::updateUndoActions()
{
    // A step undone under a run, a sweep or a capture would move the rows its points go after.
    const bool busy = bench->runInProgress() || bench->sweepInProgress() || bench->isCapturing();
    actionUndo->setEnabled(!busy && stack->canUndo());
    actionRedo->setEnabled(!busy && stack->canRedo());
    // Points measured meanwhile are in Hz already: Scale X waits as well.
    ui->actionScaleX->setEnabled(!busy);
    actionUndo->setText(stack->canUndo() ? tr("Undo %1").arg(stack->undoText()) : tr("Undo"));
    actionRedo->setText(stack->canRedo() ? tr("Redo %1").arg(stack->redoText()) : tr("Redo"));
}

void DataPanel::push(QUndoCommand *command)
{
    stack->push(command); // runs the command's redo(): the change itself
}

void DataPanel::addPoints(const QVector<cPoint> &points, const QString &text, const RowOrigins &origins)
{
    if (state == State::Opening) { // after the file's rows, once they are all in
        heldBack.append({points, text, origins});
        return;
    }
    if (!points.isEmpty())
        push(new InsertPointsCommand({pointModel, journal}, pointModel->rowCount(), points, text, false, origins));
}

void DataPanel::pointsSaved()
{
    journal->snapshot(pointsOf(pointModel, 0, pointModel->rowCount()), pointModel->origins(), true);
    stack->setClean();
    checkJournal();
}

void DataPanel::checkJournal()
{
    if (!journal || !journal->isOpen())
        return; // not journalled from the start, which the status bar said
    if (journal->needsSnapshot()) {
        // The whole table again, but not at every point of a run on a disk still full.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (now >= journalRetryAt) {
            journalRetryAt = now + 2000;
            journal->snapshot(pointsOf(pointModel, 0, pointModel->rowCount()), pointModel->origins(), stack->isClean());
        }
    }
    if (!journal->needsSnapshot()) {
        if (journalWarning) {
            journalWarning->deleteLater();
            journalWarning = nullptr;
        }
        return;
    }
    if (journalWarning)
        return; // said once for each time writing stops
    auto *label = new QLabel(tr("Recovery journal not written"), window);
    label->setObjectName(QStringLiteral("lbJournalWarning"));
    label->setStyleSheet(QStringLiteral("color: #b00020; font-weight: bold;"));
    label->setToolTip(journal->errorString());
    ui->statusBar->addPermanentWidget(label);
    journalWarning = label;
    // Not exec(): a run may be adding points, each of which comes back here.
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Kestrame"),
                                tr("The recovery journal cannot be written: %1. Save the table now.")
                                    .arg(journal->failureReason()),
                                QMessageBox::Ok, window);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void DataPanel::discardJournal()
{
    journal->discard();
}

void DataPanel::finish(bool keep)
{
    if (!stack)
        return;
    // A table left unsaved by a signal or a destroyed window stays for the next start.
    if (!keep && (stack->isClean() || pointModel->rowCount() == 0))
        journal->discard();
    // Nothing may reach the journal once it is gone: the stack says its last as it goes.
    pointModel->setUndoStack(nullptr, nullptr);
    disconnect(stack, nullptr, this, nullptr); // a stack cleared as it goes changes no table
    delete stack;
    stack = nullptr;
    delete journal;
    journal = nullptr;
}

// A journal with a damaged line is kept beside, never deleted: the line may hold a
// change the user wants to see. recovered: the points taken from before it, or -1.
void DataPanel::reportDamagedJournal(LeftJournal &left, qint64 line, int recovered)
{
    const QString aside = left.putAside();
    const QString kept = QDir::toNativeSeparators(aside.isEmpty() ? left.fileName() : aside);
    const QString text = recovered >= 0
                             ? tr("Recovered %1 points; line %2 of the journal was damaged and is kept in %3")
                                   .arg(recovered)
                                   .arg(line)
                                   .arg(kept)
                             : tr("Line %1 of a recovery journal was damaged; the journal is kept in %2")
                                   .arg(line)
                                   .arg(kept);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Kestrame"), text, QMessageBox::Ok, window);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void DataPanel::offerRecovery()
{
    for (LeftJournal &left : LeftJournal::find(PointJournal::defaultFolder())) {
        const JournalContents contents = left.read();
        if (!contents.readable) {
            const QString aside = left.putAside();
            QMessageBox box(QMessageBox::Warning, QStringLiteral("Kestrame"),
                            tr("A recovery journal could not be read (%1).").arg(contents.error), QMessageBox::Ok,
                            window);
            box.setInformativeText(aside.isEmpty()
                                       ? tr("It is left as it was: %1").arg(QDir::toNativeSeparators(left.fileName()))
                                       : tr("It is kept as %1").arg(QDir::toNativeSeparators(aside)));
            box.setTextFormat(Qt::PlainText);
            box.exec();
            continue;
        }
        if (contents.damagedLine > 0 && contents.points.isEmpty()) {
            reportDamagedJournal(left, contents.damagedLine, -1);
            continue;
        }
        if (contents.damagedLine == 0 && (!contents.unsaved || contents.points.isEmpty())) {
            left.remove();
            continue;
        }
        const int n = contents.points.size();
        QMessageBox box(QMessageBox::Question, QStringLiteral("Kestrame"),
                        tr("Kestrame did not close normally. Recover the table of %1 from %2?")
                            .arg(n == 1 ? tr("1 point") : tr("%1 points").arg(n),
                                 QLocale().toString(contents.lastChange, QLocale::ShortFormat)),
                        QMessageBox::NoButton, window);
        QPushButton *recover = box.addButton(tr("Recover"), QMessageBox::AcceptRole);
        box.addButton(QMessageBox::Discard);
        box.setDefaultButton(recover);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        const bool recovered = box.clickedButton() == recover;
        if (recovered)
            addPoints(contents.points, tr("Recover Table"), contents.origins);
        if (contents.damagedLine > 0)
            reportDamagedJournal(left, contents.damagedLine, recovered ? n : -1);
        else
            left.remove();
    }
}
