#include "app/mainwindow.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSaveFile>
#include "app/pointcommands.h"
#include <QStatusBar>

#include "app/addpointdialog.h"
#include "data/counttext.h"
#include "data/pointfile.h"
#include "table/pointtable.h"
#include "ui_mainwindow.h"

void MainWindow::on_actionAddPoint_triggered()
{
    AddPointDialog dialog(this);
    connect(&dialog, &AddPointDialog::commaTyped, this, &MainWindow::showCommaHint);
    if (dialog.exec() == QDialog::Accepted)
        addPoint(dialog.getX(), dialog.getY(), dialog.getDelta());
}

void MainWindow::on_actionSave_triggered()
{
    saveData();
}

void MainWindow::on_actionSaveAs_triggered()
{
    saveDataAs();
}

bool MainWindow::saveData()
{
    // The table's own file takes it as it stands; a table without one asks.
    return tableFile.isEmpty() ? saveDataAs() : writeData(tableFile);
}

bool MainWindow::saveDataAs()
{
    // A dialog object rather than the static call: its default suffix makes
    // "band" into "band.txt" before the overwrite question, so the question is
    // asked of the file that will really be written. It offers the file last
    // opened or saved.
    const QString offered =
        windowFilePath().isEmpty() ? dialogPath(Folder::Save, QStringLiteral("out.txt")) : windowFilePath();
    QFileDialog dialog(this, tr("Save File..."), offered, tr("Data (*.txt)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    const QString fileName = dialog.selectedFiles().constFirst();
    if (fileName.isEmpty())
        return false;
    rememberFolder(Folder::Save, fileName);
    return writeData(fileName);
}

bool MainWindow::writeData(const QString &fileName)
{
    // The points go to a temporary file that replaces the old one only once
    // all of them are on disk, so a failed save never costs the old file.
    QSaveFile file(fileName);
    if (file.open(QIODevice::WriteOnly | QIODevice::Text) && writePoints(file, tablePoints(dataModel))
        && file.commit()) {
        pointsSaved();
        tableFile = fileName;
        setWindowFilePath(fileName);
        ui->statusBar->showMessage(tr("Saved %1 to %2").arg(pointCount(dataModel->rowCount()),
                                                            QFileInfo(fileName).fileName()));
        return true;
    }
    QMessageBox::warning(this, tr("Save Data"),
                         tr("Could not save the points to\n%1\n\n%2")
                             .arg(QDir::toNativeSeparators(fileName), file.errorString()));
    return false;
}

// A line that is not a point is never made into one; the user learns that some
// were left out, and that fields past the third were not read.
void MainWindow::showSkippedLines(const QString &title, const cSkippedLines &skipped)
{
    QStringList parts;
    if (skipped.count > 0) {
        parts << (skipped.count == 1
                      ? tr("1 line is not a point and was skipped:")
                      : tr("%1 lines are not points and were skipped. The first:").arg(skipped.count));
        parts << firstSkippedLine(skipped);
    }
    if (skipped.extraFields > 0)
        parts << extraFieldsNote(skipped.extraFields);
    QMessageBox box(QMessageBox::Warning, title, parts.join(QStringLiteral("\n\n")),
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText); // a line from a file is never markup
    box.exec();
}

void MainWindow::on_actionOpen_triggered()
{
    const QString fileName = QFileDialog::getOpenFileName(this, tr("Open File..."),
                                                          dialogPath(Folder::Open),
                                                          tr("Point files (*.txt *.tsv *.csv *.dat);;All files (*)"));
    rememberFolder(Folder::Open, fileName);
    if (!fileName.isEmpty())
        openFile(fileName);
}

void MainWindow::openFile(const QString &fileName)
{
    cSkippedLines skipped;
    if (openPointFile(fileName, &skipped)) {
        // The table is no longer what any one file holds: Save asks, offering this file.
        tableFile.clear();
        setWindowFilePath(fileName);
    }
    if (skipped.count > 0 || skipped.extraFields > 0)
        showSkippedLines(tr("Open Data"), skipped);
}

