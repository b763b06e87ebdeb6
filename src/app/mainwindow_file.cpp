#include "app/mainwindow.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QSaveFile>
#include <QStandardItemModel>

#include "app/addpointdialog.h"
#include "data/pointfile.h"
#include "ui_mainwindow.h"

void MainWindow::on_actionAddPoint_triggered()
{
    AddPointDialog dialog(this);
    if (dialog.exec() == QDialog::Accepted) {
        addPoint(dialog.getX(), dialog.getY(), dialog.getDelta());
        updateGraph();
    }
}

void MainWindow::on_actionSave_triggered()
{
    const QString fileName = QFileDialog::getSaveFileName(this, tr("Save File..."),
                                                          dialogPath(Folder::Save, QStringLiteral("out.txt")),
                                                          tr("Data (*.txt)"));
    if (fileName.isEmpty())
        return;
    rememberFolder(Folder::Save, fileName);

    // The points go to a temporary file that replaces the old one only once
    // all of them are on disk, so a failed save never costs the old file.
    QSaveFile file(fileName);
    if (file.open(QIODevice::WriteOnly | QIODevice::Text) && writePoints(file, *dataModel)
        && file.commit())
        return;
    QMessageBox::warning(this, tr("Save Data"),
                         tr("Could not save the points to\n%1\n\n%2")
                             .arg(QDir::toNativeSeparators(fileName), file.errorString()));
}

void MainWindow::on_actionOpen_triggered()
{
    const QString fileName = QFileDialog::getOpenFileName(this, tr("Open File..."),
                                                          dialogPath(Folder::Open),
                                                          tr("Data (*.txt)"));
    rememberFolder(Folder::Open, fileName);
    if (!fileName.isEmpty()) {
        // Binary mode: the reader itself drops the CR of a CR LF line end.
        QFile file(fileName);
        bool ok = file.open(QIODevice::ReadOnly);
        QVector<cPoint> points;
        if (ok)
            points = readPoints(file, &ok);
        if (ok) {
            // Read whole before any row goes in: a file that fails half-way adds nothing.
            for (const cPoint &point : qAsConst(points))
                addPoint(point.x, point.y, point.dY);
        } else {
            QMessageBox::warning(this, tr("Open Data"),
                                 tr("Could not read the points from\n%1\n\n%2")
                                     .arg(QDir::toNativeSeparators(fileName), file.errorString()));
        }
    }
    updateGraph();
}
