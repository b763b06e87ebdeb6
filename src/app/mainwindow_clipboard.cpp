#include "app/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QStandardItemModel>

#include <set>

#include "data/pointfile.h"
#include "ui_mainwindow.h"

void MainWindow::setupDataCopy()
{
    // Ctrl+C while the table has the focus; the table's own copy would take one cell
    // in its display form.
    auto *copy = new QAction(tr("Copy"), ui->twData);
    copy->setObjectName(QStringLiteral("actionCopyData"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, &MainWindow::copyDataRows);
    ui->twData->addAction(copy);
}

// Every row that holds a selected cell, in table order, as the lines Save Data
// writes: full precision, TAB-separated, so they paste into a point file or a
// spreadsheet unchanged.
void MainWindow::copyDataRows()
{
    std::set<int> rows;
    for (const QModelIndex &index : ui->twData->selectionModel()->selectedIndexes())
        rows.insert(index.row());
    if (rows.empty())
        return;
    QByteArray text;
    for (const int row : rows)
        text += pointLine(dataModel->index(row, 0).data(Qt::DisplayRole).toDouble(),
                          dataModel->index(row, 1).data(Qt::DisplayRole).toDouble(),
                          dataModel->index(row, 2).data(Qt::DisplayRole).toDouble());
    QApplication::clipboard()->setText(QString::fromLatin1(text));
}
