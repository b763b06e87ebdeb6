// Undo and redo of every change to the table, the window's modified mark, and the
// question about unsaved points when the window closes.
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QRegularExpression>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "app/mainwindow.h"
#include "data/pointjournal.h"
#include "measure/bench.h"
#include "support/journalfiles.h"
#include "support/modaldriver.h"
#include "support/samebits.h"
#include "support/windowui.h"

namespace {

QAction *action(QMainWindow &w, const char *name)
{
    return WindowUi(w).child<QAction>(name);
}

// Values whose bits a careless copy would change: a negative zero, the double next to
// 0.1, a denormal, an infinity.
void fillAwkwardRows(QMainWindow &w)
{
    addPoint(w, 0.1, -0.0, std::nextafter(0.1, 1.0));
    addPoint(w, 70123456.0, std::numeric_limits<double>::denorm_min(), 1e300);
    addPoint(w, -std::numeric_limits<double>::infinity(), 2.5, 0.0);
    addPoint(w, 1e-300, -3.25, 1.0 / 3.0);
    addPoint(w, 5.0, 6.0, 7.0);
}

void selectRows(QMainWindow &w, const QList<int> &rows)
{
    QTableView *view = WindowUi(w)->twData;
    for (int row : rows)
        view->selectionModel()->select(view->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

using Change = std::function<void(QMainWindow &, const QString &folder)>;

// Answers Scale X's question with the unit, after checking that it asks what it should.
ModalHandler chooseUnit(const QString &unit)
{
    return [unit](QWidget *modal) {
        auto *dialog = qobject_cast<QInputDialog *>(modal);
        QVERIFY2(dialog, "expected Scale X's question");
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Scale X"));
        QCOMPARE(dialog->labelText(), QStringLiteral("The X values are in:"));
        QCOMPARE(dialog->comboBoxItems(), QStringList({"kHz", "MHz", "GHz"}));
        if (unit.isEmpty())
            return dialog->reject();
        dialog->setTextValue(unit);
        dialog->accept();
    };
}

} // namespace

Q_DECLARE_METATYPE(Change)

class tst_WindowUndo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void undoRedoEachChange_data();
    void undoRedoEachChange();
    void modifiedFollowsSavedState();
    void scaleXMultipliesTheXOfRows_data();
    void scaleXMultipliesTheXOfRows();

    void closeAsksAboutUnsaved_data();
    void closeAsksAboutUnsaved();
    void closeWithoutUnsavedAsksNothing();

    void journalKeepsTableOfDestroyedWindow();
    void recoveryOffersLeftTable_data();
    void recoveryOffersLeftTable();

private:
    QTemporaryDir dir;
};

void tst_WindowUndo::initTestCase()
{
    QVERIFY(dir.isValid());
}

void tst_WindowUndo::init()
{
    clearSettings();
}

void tst_WindowUndo::undoRedoEachChange_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("step");

    QTest::newRow("point typed in") << Change([](QMainWindow &w, const QString &) { addPoint(w, 8.5, -0.0, 0.3); })
                                    << "Add Point";
    QTest::newRow("measured point") << Change([](QMainWindow &w, const QString &) {
        emit w.findChild<Bench *>()->pointMeasuredUnder(cPoint{1.25e6, -20.000000000000004, 0.0625},
                                                        std::make_shared<RecordSetup>());
    }) << "Measured Point";
    QTest::newRow("cell edited") << Change([](QMainWindow &w, const QString &) {
        PointTableModel *model = windowModel(w);
        QVERIFY(model->setData(model->index(2, 1), std::nextafter(2.5, 0.0)));
    }) << "Edit Cell";
    QTest::newRow("file opened") << Change([](QMainWindow &w, const QString &folder) {
        const QString path = folder + QStringLiteral("/open.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("1\t2\t3\n0.1\t-0\t4e-320\n");
        file.close();
        ModalDriver driver;
        driver.run([&] { QMetaObject::invokeMethod(&w, "on_actionOpen_triggered"); },
                   {ModalDriver::chooseFile(path)});
        QCOMPARE(driver.unexpected, 0);
    }) << "Open Data";
    QTest::newRow("selection deleted") << Change([](QMainWindow &w, const QString &) {
        selectRows(w, {3, 0, 1});
        action(w, "actionDelete_Selection")->trigger();
    }) << "Delete Selection";
    QTest::newRow("table cleared") << Change([](QMainWindow &w, const QString &) {
        action(w, "actionClear")->trigger();
    }) << "Clear Data";
    QTest::newRow("X scaled") << Change([](QMainWindow &w, const QString &) {
        selectRows(w, {0, 3});
        ModalDriver driver;
        driver.run([&] { action(w, "actionScaleX")->trigger(); }, {chooseUnit("kHz")});
        QCOMPARE(driver.unexpected, 0);
    }) << "Scale X";
    QTest::newRow("points pasted") << Change([](QMainWindow &w, const QString &) {
        QApplication::clipboard()->setText(QStringLiteral("1\t2\t3\n0.1\t-0\t4e-320\n"));
        QVERIFY(QMetaObject::invokeMethod(&w, "pastePoints"));
    }) << "Paste Points";
}

void tst_WindowUndo::undoRedoEachChange()
{
    QFETCH(Change, change);
    QFETCH(QString, step);

    MainWindow w;
    fillAwkwardRows(w);
    const QVector<TableRow> before = tableRows(w);
    // Each step is drawn once, whatever command made it (a replot the plot had queued
    // before comes first).
    QApplication::processEvents();
    QSignalSpy replots(WindowUi(w)->wPlot, &QCustomPlot::afterReplot);
    change(w, dir.path());
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(replots.count(), 1);
    const QVector<TableRow> after = tableRows(w);
    QVERIFY(!sameBits(before, after));
    QCOMPARE(action(w, "actionUndo")->text(), "Undo " + step);

    action(w, "actionUndo")->trigger();
    QVERIFY(sameBits(tableRows(w), before));
    QCOMPARE(WindowUi(w)->wPlot->graph(0)->dataCount(), before.size()); // the plot follows
    QCOMPARE(action(w, "actionRedo")->text(), "Redo " + step);
    QCOMPARE(replots.count(), 2);

    action(w, "actionRedo")->trigger();
    QVERIFY(sameBits(tableRows(w), after));
    QCOMPARE(WindowUi(w)->wPlot->graph(0)->dataCount(), after.size());
    QCOMPARE(replots.count(), 3);

    // The earlier steps go back one by one, to the empty table.
    for (int i = 0; i < 6; ++i)
        action(w, "actionUndo")->trigger();
    QCOMPARE(windowModel(w)->rowCount(), 0);
    QVERIFY(!action(w, "actionUndo")->isEnabled());
    QCOMPARE(action(w, "actionUndo")->text(), QStringLiteral("Undo"));
}

void tst_WindowUndo::modifiedFollowsSavedState()
{
    MainWindow w;
    QVERIFY(!w.isWindowModified());
    addPoint(w, 1, 2, 3);
    QVERIFY(w.isWindowModified());

    ModalDriver driver;
    driver.run([&] { QMetaObject::invokeMethod(&w, "on_actionSave_triggered"); },
               {ModalDriver::chooseFile(dir.filePath("saved.txt"))});
    QCOMPARE(driver.unexpected, 0);
    QVERIFY(!w.isWindowModified());

    addPoint(w, 4, 5, 6);
    QVERIFY(w.isWindowModified());
    action(w, "actionUndo")->trigger(); // back to what was saved
    QVERIFY(!w.isWindowModified());
    action(w, "actionUndo")->trigger(); // before the save
    QVERIFY(w.isWindowModified());
    action(w, "actionRedo")->trigger();
    QVERIFY(!w.isWindowModified());

    // A save dialog cancelled saves nothing and marks nothing.
    addPoint(w, 7, 8, 9);
    driver.run([&] { QMetaObject::invokeMethod(&w, "on_actionSaveAs_triggered"); }, {ModalDriver::cancel()});
    QCOMPARE(driver.unexpected, 0);
    QVERIFY(w.isWindowModified());
    // Save Data writes to the file saved to, without a question.
    driver.run([&] { QMetaObject::invokeMethod(&w, "on_actionSave_triggered"); });
    QCOMPARE(driver.unexpected, 0);
    QVERIFY(!w.isWindowModified());
}

void tst_WindowUndo::scaleXMultipliesTheXOfRows_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QString>("unit"); // empty: the question cancelled
    QTest::addColumn<QVector<double>>("x"); // afterwards; Y and dY never change
    QTest::addColumn<QString>("refusal");  // a box that refuses the whole step

    const QVector<double> before{0.1, 70123456.0, 1.5, 1e-300, 5.0};
    QTest::newRow("none selected: every row") << QList<int>{} << "MHz"
                                              << QVector<double>{0.1 * 1e6, 70123456.0 * 1e6, 1.5e6, 1e-300 * 1e6, 5e6}
                                              << QString();
    // Rows next to each other and one apart, chosen out of order.
    QTest::newRow("selected rows only") << QList<int>{4, 0, 1} << "kHz"
                                        << QVector<double>{100.0, 70123456e3, 1.5, 1e-300, 5e3} << QString();
    QTest::newRow("GHz") << QList<int>{2} << "GHz" << QVector<double>{0.1, 70123456.0, 1.5e9, 1e-300, 5.0}
                         << QString();
    QTest::newRow("cancelled") << QList<int>{} << "" << before << QString();
    QTest::newRow("an X that would leave the doubles") << QList<int>{3, 2} << "GHz" << before
                                                       << "The X of row 3 (1e+300) is too large to be in GHz: no X was changed.";
}

// The X of the rows times the unit's factor as one step, undone bit for bit; the journal
// holds the table after either.
void tst_WindowUndo::scaleXMultipliesTheXOfRows()
{
    QFETCH(QList<int>, selected);
    QFETCH(QString, unit);
    QFETCH(QVector<double>, x);
    QFETCH(QString, refusal);
    QDir(PointJournal::defaultFolder()).removeRecursively();
    MainWindow w;
    addPoint(w, 0.1, -0.0, std::nextafter(0.1, 1.0));
    addPoint(w, 70123456.0, std::numeric_limits<double>::denorm_min(), 1e300);
    addPoint(w, 1.5, -std::numeric_limits<double>::infinity(), 0.0);
    addPoint(w, 1e-300, -3.25, 1.0 / 3.0);
    addPoint(w, 5.0, 6.0, 7.0);
    const QVector<TableRow> before = tableRows(w);
    if (!refusal.isEmpty()) // a row whose X no factor may grow
        QVERIFY(windowModel(w)->setData(windowModel(w)->index(2, 0), 1e300));
    const QVector<TableRow> start = tableRows(w);
    selectRows(w, selected);
    const QString undoBefore = action(w, "actionUndo")->text();

    ModalDriver driver;
    QList<ModalHandler> handlers{chooseUnit(unit)};
    if (!refusal.isEmpty())
        handlers << driver.closeMessage();
    driver.run([&] { action(w, "actionScaleX")->trigger(); }, handlers);
    QCOMPARE(driver.unexpected, 0);
    const QVector<TableRow> after = tableRows(w);
    QCOMPARE(after.size(), before.size());
    for (int r = 0; r < after.size(); ++r) {
        const double expectedX = refusal.isEmpty() ? x[r] : start[r].x;
        QVERIFY2(sameBits(after[r].x, expectedX),
                 qPrintable(QStringLiteral("row %1: X %2, expected %3").arg(r).arg(after[r].x).arg(expectedX)));
        QVERIFY(sameBits(after[r].y, start[r].y) && sameBits(after[r].dy, start[r].dy));
    }
    QCOMPARE(driver.texts(), refusal.isEmpty() ? QStringList() : QStringList{refusal});
    const QString journalFile = QDir(PointJournal::defaultFolder()).filePath(journalFiles().value(0));
    const auto journalHoldsTable = [&] {
        const JournalContents contents = readJournal(journalFile);
        QVERIFY2(contents.readable, qPrintable(contents.error));
        const QVector<TableRow> now = tableRows(w);
        QCOMPARE(contents.points.size(), now.size());
        QVERIFY(std::memcmp(contents.points.constData(), now.constData(), sizeof(TableRow) * size_t(now.size())) == 0);
    };
    journalHoldsTable();
    if (sameBits(after, start)) {
        QCOMPARE(action(w, "actionUndo")->text(), undoBefore); // no step
        return;
    }
    QCOMPARE(action(w, "actionUndo")->text(), QStringLiteral("Undo Scale X"));
    QCOMPARE(WindowUi(w)->wPlot->graph(0)->dataCount(), before.size()); // redrawn
    action(w, "actionUndo")->trigger();
    QVERIFY(sameBits(tableRows(w), start));
    journalHoldsTable();
    action(w, "actionRedo")->trigger();
    QVERIFY(sameBits(tableRows(w), after));
    journalHoldsTable();
}

void tst_WindowUndo::closeAsksAboutUnsaved_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<QString>("answer"); // a button, or "save cancelled"
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("question");

    const QString two = QStringLiteral("The table has 2 points that are not saved.");
    QTest::newRow("Cancel keeps the window") << 2 << "Cancel" << false << two;
    QTest::newRow("Discard closes") << 2 << "Discard" << true << two;
    QTest::newRow("Save saves, then closes") << 2 << "Save" << true << two;
    QTest::newRow("Save whose dialog is cancelled keeps the window") << 2 << "save cancelled" << false << two;
    QTest::newRow("one point") << 1 << "Cancel" << false << "The table has 1 point that is not saved.";
}

void tst_WindowUndo::closeAsksAboutUnsaved()
{
    QFETCH(int, points);
    QFETCH(QString, answer);
    QFETCH(bool, closed);
    QFETCH(QString, question);

    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (int i = 0; i < points; ++i)
        addPoint(w, i, 2 * i, 0.5);
    const QString path = dir.filePath(QStringLiteral("closing-%1.txt").arg(QTest::currentDataTag()).replace(' ', '-'));
    QFile::remove(path);

    QString title, text;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QMessageBox::StandardButtons buttons;
    ModalHandler answerQuestion = [&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY2(box, "expected the question");
        title = box->windowTitle();
        text = box->text();
        buttons = box->standardButtons();
        defaultButton = box->standardButton(box->defaultButton());
        const QMessageBox::StandardButton button = answer == "Discard" ? QMessageBox::Discard
                                                   : answer == "Cancel" ? QMessageBox::Cancel
                                                                        : QMessageBox::Save;
        box->button(button)->click();
    };
    QList<ModalHandler> handlers{answerQuestion};
    if (answer == "Save")
        handlers << ModalDriver::chooseFile(path);
    if (answer == "save cancelled")
        handlers << ModalDriver::cancel();

    ModalDriver driver;
    bool accepted = false;
    driver.run([&] { accepted = w.close(); }, handlers);
    QCOMPARE(driver.unexpected, 0);
    QCOMPARE(title, QStringLiteral("Kestrame"));
    QCOMPARE(text, question);
    QCOMPARE(buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    QCOMPARE(defaultButton, QMessageBox::Cancel);
    QCOMPARE(accepted, closed);
    QCOMPARE(w.isVisible(), !closed);
    QCOMPARE(windowModel(w)->rowCount(), points); // the table is never touched
    QCOMPARE(QFile::exists(path), answer == "Save");
    QCOMPARE(w.isWindowModified(), answer != "Save");
}

void tst_WindowUndo::closeWithoutUnsavedAsksNothing()
{
    MainWindow w;
    w.show();
    addPoint(w, 1, 2, 3);
    action(w, "actionClear")->trigger(); // unsaved changes, but no point to lose
    ModalDriver driver;
    bool accepted = false;
    driver.run([&] { accepted = w.close(); });
    QVERIFY(accepted);
    QCOMPARE(driver.unexpected, 0);
}

void tst_WindowUndo::journalKeepsTableOfDestroyedWindow()
{
    QDir(PointJournal::defaultFolder()).removeRecursively();
    QVector<TableRow> expected;
    {
        MainWindow w;
        fillAwkwardRows(w);
        PointTableModel *model = windowModel(w);
        QVERIFY(model->setData(model->index(1, 0), 1.0 / 7.0));
        selectRows(w, {3});
        action(w, "actionDelete_Selection")->trigger();
        expected = tableRows(w);
        // On disk at once, before the window does anything more.
        QCOMPARE(journalFiles().size(), 1);
        const JournalContents contents = readJournal(QDir(PointJournal::defaultFolder()).filePath(journalFiles().first()));
        QVERIFY2(contents.readable, qPrintable(contents.error));
        QVERIFY(contents.unsaved);
        QCOMPARE(contents.points.size(), expected.size());
        QVERIFY(std::memcmp(contents.points.constData(), expected.constData(), sizeof(TableRow) * size_t(expected.size())) == 0);
    } // destroyed with points unsaved, as a crash would leave it
    QCOMPARE(journalFiles().size(), 1);

    {
        MainWindow w; // a clean close takes the journal with it
        addPoint(w, 1, 2, 3);
        QCOMPARE(journalFiles().size(), 2);
        ModalDriver driver;
        driver.run([&] { QVERIFY(w.close()); }, {ModalDriver::press(QMessageBox::Discard)});
        QCOMPARE(journalFiles().size(), 1);
    }
    QCOMPARE(journalFiles().size(), 1);
    QDir(PointJournal::defaultFolder()).removeRecursively();
}

void tst_WindowUndo::recoveryOffersLeftTable_data()
{
    QTest::addColumn<bool>("recover");
    QTest::newRow("Recover") << true;
    QTest::newRow("Discard") << false;
}

void tst_WindowUndo::recoveryOffersLeftTable()
{
    QFETCH(bool, recover);
    QDir(PointJournal::defaultFolder()).removeRecursively();
    const QVector<cPoint> points{{0.1, -0.0, 4e-320}, {7e7, -20.000000000000004, 1.0 / 3.0}};
    {
        PointJournal left(PointJournal::defaultFolder());
        left.inserted(0, points);
        left.sync();
    } // its tool gone: unlocked, the file left

    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QString title, text;
    ModalDriver driver;
    driver.run([&] { w.offerRecovery(); }, {[&](QWidget *modal) {
                   auto *box = qobject_cast<QMessageBox *>(modal);
                   QVERIFY(box);
                   title = box->windowTitle();
                   text = box->text();
                   for (QAbstractButton *button : box->buttons())
                       if (button->text() == (recover ? "Recover" : "Discard"))
                           button->click();
               }});
    QCOMPARE(driver.unexpected, 0);
    QCOMPARE(title, QStringLiteral("Kestrame"));
    QVERIFY2(QRegularExpression(QStringLiteral("^Kestrame did not close normally\\. Recover the table of 2 points from .+\\?$"))
                 .match(text)
                 .hasMatch(),
             qPrintable(text));
    const QVector<TableRow> restored = tableRows(w);
    if (recover) {
        QCOMPARE(restored.size(), points.size());
        QVERIFY(std::memcmp(restored.constData(), points.constData(), sizeof(TableRow) * size_t(points.size())) == 0);
        QVERIFY(w.isWindowModified()); // recovered is not saved
    } else {
        QCOMPARE(restored.size(), 0);
        QVERIFY(!w.isWindowModified());
    }
    QCOMPARE(journalFiles().size(), 1); // the window's own; the left one is done with
    driver.run([&] { w.offerRecovery(); });
    QCOMPARE(driver.unexpected, 0); // offered once only
}

QTEST_MAIN(tst_WindowUndo)
#include "tst_window_undo.moc"
