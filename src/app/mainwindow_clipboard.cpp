#include "app/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QItemSelectionModel>
#include "app/pointcommands.h"
#include <QStatusBar>

#include <set>

#include "data/counttext.h"
#include "data/pointfile.h"
#include "ui_mainwindow.h"

void MainWindow::setupDataCopy()
{
    // Keys that act while the table has the focus. In a cell's editor, which has the
    // focus then, they stay the editor's (Delete takes out a character, not rows).
    const auto addKey = [this](const char *name, const QString &text, const QKeySequence &key) {
        auto *action = new QAction(text, ui->twData);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetShortcut);
        ui->twData->addAction(action);
        return action;
    };
    // Ctrl+C: the table's own copy would take one cell in its display form.
    connect(addKey("actionCopyData", tr("Copy"), QKeySequence::Copy), &QAction::triggered, this,
            &MainWindow::copyDataRows);
    // Ctrl+V appends the lines Ctrl+C copies (or a spreadsheet's) as Open Data reads a file.
    connect(addKey("actionPasteData", tr("Paste Points"), QKeySequence::Paste), &QAction::triggered, this,
            &MainWindow::pastePoints);
    connect(addKey("actionDeleteKey", tr("Delete Selection"), QKeySequence::Delete), &QAction::triggered,
            ui->actionDelete_Selection, &QAction::trigger);
}

void MainWindow::pastePoints()
{
    QByteArray text = QApplication::clipboard()->text().toUtf8();
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    cSkippedLines skipped;
    const QVector<cPoint> points = readPoints(buffer, nullptr, &skipped);
    if (!points.isEmpty()) {
        addPoints(points, tr("Paste Points"));
        statusBar()->showMessage(tr("Pasted %1").arg(pointCount(points.size()))
                                 + (skipped.headerSkipped ? tr(" (header line skipped)") : QString()));
    }
    if (skipped.count > 0 || skipped.extraFields > 0)
        showSkippedLines(tr("Paste"), skipped);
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
