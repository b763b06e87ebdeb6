#include "app/mainwindow.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStatusBar>

#include "plot/plotexport.h"
#include "ui_mainwindow.h"

namespace {

// "PNG image (*.png)" -> "png"
QString filterSuffix(const QString &filter)
{
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("\\*\\.(\\w+)")).match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

void MainWindow::on_actionExportPlot_triggered()
{
    QString filter;
    QString fileName = QFileDialog::getSaveFileName(
        this, tr("Export Plot..."), dialogPath(Folder::Export, QStringLiteral("plot.png")),
        tr("PNG image (*.png);;PDF document (*.pdf);;Svg image (*.svg)"), &filter);
    if (fileName.isEmpty())
        return;
    // A name typed without its type gets the one the chosen filter names.
    const QString suffix = filterSuffix(filter);
    if (QFileInfo(fileName).suffix().isEmpty() && !suffix.isEmpty())
        fileName += QLatin1Char('.') + suffix;
    rememberFolder(Folder::Export, fileName);
    QString error;
    if (!exportPlot(ui->wPlot, fileName, ui->wPlot->size(), &error, plotTitle())) {
        QMessageBox::warning(this, tr("Export Plot"),
                             tr("Could not export the plot to %1:\n%2")
                                 .arg(QDir::toNativeSeparators(fileName), error));
        return;
    }
    ui->statusBar->showMessage(tr("Plot exported to %1").arg(QDir::toNativeSeparators(fileName)));
}
