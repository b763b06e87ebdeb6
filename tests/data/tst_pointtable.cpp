#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <cstring>

#include "data/numbertext.h"
#include "data/numbervalidator.h"
#include "data/qdoubledelegate.h"
#include "probe.h"

namespace {
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}
} // namespace

class tst_PointTable : public QObject
{
    Q_OBJECT

private slots:
    void addPointKeepsDoubles();
    void deleteSelectionRemovesToggledRows();
    void deleteWithNothingSelected();
    void clearKeepsHeaders();
    void contextMenuLists();
    void numberText_data();
    void numberText();
    void editorRoundTrip_data();
    void editorRoundTrip();
    void editorCommitsTypedText_data();
    void editorCommitsTypedText();
    void validatorAgreesWithConversion_data();
    void validatorAgreesWithConversion();
};

void tst_PointTable::addPointKeepsDoubles()
{
    MainWindow w;
    QStandardItemModel *model = MainWindowProbe::model(w);
    MainWindowProbe::addPoint(w, 1.5, -3.25, 0.1);
    MainWindowProbe::addPoint(w, 70123456.0, 0.0, 0.0);
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(model->item(0, 0)->data(Qt::DisplayRole).userType(), int(QMetaType::Double));
    QCOMPARE(model->item(0, 2)->data(Qt::DisplayRole).toDouble(), 0.1);
    QCOMPARE(model->item(1, 0)->data(Qt::DisplayRole).toDouble(), 70123456.0);
    // Appending does not redraw: the plot still shows nothing.
    QCOMPARE(MainWindowProbe::ui(w)->wPlot->graph(0)->dataCount(), 0);
}

void tst_PointTable::deleteSelectionRemovesToggledRows()
{
    MainWindow w;
    QStandardItemModel *model = MainWindowProbe::model(w);
    for (int i = 0; i < 8; ++i)
        MainWindowProbe::addPoint(w, i, 10 * i, 0.5 * i);
    Ui::MainWindow *ui = MainWindowProbe::ui(w);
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
        xs << model->item(row, 0)->data(Qt::DisplayRole).toDouble();
        QCOMPARE(model->item(row, 1)->data(Qt::DisplayRole).toDouble(), 10 * xs.last());
    }
    QCOMPARE(xs, QList<double>({0, 1, 3, 4, 6, 7}));
    QCOMPARE(ui->wPlot->graph(0)->dataCount(), 6); // redrawn
}

void tst_PointTable::deleteWithNothingSelected()
{
    MainWindow w;
    MainWindowProbe::addPoint(w, 1, 2, 3);
    MainWindowProbe::addPoint(w, 4, 5, 6);
    MainWindowProbe::ui(w)->actionDelete_Selection->trigger();
    QCOMPARE(MainWindowProbe::model(w)->rowCount(), 2);
    QCOMPARE(MainWindowProbe::ui(w)->wPlot->graph(0)->dataCount(), 2); // still redrawn
}

void tst_PointTable::clearKeepsHeaders()
{
    MainWindow w;
    QStandardItemModel *model = MainWindowProbe::model(w);
    MainWindowProbe::addPoint(w, 1, 2, 3);
    MainWindowProbe::ui(w)->actionUpdateGraph->trigger();
    QCOMPARE(MainWindowProbe::ui(w)->wPlot->graph(0)->dataCount(), 1);

    MainWindowProbe::ui(w)->actionClear->trigger();
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(MainWindowProbe::ui(w)->wPlot->graph(0)->dataCount(), 0);
    MainWindowProbe::addPoint(w, 4, 5, 6);
    QCOMPARE(model->columnCount(), 3);
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QString("X"));
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QString("Y"));
    QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QString("dY"));
    QCOMPARE(model->item(0, 2)->data(Qt::DisplayRole).toDouble(), 6.0);
}

void tst_PointTable::contextMenuLists()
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
            entries << a->text();
        menu->close();
    });
    emit MainWindowProbe::ui(w)->twData->customContextMenuRequested(QPoint(3, 3));
    QCOMPARE(entries, QStringList({"Add Point", "Delete Selection", "Clear Data"}));
    QCOMPARE(MainWindowProbe::model(w)->rowCount(), 0); // closing the menu does nothing
}

void tst_PointTable::numberText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("12.5") << 12.5 << "12.5";
    QTest::newRow("-3.25") << -3.25 << "-3.25";
    QTest::newRow("0.1") << 0.1 << "0.1";
    QTest::newRow("123456") << 123456.0 << "123456";
    QTest::newRow("7e+07") << 7e7 << "7e+07";
    QTest::newRow("1.5e-05") << 1.5e-5 << "1.5e-05";
    QTest::newRow("70123456") << 70123456.0 << "70123456";
    QTest::newRow("1234567") << 1234567.0 << "1234567";
    QTest::newRow("1e300") << 1e300 << "1e+300";
    QTest::newRow("-0") << -0.0 << "-0";
    QTest::newRow("0") << 0.0 << "0";
    QTest::newRow("inf") << qInf() << "inf";
    QTest::newRow("-inf") << -qInf() << "-inf";
    QTest::newRow("nan") << qQNaN() << "nan";
    QTest::newRow("third") << 1.0 / 3 << "0.3333333333333333";
}

void tst_PointTable::numberText()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(::numberText(value), text);
    const double back = numberFromText(text);
    QVERIFY(sameBits(back, value) || (std::isnan(back) && std::isnan(value)));
}

void tst_PointTable::editorRoundTrip_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("0.1") << 0.1 << "0.1";
    QTest::newRow("70123456") << 70123456.0 << "70123456";
    QTest::newRow("1e-05") << 1e-5 << "1e-05";
    QTest::newRow("-3.25") << -3.25 << "-3.25";
    QTest::newRow("inf") << qInf() << "inf";
    QTest::newRow("12.5") << 12.5 << "12.5";
}

void tst_PointTable::editorRoundTrip()
{
    QFETCH(double, value);
    QFETCH(QString, shown);
    QStandardItemModel model;
    model.appendRow(new QStandardItem);
    model.item(0)->setData(value, Qt::DisplayRole);
    const QModelIndex index = model.index(0, 0);

    qDoubleDelegate delegate;
    QWidget parent;
    QScopedPointer<QWidget> editor(delegate.createEditor(&parent, {}, index));
    auto *line = qobject_cast<QLineEdit *>(editor.data());
    QVERIFY(line);
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(".*"));
    delegate.setEditorData(line, index);
    QCOMPARE(line->text(), shown);
    QVERIFY(line->hasAcceptableInput());

    // Committing unchanged text keeps the stored double bit for bit.
    delegate.setModelData(line, &model, index);
    QVERIFY(sameBits(model.item(0)->data(Qt::DisplayRole).toDouble(), value));
}

void tst_PointTable::editorCommitsTypedText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("stored");
    QTest::newRow("decimal") << "0.1" << 0.1;
    QTest::newRow("exponent") << "1.5e6" << 1.5e6;
    QTest::newRow("blanks") << " -42.5 " << -42.5;
    QTest::newRow("-inf") << "-INF" << -qInf();
    QTest::newRow("empty") << "" << 0.0;
}

void tst_PointTable::editorCommitsTypedText()
{
    QFETCH(QString, typed);
    QFETCH(double, stored);
    QStandardItemModel model;
    model.appendRow(new QStandardItem(QStringLiteral("7")));
    qDoubleDelegate delegate;
    QLineEdit line;
    line.setText(typed);
    delegate.setModelData(&line, &model, model.index(0, 0));
    const QVariant value = model.item(0)->data(Qt::DisplayRole);
    QCOMPARE(value.userType(), int(QMetaType::Double));
    QCOMPARE(value.toDouble(), stored);
}

void tst_PointTable::validatorAgreesWithConversion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("state");
    QTest::newRow("plain") << "12.5" << int(QValidator::Acceptable);
    QTest::newRow("exponent") << "1e6" << int(QValidator::Acceptable);
    QTest::newRow("nan") << "NaN" << int(QValidator::Acceptable);
    QTest::newRow("-inf") << "-inf" << int(QValidator::Acceptable);
    QTest::newRow("partial word") << "in" << int(QValidator::Intermediate);
    QTest::newRow("lone minus") << "-" << int(QValidator::Intermediate);
    QTest::newRow("comma") << "1,5" << int(QValidator::Invalid);
    QTest::newRow("letter") << "12x" << int(QValidator::Invalid);
    QTest::newRow("word") << "abc" << int(QValidator::Invalid);
    QTest::newRow("overflow") << "1e400" << int(QValidator::Intermediate);
}

void tst_PointTable::validatorAgreesWithConversion()
{
    QFETCH(QString, text);
    QFETCH(int, state);
    // The system locale must not matter: a German one would take the comma.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    qNumberValidator validator;
    int pos = text.size();
    QString input = text;
    const int got = int(validator.validate(input, pos));
    QLocale::setDefault(QLocale::c());
    QCOMPARE(got, state);
    if (got == int(QValidator::Acceptable)) {
        bool ok = false;
        text.trimmed().toDouble(&ok);
        QVERIFY(ok);
    }
}

QTEST_MAIN(tst_PointTable)
#include "tst_pointtable.moc"
