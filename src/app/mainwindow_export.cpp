#include "app/mainwindow.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

#include "plot/plotexport.h"
#include "ui_mainwindow.h"

void MainWindow::on_actionExportPlot_triggered()
{
    const QString fileName = QFileDialog::getSaveFileName(
        this, tr("Export Plot..."), dialogPath(Folder::Export, QStringLiteral("plot.png")),
        tr("PNG image (*.png);;PDF document (*.pdf);;Svg image (*.svg)"));
    if (fileName.isEmpty())
        return;
    rememberFolder(Folder::Export, fileName);
    QString error;
    if (!exportPlot(ui->wPlot, fileName, ui->wPlot->size(), &error))
        QMessageBox::warning(this, tr("Export Plot"),
                             tr("Could not export the plot to %1:\n%2")
                                 .arg(QDir::toNativeSeparators(fileName), error));
}
