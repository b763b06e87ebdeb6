#include "app/mainwindow.h"

#include <QCursor>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QStatusBar>

#include <algorithm>
#include <cmath>

#include "app/pointcommands.h"
#include "data/counttext.h"
#include "data/numbertext.h"
#include "table/pointtable.h"
#include "ui_mainwindow.h"

void MainWindow::addPoint(double x, double y, double delta)
{
    addPoints({{x, y, delta}}, tr("Add Point"));
}

void MainWindow::on_actionClear_triggered()
{
    QList<int> rows;
    for (int row = 0; row < dataModel->rowCount(); ++row)
        rows.append(row);
    if (!rows.isEmpty())
        pushChange(new RemovePointsCommand({dataModel, journal}, rows, tr("Clear Data")));
    tableFile.clear(); // what comes next is no longer that file's table
}

void MainWindow::on_actionDelete_Selection_triggered()
{
    QList<int> rows;
    for (const QModelIndex &index : ui->twData->selectionModel()->selectedRows(0))
        rows.append(index.row());
    if (!rows.isEmpty())
        pushChange(new RemovePointsCommand({dataModel, journal}, rows, tr("Delete Selection")));
}

void MainWindow::on_actionScaleX_triggered()
{
    // A file written in another unit than the Hz every point is measured in.
    static const struct
    {
        const char *unit;
        double factor;
    } units[] = {{"kHz", 1e3}, {"MHz", 1e6}, {"GHz", 1e9}};
    QInputDialog dialog(this);
    dialog.setWindowTitle(tr("Scale X"));
    dialog.setLabelText(tr("The X values are in:"));
    QStringList names;
    for (const auto &unit : units)
        names << QLatin1String(unit.unit);
    dialog.setComboBoxItems(names);
    dialog.setComboBoxEditable(false);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const int chosen = names.indexOf(dialog.textValue());
    if (chosen < 0)
        return;
    const double factor = units[chosen].factor;

    QList<int> rows;
    for (const QModelIndex &index : ui->twData->selectionModel()->selectedRows(0))
        rows.append(index.row());
    if (rows.isEmpty())
        for (int row = 0; row < dataModel->rowCount(); ++row)
            rows.append(row);
    std::sort(rows.begin(), rows.end());
    // No X may leave the doubles: the whole step is refused rather than half done.
    for (const int row : qAsConst(rows)) {
        const double x = dataModel->index(row, ColumnX).data(Qt::DisplayRole).toDouble();
        if (!std::isfinite(x * factor)) {
            QMessageBox::warning(this, tr("Scale X"),
                                 tr("The X of row %1 (%2) is too large to be in %3: no X was changed.")
                                     .arg(row + 1)
                                     .arg(numberText(x), names.at(chosen)));
            return;
        }
    }
    if (rows.isEmpty())
        return;
    pushChange(new ScaleXCommand({dataModel, journal}, rows, factor, tr("Scale X")));
    statusBar()->showMessage(tr("Scaled the X of %1 from %2 to Hz").arg(pointCount(rows.size()), names.at(chosen)));
}

void MainWindow::on_twData_customContextMenuRequested(QPoint)
{
    QMenu menu;
    menu.addAction(ui->actionAddPoint);
    menu.addAction(ui->actionDelete_Selection);
    menu.addAction(ui->actionClear);
    menu.addSeparator();
    menu.addAction(actionUndo);
    menu.addAction(actionRedo);
    menu.exec(QCursor::pos());
}
