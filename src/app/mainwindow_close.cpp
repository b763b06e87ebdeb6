// Closing the window: a run or sweep in progress is stopped only once the user agrees
// (it goes on while the question is open), the instruments left safe, then the
// question about unsaved points. A signal or the session's end takes the same road
// without a question, and keeps the journal.
#include "app/mainwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>
#include "app/pointcommands.h"
#include <QUndoStack>

#include "data/pointjournal.h"
#include "measure/bench.h"
#include "ui_mainwindow.h"

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (askingClose) { // a second close while the question is open
        event->ignore();
        return;
    }
    if (!keepJournal && measuring() && !askToStop()) {
        event->ignore();
        return;
    }
    // Nothing can be added after the question, and nothing is left half done on the
    // bench: the tone off, the analyser sweeping on its own.
    stopForClose();
    if (!keepJournal && dataModel->rowCount() > 0 && !undoStack->isClean() && !askAboutUnsaved()) {
        event->ignore();
        return;
    }
    saveSettings();
    QMainWindow::closeEvent(event);
}

bool MainWindow::measuring() const
{
    return bench->isMeasuring();
}

bool MainWindow::askToStop()
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Kestrame"),
                    bench->isSweeping() ? tr("A sweep is running: stop it and close?")
                                       : tr("A run is in progress: stop it and close?"),
                    QMessageBox::NoButton, this);
    QPushButton *stop = box.addButton(tr("Stop and Close"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    askingClose = true;
    box.exec();
    askingClose = false;
    // A signal that came meanwhile closes without asking.
    return keepJournal || box.clickedButton() == stop;
}

bool MainWindow::stopForClose()
{
    const bool busy = measuring();
    bench->shutdown();
    return busy;
}

bool MainWindow::askAboutUnsaved()
{
    const int n = dataModel->rowCount();
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Kestrame"),
                    n == 1 ? tr("The table has 1 point that is not saved.")
                           : tr("The table has %1 points that are not saved.").arg(n),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    askingClose = true;
    const int answer = box.exec();
    askingClose = false;
    if (keepJournal) // a signal came while the question was open
        return true;
    switch (answer) {
    case QMessageBox::Save:
        return saveData();
    case QMessageBox::Discard:
        journal->discard(); // the user let the points go
        return true;
    default:
        return false;
    }
}

void MainWindow::closeWithoutQuestion()
{
    keepJournal = true;
    stopForClose();
    // A dialog open now (the question, a file dialog) is left without its answer.
    if (QWidget *modal = QApplication::activeModalWidget())
        modal->close();
    close();
}
