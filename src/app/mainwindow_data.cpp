#include "app/mainwindow.h"

#include <QCursor>
#include <QMenu>
#include <QStandardItemModel>

#include "app/pointcommands.h"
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
    updateGraph();
}

void MainWindow::on_actionDelete_Selection_triggered()
{
    QList<int> rows;
    for (const QModelIndex &index : ui->twData->selectionModel()->selectedRows(0))
        rows.append(index.row());
    if (!rows.isEmpty())
        pushChange(new RemovePointsCommand({dataModel, journal}, rows, tr("Delete Selection")));
    updateGraph();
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
