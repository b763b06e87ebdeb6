#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <cstring>

#include "app/mainwindow.h"
#include "support/windowui.h"

class tst_WindowTable : public QObject
{
    Q_OBJECT

private slots:
    void addPointKeepsDoubles();
    void deleteSelectionRemovesToggledRows();
    void deleteWithNothingSelected();
    void deleteKeyDeletesSelectionUnlessEditing();
    void clearKeepsHeaders();
    void contextMenuLists();
};

void tst_WindowTable::addPointKeepsDoubles()
{
    MainWindow w;
    PointTableModel *model = windowModel(w);
    addPoint(w, 1.5, -3.25, 0.1);
    addPoint(w, 70123456.0, 0.0, 0.0);
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(model->index(0, 0).data(Qt::DisplayRole).userType(), int(QMetaType::Double));
    QCOMPARE(model->index(0, 2).data(Qt::DisplayRole).toDouble(), 0.1);
    QCOMPARE(model->index(1, 0).data(Qt::DisplayRole).toDouble(), 70123456.0);
    // Every change redraws: the plot shows both.
    QCOMPARE(WindowUi(w)->wPlot->graph(0)->dataCount(), 2);
}

void tst_WindowTable::deleteSelectionRemovesToggledRows()
{
    MainWindow w;
    PointTableModel *model = windowModel(w);
    for (int i = 0; i < 8; ++i)
        addPoint(w, i, 10 * i, 0.5 * i);
    WindowUi ui(w);
    w.show();
    ui->dwData->show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // Plain clicks toggle whole rows and keep the others: row 5, then row 2.
    QTableView *view = ui->twData;
    for (int row : {5, 2}) {
        const QRect cell = view->visualRect(model->index(row, 1));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    }
    const QModelIndexList selected = view->selectionModel()->selectedRows(0);
    QCOMPARE(selected.size(), 2);
    QVERIFY(view->selectionModel()->isRowSelected(5, {}));
    QVERIFY(view->selectionModel()->isRowSelected(2, {}));

    ui->actionDelete_Selection->trigger();
    QCOMPARE(model->rowCount(), 6);
    QList<double> xs;
    for (int row = 0; row < model->rowCount(); ++row) {
        xs << model->index(row, 0).data(Qt::DisplayRole).toDouble();
        QCOMPARE(model->index(row, 1).data(Qt::DisplayRole).toDouble(), 10 * xs.last());
    }
    QCOMPARE(xs, QList<double>({0, 1, 3, 4, 6, 7}));
    QCOMPARE(ui->wPlot->graph(0)->dataCount(), 6); // redrawn
}

void tst_WindowTable::deleteWithNothingSelected()
{
    MainWindow w;
    addPoint(w, 1, 2, 3);
    addPoint(w, 4, 5, 6);
    WindowUi(w)->actionDelete_Selection->trigger();
    QCOMPARE(windowModel(w)->rowCount(), 2);
    QCOMPARE(WindowUi(w)->wPlot->graph(0)->dataCount(), 2); // still redrawn
}

void tst_WindowTable::deleteKeyDeletesSelectionUnlessEditing()
{
    MainWindow w;
    PointTableModel *model = windowModel(w);
    for (int i = 1; i <= 4; ++i)
        addPoint(w, i, 10 * i, 0.5);
    WindowUi ui(w);
    w.show();
    ui->dwData->show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTableView *view = ui->twData;
    for (int row : {3, 1})
        view->selectionModel()->select(model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Delete);
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(model->index(1, 0).data().toDouble(), 3.0);
    QCOMPARE(WindowUi(w).child<QAction>("actionUndo")->text(), QStringLiteral("Undo Delete Selection"));

    // In a cell's editor the key takes out a character, and no row.
    view->selectionModel()->select(model->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QModelIndex cell = model->index(0, 1);
    view->edit(cell);
    auto *editor = qobject_cast<QLineEdit *>(view->indexWidget(cell));
    QVERIFY(editor);
    QTRY_VERIFY(editor->hasFocus());
    editor->setText(QStringLiteral("25"));
    editor->setCursorPosition(0);
    QTest::keyClick(editor, Qt::Key_Delete);
    QCOMPARE(editor->text(), QStringLiteral("5"));
    QCOMPARE(model->rowCount(), 2);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(model->index(0, 1).data().toDouble(), 5.0);
    QCOMPARE(model->rowCount(), 2);
}

void tst_WindowTable::clearKeepsHeaders()
{
    MainWindow w;
    PointTableModel *model = windowModel(w);
    addPoint(w, 1, 2, 3);
    WindowUi(w)->actionUpdateGraph->trigger();
    QCOMPARE(WindowUi(w)->wPlot->graph(0)->dataCount(), 1);

    WindowUi(w)->actionClear->trigger();
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(WindowUi(w)->wPlot->graph(0)->dataCount(), 0);
    addPoint(w, 4, 5, 6);
    QCOMPARE(model->columnCount(), 3);
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QString("X"));
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QString("Y"));
    QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QString("dY"));
    QCOMPARE(model->index(0, 2).data(Qt::DisplayRole).toDouble(), 6.0);
}

void tst_WindowTable::contextMenuLists()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QStringList entries;
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *a : menu->actions())
            entries << (a->isSeparator() ? QStringLiteral("|") : a->text());
        menu->close();
    });
    emit WindowUi(w)->twData->customContextMenuRequested(QPoint(3, 3));
    QCOMPARE(entries, QStringList({"Add Point", "Delete Selection", "Clear Data", "|", "Undo", "Redo"}));
    QCOMPARE(windowModel(w)->rowCount(), 0); // closing the menu does nothing
}

QTEST_MAIN(tst_WindowTable)
#include "tst_window_table.moc"
