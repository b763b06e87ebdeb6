// Closing the window: a run or sweep in progress is stopped only once the user agrees
// (it goes on while the question is open), the instruments left safe, then the
// question about unsaved points. A signal or the session's end takes the same road
// without a question, and keeps the journal.
#include "app/mainwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>

#include "app/datapanel.h"
#include "app/settingstable.h"
#include "measure/bench.h"

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (closing == Closing::Asking) { // a second close while the question is open
        event->ignore();
        return;
    }
    if (closing != Closing::Ending && bench->isMeasuring() && !askToStop()) {
        event->ignore();
        return;
    }
    // Nothing can be added after the question, and nothing is left half done on the
    // bench: the tone off, the analyser sweeping on its own.
    bench->shutdown();
    if (closing != Closing::Ending && data->pointCount() > 0 && !data->isClean() && !askAboutUnsaved()) {
        event->ignore();
        return;
    }
    settings->saveAll();
    QMainWindow::closeEvent(event);
}

bool MainWindow::askToStop()
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Kestrame"),
                    bench->sweepInProgress() ? tr("A sweep is running: stop it and close?")
                    : bench->isCapturing()   ? tr("A trace capture is running: stop it and close?")
                                             : tr("A run is in progress: stop it and close?"),
                    QMessageBox::NoButton, this);
    QPushButton *stop = box.addButton(tr("Stop and Close"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    closing = Closing::Asking;
    box.exec();
    // A signal that came meanwhile closes without asking.
    if (closing == Closing::Ending)
        return true;
    closing = Closing::No;
    return box.clickedButton() == stop;
}

bool MainWindow::askAboutUnsaved()
{
    const int n = data->pointCount();
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Kestrame"),
                    n == 1 ? tr("The table has 1 point that is not saved.")
                           : tr("The table has %1 points that are not saved.").arg(n),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    closing = Closing::Asking;
    const int answer = box.exec();
    if (closing == Closing::Ending) // a signal came while the question was open
        return true;
    closing = Closing::No;
    switch (answer) {
    case QMessageBox::Save:
        return data->save();
    case QMessageBox::Discard:
        data->discardJournal(); // the user let the points go
        return true;
    default:
        return false;
    }
}

void MainWindow::closeWithoutQuestion()
{
    closing = Closing::Ending;
    bench->shutdown();
    // A dialog open now (the question, a file dialog) is left without its answer.
    if (QWidget *modal = QApplication::activeModalWidget())
        modal->close();
    close();
}
