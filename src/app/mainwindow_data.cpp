#include "app/mainwindow.h"

#include <QCursor>
#include <QMenu>
#include <QStandardItemModel>

#include "data/pointtable.h"
#include "ui_mainwindow.h"

void MainWindow::addPoint(double x, double y, double delta)
{
    appendPoint(dataModel, x, y, delta);
}

void MainWindow::on_actionClear_triggered()
{
    clearPoints(dataModel);
    updateGraph();
}

void MainWindow::on_actionDelete_Selection_triggered()
{
    QList<int> rows;
    for (const QModelIndex &index : ui->twData->selectionModel()->selectedRows(0))
        rows.append(index.row());
    removePointRows(dataModel, rows);
    updateGraph();
}

void MainWindow::on_twData_customContextMenuRequested(QPoint)
{
    QMenu menu;
    menu.addAction(ui->actionAddPoint);
    menu.addAction(ui->actionDelete_Selection);
    menu.addAction(ui->actionClear);
    menu.exec(QCursor::pos());
}
