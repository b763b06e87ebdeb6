#include <QBuffer>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <qcustomplot.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/resource.h>

#include "app/addpointdialog.h"
#include "app/mainwindow.h"
#include "data/pointfile.h"
#include "support/windowui.h"
#include "support/modaldriver.h"

namespace {

QString rowText(PointTableModel *model, int row)
{
    return QString::asprintf("(%.17g, %.17g, %.17g)", model->index(row, 0).data().toDouble(),
                             model->index(row, 1).data().toDouble(),
                             model->index(row, 2).data().toDouble());
}

QStringList rows(PointTableModel *model)
{
    QStringList list;
    for (int row = 0; row < model->rowCount(); ++row)
        list << rowText(model, row);
    return list;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Files written past `bytes` fail (EFBIG) while it lives; root ignores
// permission bits, but not this.
class cFileSizeLimit
{
public:
    explicit cFileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~cFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
    }

private:
    rlimit saved{};
    void (*oldHandler)(int) = nullptr;
};

} // namespace

class tst_FileCommands : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void saveThenOpenDoublesEveryPoint_data();
    void saveThenOpenDoublesEveryPoint();
    void openAppendsAfterExistingRows();
    void openOffersPointFilesThenAll();
    void saveAddsTxtBeforeTheOverwriteQuestion();
    void copyGivesSelectedRowsAsFileLines();
    void pasteAppendsLinesAsOneStep_data();
    void pasteAppendsLinesAsOneStep();
    void saveWritesToTheTablesOwnFile();
    void openFileAppendsEachInTurn();
    void openWarnsOfSkippedLines_data();
    void openWarnsOfSkippedLines();
    void openFailureChangesNoRow_data();
    void openFailureChangesNoRow();
    void failedSaveKeepsOldFileAndWarns_data();
    void failedSaveKeepsOldFileAndWarns();

    void addPointAppendsExactlyAsTyped_data();
    void addPointAppendsExactlyAsTyped();
    void addPointCancelledChangesNothing();
    void dialogForm();
    void dialogOkNeedsCompleteNumbers_data();
    void dialogOkNeedsCompleteNumbers();
    void dialogKeepsOutLetters_data();
    void dialogKeepsOutLetters();
    void dialogReadsPointUnderAnyLocale();

private:
    PointTableModel *model() { return windowModel(*window); }
    int plotted() { return WindowUi(*window)->wPlot->graph(0)->dataCount(); }
    QString statusText() { return WindowUi(*window)->statusBar->currentMessage(); }
    void invoke(const char *slot) { QVERIFY(QMetaObject::invokeMethod(window, slot)); }

    MainWindow *window = nullptr;
    QTemporaryDir *dir = nullptr;
};

void tst_FileCommands::init()
{
    window = new MainWindow;
    dir = new QTemporaryDir;
    QVERIFY(dir->isValid());
}

void tst_FileCommands::cleanup()
{
    delete window;
    delete dir;
    QLocale::setDefault(QLocale::c());
}

void tst_FileCommands::saveThenOpenDoublesEveryPoint_data()
{
    QTest::addColumn<bool>("empty");
    QTest::addColumn<bool>("pointsOnly");
    QTest::addColumn<QByteArray>("file"); // its lines after the record
    const QByteArray points("1.5\t-3.25\t0.10000000149011612\n70123456\t1e+300\t-0\n");
    QTest::newRow("empty table, a record alone") << true << false << QByteArray();
    QTest::newRow("points") << false << false << points;
    QTest::newRow("points only") << false << true << points;
}

// The file's lines after its record: the comment lines at its top.
static QByteArray afterRecord(const QByteArray &text)
{
    QByteArray rest = text;
    while (rest.startsWith('#'))
        rest = rest.mid(rest.indexOf('\n') + 1);
    return rest;
}

void tst_FileCommands::saveThenOpenDoublesEveryPoint()
{
    QFETCH(bool, empty);
    QFETCH(bool, pointsOnly);
    QFETCH(QByteArray, file);
    window->findChild<QAction *>("actionSavePointsOnly")->setChecked(pointsOnly);
    if (!empty) {
        addPoint(*window, 1.5, -3.25, 0.1);
        addPoint(*window, 70123456, 1e300, -0.0);
        model()->setData(model()->index(0, 2), 0.1f); // a float cell is written as the float it holds
    }
    const QStringList before = rows(model());
    const QString path = dir->filePath("points.txt");

    ModalDriver driver;
    driver.run([this] { invoke("on_actionSave_triggered"); }, {ModalDriver::chooseFile(path)});
    if (pointsOnly) {
        QCOMPARE(contents(path), file);
    } else {
        QVERIFY(contents(path).startsWith("# Kestrame measurement record 1\n"));
        QCOMPARE(afterRecord(contents(path)), file);
    }
    QCOMPARE(rows(model()), before);
    QCOMPARE(statusText(), empty ? "Saved 0 points to points.txt" : "Saved 2 points to points.txt");

    driver.run([this] { invoke("on_actionOpen_triggered"); }, {ModalDriver::chooseFile(path)});
    QCOMPARE(rows(model()), before + before);
    QCOMPARE(plotted(), 2 * before.size());
    QCOMPARE(statusText(), empty ? "Opened 0 points from points.txt" : "Opened 2 points from points.txt");
    QCOMPARE(driver.texts(), QStringList());
    QCOMPARE(driver.unexpected, 0);
}

void tst_FileCommands::openAppendsAfterExistingRows()
{
    addPoint(*window, 9, 8, 7);
    const QString path = dir->filePath("trace.txt");
    QVERIFY(writeFile(path, "X\tY\tdY\r\n1\t2\t3\r\n\r\n4\t5\r\n6 7 8\r\n1e3\t-inf"));

    ModalDriver driver;
    driver.run([this] { invoke("on_actionOpen_triggered"); },
               {ModalDriver::chooseFile(path), driver.closeMessage()});
    // The header line goes without a word; a level no measurement gives is skipped, with why.
    QCOMPARE(rows(model()), QStringList({"(9, 8, 7)", "(1, 2, 3)", "(4, 5, 0)", "(6, 7, 8)"}));
    QCOMPARE(plotted(), 4);
    QCOMPARE(driver.texts(), QStringList({"1 line is not a point and was skipped:\n\n"
                                          "line 6: 1e3\t-inf (Y must be a finite level)"}));
    QCOMPARE(statusText(), QStringLiteral("Opened 3 points from trace.txt (header line skipped)"));
    QCOMPARE(driver.unexpected, 0);
}

void tst_FileCommands::openOffersPointFilesThenAll()
{
    QStringList filters;
    ModalDriver driver;
    driver.run([this] { invoke("on_actionOpen_triggered"); }, {[&filters](QWidget *modal) {
                   auto *dialog = qobject_cast<QFileDialog *>(modal);
                   QVERIFY2(dialog, "expected a file dialog");
                   filters = dialog->nameFilters();
                   dialog->reject();
               }});
    QCOMPARE(filters, QStringList({"Point files (*.txt *.tsv *.csv *.dat)", "All files (*)"}));
    QCOMPARE(driver.unexpected, 0);
}

void tst_FileCommands::saveAddsTxtBeforeTheOverwriteQuestion()
{
    addPoint(*window, 4.5e6, -20, 0.25);
    // Typed as a user types it, and confirmed as the dialog's own Save button does.
    const auto typeAndSave = [](const QString &typed) -> ModalHandler {
        return [typed](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY2(dialog, "expected a file dialog");
            auto *name = dialog->findChild<QLineEdit *>("fileNameEdit");
            QVERIFY(name);
            name->setText(typed);
            // QFileDialog's own accept, with its questions; from the dialog's loop, so that
            // the driver can answer a question it asks.
            QTimer::singleShot(0, dialog, [dialog] { static_cast<QDialog *>(dialog)->accept(); });
        };
    };
    const QString typed = dir->filePath("band");
    ModalDriver driver;
    driver.run([this] { invoke("on_actionSave_triggered"); }, {typeAndSave(typed)});
    QCOMPARE(afterRecord(contents(typed + ".txt")), QByteArray("4.5e+06\t-2e+01\t0.25\n"));
    QVERIFY(!QFile::exists(typed));
    QCOMPARE(statusText(), QStringLiteral("Saved 1 point to band.txt"));

    // Again, by Save As: the question is asked of band.txt, which exists, and a Yes replaces it.
    addPoint(*window, 5e6, -21, 0.5);
    QString question;
    driver.run([this] { invoke("on_actionSaveAs_triggered"); },
               {typeAndSave(typed), [&question](QWidget *modal) {
                    auto *box = qobject_cast<QMessageBox *>(modal);
                    QVERIFY2(box, "expected the overwrite question");
                    question = box->text();
                    box->button(QMessageBox::Yes)->click();
                }});
    QVERIFY2(question.contains("band.txt"), qPrintable(question));
    QCOMPARE(afterRecord(contents(typed + ".txt")), QByteArray("4.5e+06\t-2e+01\t0.25\n5e+06\t-21\t0.5\n"));
    QCOMPARE(statusText(), QStringLiteral("Saved 2 points to band.txt"));
    QCOMPARE(driver.unexpected, 0);
}

void tst_FileCommands::copyGivesSelectedRowsAsFileLines()
{
    addPoint(*window, 1.0 / 3.0, -30.25, 0.1);
    addPoint(*window, 9, 8, 7);
    addPoint(*window, 70123456, -0.0, 1e-300);
    QTableView *table = WindowUi(*window)->twData;
    window->show();
    WindowUi(*window)->dwData->show();
    QVERIFY(QTest::qWaitForWindowActive(window));
    // One cell of the last row and one of the first, chosen in that order.
    table->selectionModel()->select(model()->index(2, 1), QItemSelectionModel::Select);
    table->selectionModel()->select(model()->index(0, 2), QItemSelectionModel::Select);
    QApplication::clipboard()->clear();
    table->setFocus();
    QTest::keySequence(table, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("0.3333333333333333\t-30.25\t0.1\n70123456\t-0\t1e-300\n"));
    // What was copied reads back as the same points.
    QBuffer copied;
    copied.setData(QApplication::clipboard()->text().toLatin1());
    copied.open(QIODevice::ReadOnly);
    const QVector<cPoint> points = readPoints(copied);
    QCOMPARE(points.size(), 2);
    QCOMPARE(points[0].x, 1.0 / 3.0);
    QCOMPARE(points[1].dY, 1e-300);
}

void tst_FileCommands::pasteAppendsLinesAsOneStep_data()
{
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QStringList>("pasted");
    QTest::addColumn<QString>("status"); // empty: left as it was
    QTest::addColumn<QString>("message"); // in a box titled "Paste"; empty: none

    QTest::newRow("lines Ctrl+C copies") << "0.3333333333333333\t-30.25\t0.1\n70123456\t-0.5\t1e-300\n"
                                         << QStringList{"(0.33333333333333331, -30.25, 0.10000000000000001)",
                                                        "(70123456, -0.5, 1e-300)"}
                                         << "Pasted 2 points" << QString();
    QTest::newRow("a spreadsheet's, with its header") << "Frequency\tLevel\r\n1e6\t-30\r\n"
                                                      << QStringList{"(1000000, -30, 0)"}
                                                      << "Pasted 1 point (header line skipped)" << QString();
    QTest::newRow("lines that are no point") << "0\t0\t0\n1\t2\t3\nabc\n" << QStringList{"(1, 2, 3)"}
                                             << "Pasted 1 point"
                                             << "2 lines are not points and were skipped. The first:\n\n"
                                                "line 1: 0\t0\t0 (X must be a frequency above 0 Hz)";
    QTest::newRow("no point at all") << "hello" << QStringList() << QString()
                                     << "1 line is not a point and was skipped:\n\nline 1: hello";
    QTest::newRow("empty clipboard") << "" << QStringList() << QString() << QString();
}

void tst_FileCommands::pasteAppendsLinesAsOneStep()
{
    QFETCH(QString, clipboard);
    QFETCH(QStringList, pasted);
    QFETCH(QString, status);
    QFETCH(QString, message);
    addPoint(*window, 9, 8, 7);
    QTableView *table = WindowUi(*window)->twData;
    window->show();
    WindowUi(*window)->dwData->show();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QAction *undo = WindowUi(*window).child<QAction>("actionUndo");
    const QString undoBefore = undo->text();
    WindowUi(*window)->statusBar->showMessage(QStringLiteral("before"));
    QApplication::clipboard()->setText(clipboard);

    ModalDriver driver;
    QList<ModalHandler> handlers;
    if (!message.isEmpty())
        handlers << driver.closeMessage();
    driver.run([table] {
        table->setFocus();
        QTest::keySequence(table, QKeySequence::Paste);
    }, handlers);
    QCOMPARE(driver.unexpected, 0);
    QCOMPARE(driver.boxes.size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty()) {
        QCOMPARE(driver.boxes[0].title, QStringLiteral("Paste"));
        QCOMPARE(driver.boxes[0].icon, QMessageBox::Warning);
        QCOMPARE(driver.boxes[0].text, message);
    }
    QCOMPARE(rows(model()), QStringList{"(9, 8, 7)"} + pasted);
    QCOMPARE(plotted(), 1 + pasted.size()); // every change redraws, the first point's too
    QCOMPARE(statusText(), status.isEmpty() ? QStringLiteral("before") : status);

    // One step, whatever the number of lines.
    if (pasted.isEmpty()) {
        QCOMPARE(undo->text(), undoBefore);
        return;
    }
    QCOMPARE(undo->text(), QStringLiteral("Undo Paste Points"));
    undo->trigger();
    QCOMPARE(rows(model()), QStringList{"(9, 8, 7)"});
}

void tst_FileCommands::saveWritesToTheTablesOwnFile()
{
    const QString first = dir->filePath("first.txt");
    const QString second = dir->filePath("second.txt");
    const QString opened = dir->filePath("opened.txt");
    QVERIFY(writeFile(opened, "4\t5\t6\n"));
    QString offered;
    // Notes the file the dialog offers, then chooses `path` (or cancels, when empty).
    const auto answer = [&offered](const QString &path) -> ModalHandler {
        return [&offered, path](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY2(dialog, "expected a file dialog");
            offered = dialog->selectedFiles().value(0);
            if (path.isEmpty())
                dialog->reject();
            else
                ModalDriver::chooseFile(path)(modal);
        };
    };
    ModalDriver driver;
    QCOMPARE(window->windowFilePath(), QString());
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window));

    // No file yet: Save asks, offering out.txt.
    addPoint(*window, 1, 2, 3);
    driver.run([this] { invoke("on_actionSave_triggered"); }, {answer(first)});
    QCOMPARE(QFileInfo(offered).fileName(), QStringLiteral("out.txt"));
    QCOMPARE(contents(first), QByteArray("1\t2\t3\n"));
    QCOMPARE(window->windowFilePath(), first);

    // Ctrl+S then writes there without a question.
    addPoint(*window, 2, 3, 4);
    window->activateWindow(); // back from the dialog
    QVERIFY(QTest::qWaitForWindowActive(window));
    driver.run([this] { QTest::keySequence(window, QKeySequence(QStringLiteral("Ctrl+S"))); });
    QCOMPARE(driver.unexpected, 0);
    QCOMPARE(contents(first), QByteArray("1\t2\t3\n2\t3\t4\n"));
    QCOMPARE(statusText(), QStringLiteral("Saved 2 points to first.txt"));

    // Save As (Ctrl+Shift+S) always asks, offering the file; the new one is the table's file.
    QAction *saveAs = WindowUi(*window).child<QAction>("actionSaveAs");
    QCOMPARE(saveAs->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    const QList<QAction *> fileMenu = WindowUi(*window)->menu_File->actions();
    QCOMPARE(fileMenu.indexOf(saveAs), fileMenu.indexOf(WindowUi(*window).child<QAction>("actionSave")) + 1);
    driver.run([saveAs] { saveAs->trigger(); }, {answer(second)});
    QCOMPARE(offered, first);
    QCOMPARE(contents(second), QByteArray("1\t2\t3\n2\t3\t4\n"));
    QCOMPARE(window->windowFilePath(), second);
    addPoint(*window, 3, 4, 5);
    driver.run([this] { invoke("on_actionSave_triggered"); });
    QCOMPARE(contents(second), QByteArray("1\t2\t3\n2\t3\t4\n3\t4\t5\n"));
    QCOMPARE(contents(first), QByteArray("1\t2\t3\n2\t3\t4\n"));

    // Open Data into a table that holds points leaves it without a file: Save asks,
    // offering the file opened.
    driver.run([this] { invoke("on_actionOpen_triggered"); }, {ModalDriver::chooseFile(opened)});
    QCOMPARE(window->windowFilePath(), opened);
    driver.run([this] { invoke("on_actionSave_triggered"); }, {answer(QString())});
    QCOMPARE(offered, opened);
    QCOMPARE(contents(second), QByteArray("1\t2\t3\n2\t3\t4\n3\t4\t5\n"));

    // So does Clear Data, after a save: the next table is not that file's.
    driver.run([this] { invoke("on_actionSave_triggered"); }, {answer(first)});
    QCOMPARE(contents(first), QByteArray("1\t2\t3\n2\t3\t4\n3\t4\t5\n4\t5\t6\n"));
    WindowUi(*window)->actionClear->trigger();
    addPoint(*window, 7, 8, 9);
    driver.run([this] { invoke("on_actionSave_triggered"); }, {answer(QString())});
    QCOMPARE(offered, first);
    QCOMPARE(contents(first), QByteArray("1\t2\t3\n2\t3\t4\n3\t4\t5\n4\t5\t6\n"));
    QCOMPARE(driver.unexpected, 0);
}

// What `kestrame FILE...` does at start: each file appended in turn, as Open Data does.
void tst_FileCommands::openFileAppendsEachInTurn()
{
    const QString a = dir->filePath("a.txt");
    const QString b = dir->filePath("b.csv");
    QVERIFY(writeFile(a, "1\t2\t3\n0\t0\t0\n"));
    QVERIFY(writeFile(b, "X,Y,dY\n4,5,6\n"));
    addPoint(*window, 9, 8, 7);
    ModalDriver driver;
    driver.run([&] {
        window->openFile(a);
        window->openFile(b);
    }, {driver.closeMessage()});
    QCOMPARE(driver.unexpected, 0);
    QCOMPARE(driver.texts(), QStringList{"1 line is not a point and was skipped:\n\n"
                                         "line 2: 0\t0\t0 (X must be a frequency above 0 Hz)"});
    QCOMPARE(rows(model()), QStringList({"(9, 8, 7)", "(1, 2, 3)", "(4, 5, 6)"}));
    QCOMPARE(statusText(), QStringLiteral("Opened 1 point from b.csv (header line skipped)"));
    QCOMPARE(window->windowFilePath(), b);
}

void tst_FileCommands::openWarnsOfSkippedLines_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("points");
    QTest::addColumn<QString>("message"); // empty: no message at all

    QTest::newRow("comments and blank lines: no message")
        << QByteArray("# X Y dY\n\n1\t2\t3\n") << QStringList{"(1, 2, 3)"} << QString();
    QTest::newRow("several: counted, the first quoted")
        << QByteArray("# note\n1\t2\t3\n1,5\t2\n4\t5\n\tY\n")
        << QStringList{"(1, 2, 3)", "(4, 5, 0)"}
        << "2 lines are not points and were skipped. The first:\n\nline 3: 1,5\t2";
    QTest::newRow("markup is quoted as it is")
        << QByteArray("1\t2\t3\n<b>X</b>\t<i>Y</i>\n") << QStringList{"(1, 2, 3)"}
        << "1 line is not a point and was skipped:\n\nline 2: <b>X</b>\t<i>Y</i>";
    QTest::newRow("a long line cut to 80 characters")
        << QByteArray("1\t2\t3\n" + QByteArray(100, 'x') + "\n") << QStringList{"(1, 2, 3)"}
        << "1 line is not a point and was skipped:\n\nline 2: " + QString(79, 'x') + QChar(0x2026);
    QTest::newRow("nothing but lines that are not points")
        << QByteArray("a\nb\nc") << QStringList()
        << "3 lines are not points and were skipped. The first:\n\nline 1: a";
    QTest::newRow("fields past the third: counted")
        << QByteArray("1\t2\t3\tnote\n4\t5\n") << QStringList{"(1, 2, 3)", "(4, 5, 0)"}
        << "1 line has more than three fields; only its first three were read.";
    QTest::newRow("skipped lines and extra fields")
        << QByteArray("1\t2\t3\t9\nX\tY\n4\t5\t6\t9\t9\n") << QStringList{"(1, 2, 3)", "(4, 5, 6)"}
        << "1 line is not a point and was skipped:\n\nline 2: X\tY\n\n"
           "2 lines have more than three fields; only their first three were read.";
    QTest::newRow("header line: no message")
        << QByteArray("# band\nFrequency,Level,Spread\n1,2,3\n") << QStringList{"(1, 2, 3)"} << QString();
    // Numbers that no measurement gives are no point either; the first says why.
    QTest::newRow("a point at 0 Hz, with its reason")
        << QByteArray("0 0 0\n1\t2\t3\n-1\t2\n") << QStringList{"(1, 2, 3)"}
        << "2 lines are not points and were skipped. The first:\n\n"
           "line 1: 0 0 0 (X must be a frequency above 0 Hz)";
    QTest::newRow("dY below 0, with its reason")
        << QByteArray("1\t2\t-0.5\n") << QStringList()
        << "1 line is not a point and was skipped:\n\nline 1: 1\t2\t-0.5 (dY must be a finite spread, 0 or more)";
    QTest::newRow("NUL in a line: skipped, shown")
        << QByteArray("1\t2\0" "5\n4\t5\n", 10) << QStringList{"(4, 5, 0)"}
        << QString::fromUtf8("1 line is not a point and was skipped:\n\nline 1: 1\t2\u24005");
}

void tst_FileCommands::openWarnsOfSkippedLines()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, points);
    QFETCH(QString, message);
    const QString path = dir->filePath("table.txt");
    QVERIFY(writeFile(path, file));

    QList<ModalHandler> handlers{ModalDriver::chooseFile(path)};
    int boxes = 0;
    if (!message.isEmpty())
        handlers << [&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            QVERIFY2(box, "expected a message box");
            ++boxes;
            QCOMPARE(box->windowTitle(), QStringLiteral("Open Data"));
            QCOMPARE(box->icon(), QMessageBox::Warning);
            QCOMPARE(box->textFormat(), Qt::PlainText);
            QCOMPARE(box->text(), message);
            QCOMPARE(rows(model()), points); // the points are in before the message
            box->close();
        };
    ModalDriver driver;
    driver.run([this] { invoke("on_actionOpen_triggered"); }, handlers);
    QCOMPARE(driver.unexpected, 0);
    QCOMPARE(boxes, message.isEmpty() ? 0 : 1);
    QCOMPARE(rows(model()), points);
    QCOMPARE(plotted(), points.size());
}

void tst_FileCommands::openFailureChangesNoRow_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("dialog cancelled") << true << QString() << QString();
    QTest::newRow("file missing") << false << "missing.txt" << "no such file";
    QTest::newRow("file is a folder") << false << "folder.txt" << "not a regular file"; // nor is a FIFO or /dev/zero, which would never end
    // Opens, but the first read fails (EIO at address 0).
    QTest::newRow("read fails") << false << "/proc/self/mem" << "input/output error";
}

void tst_FileCommands::openFailureChangesNoRow()
{
    QFETCH(bool, cancel);
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QVERIFY(QDir(dir->path()).mkdir("folder.txt"));
    addPoint(*window, 9, 8, 7);
    QCOMPARE(plotted(), 1); // every change of the table is drawn at once
    const QString path = QDir::isAbsolutePath(name) ? name : dir->filePath(name);

    ModalDriver driver;
    if (cancel) {
        driver.run([this] { invoke("on_actionOpen_triggered"); }, {ModalDriver::cancel()});
        QCOMPARE(driver.texts(), QStringList());
    } else {
        driver.run([this] { invoke("on_actionOpen_triggered"); },
                   {ModalDriver::chooseFile(path), driver.closeMessage()});
        QCOMPARE(driver.texts().size(), 1);
        const QString message = driver.texts()[0];
        QVERIFY2(message.contains(QDir::toNativeSeparators(path)), qPrintable(message));
        QVERIFY2(message.contains(reason, Qt::CaseInsensitive), qPrintable(message));
    }
    QCOMPARE(driver.unexpected, 0);
    QCOMPARE(rows(model()), QStringList({"(9, 8, 7)"}));
    QCOMPARE(plotted(), 1); // still the one point
}

void tst_FileCommands::failedSaveKeepsOldFileAndWarns_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("oldFile");
    QTest::addColumn<qlonglong>("sizeLimit");
    QTest::addColumn<QString>("reason");

    // The old file is the plain file that stands where a folder should be.
    QTest::newRow("cannot open: parent is a file") << "plain.txt/out.txt" << "plain.txt"
                                                   << qlonglong(0) << "";
    // The disk "fills up" part-way through writing the new content.
    QTest::newRow("write fails part-way") << "out.txt" << "out.txt" << qlonglong(4096)
                                          << "too large";
}

void tst_FileCommands::failedSaveKeepsOldFileAndWarns()
{
    QFETCH(QString, target);
    QFETCH(QString, oldFile);
    QFETCH(qlonglong, sizeLimit);
    QFETCH(QString, reason);
    const QByteArray old("old\tpoints\tkept\n");
    QVERIFY(writeFile(dir->filePath(oldFile), old));
    // Well past the 4 KiB limit, opened as one step (2,000 steps would each redraw).
    QByteArray lines;
    for (int i = 0; i < 2000; ++i)
        lines += pointLine(1e6 + i, -42.5, 0.25);
    QVERIFY(writeFile(dir->filePath("many.dat"), lines));
    {
        ModalDriver opening;
        opening.run([this] { invoke("on_actionOpen_triggered"); }, {ModalDriver::chooseFile(dir->filePath("many.dat"))});
        QCOMPARE(opening.unexpected, 0);
    }
    QCOMPARE(model()->rowCount(), 2000);
    QVERIFY(QFile::remove(dir->filePath("many.dat")));
    const QString path = dir->filePath(target);

    ModalDriver driver;
    {
        std::unique_ptr<cFileSizeLimit> limit;
        if (sizeLimit)
            limit.reset(new cFileSizeLimit(rlim_t(sizeLimit)));
        driver.run([this] { invoke("on_actionSave_triggered"); },
                   {ModalDriver::chooseFile(path), driver.closeMessage()});
    }
    QCOMPARE(driver.unexpected, 0);
    QCOMPARE(driver.texts().size(), 1);
    const QString message = driver.texts()[0];
    QVERIFY2(message.contains(QDir::toNativeSeparators(path)), qPrintable(message));
    QVERIFY2(message.contains(reason, Qt::CaseInsensitive), qPrintable(message));
    QVERIFY2(!message.contains("Unknown error"), qPrintable(message)); // a real reason
    QCOMPARE(contents(dir->filePath(oldFile)), old);
    // No temporary file is left behind either.
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList({QFileInfo(oldFile).fileName()}));
}

void tst_FileCommands::addPointAppendsExactlyAsTyped_data()
{
    QTest::addColumn<QStringList>("texts"); // null: leave the initial "0"
    QTest::addColumn<QString>("point");

    QTest::newRow("exponent, sign, decimal") << QStringList{"1.5e6", "-42.5", "0.3"}
                                             << "(1500000, -42.5, 0.29999999999999999)";
    QTest::newRow("X only, Y and dY left at 0") << QStringList{"5", QString(), QString()} << "(5, 0, 0)";
    QTest::newRow("dY emptied") << QStringList{"12", "3.25", ""} << "(12, 3.25, 0)";
    // Typed key by key, through the incomplete "7e" and "-", to numbers.
    QTest::newRow("through incomplete texts") << QStringList{"7e3", "-4", "1E-3"} << "(7000, -4, 0.001)";
    QTest::newRow("X with a unit") << QStringList{"10 MHz", "-30", "0.5"} << "(10000000, -30, 0.5)";
    QTest::newRow("X with a bare prefix") << QStringList{"250k", "-30", "0"} << "(250000, -30, 0)";
}

void tst_FileCommands::addPointAppendsExactlyAsTyped()
{
    QFETCH(QStringList, texts);
    QFETCH(QString, point);
    addPoint(*window, 9, 8, 7);

    ModalDriver driver;
    driver.run([this] { invoke("on_actionAddPoint_triggered"); }, {[&texts](QWidget *modal) {
        QVERIFY(qobject_cast<AddPointDialog *>(modal));
        const char *names[] = {"leX", "leY", "ledY"};
        for (int i = 0; i < 3; ++i) {
            if (texts[i].isNull())
                continue;
            auto *edit = modal->findChild<QLineEdit *>(names[i]);
            edit->clear();
            QTest::keyClicks(edit, texts[i]);
            QCOMPARE(edit->text(), texts[i]);
        }
        auto *buttons = modal->findChild<QDialogButtonBox *>("buttonBox");
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    }});
    QCOMPARE(driver.unexpected, 0);
    QCOMPARE(rows(model()), QStringList({"(9, 8, 7)", point}));
    QCOMPARE(plotted(), 2);
}

void tst_FileCommands::addPointCancelledChangesNothing()
{
    addPoint(*window, 9, 8, 7);
    ModalDriver driver;
    driver.run([this] { invoke("on_actionAddPoint_triggered"); }, {[](QWidget *modal) {
        QTest::keyClicks(modal->findChild<QLineEdit *>("leX"), "5");
        auto *buttons = modal->findChild<QDialogButtonBox *>("buttonBox");
        QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    }});
    QCOMPARE(driver.unexpected, 0);
    QCOMPARE(rows(model()), QStringList({"(9, 8, 7)"}));
    QCOMPARE(plotted(), 1); // the one point, nothing added
}

void tst_FileCommands::dialogForm()
{
    AddPointDialog dialog(window);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Add Point..."));
    QCOMPARE(dialog.windowModality(), Qt::WindowModal);
    QVERIFY(dialog.isModal());
    QCOMPARE(dialog.size(), QSize(174, 121));
    for (const char *name : {"leX", "leY", "ledY"}) {
        auto *edit = dialog.findChild<QLineEdit *>(name);
        QVERIFY2(edit, name);
        QCOMPARE(edit->text(), QStringLiteral("0"));
        QCOMPARE(edit->alignment() & (Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask),
                 Qt::AlignRight | Qt::AlignVCenter);
    }
}

void tst_FileCommands::dialogOkNeedsCompleteNumbers_data()
{
    QTest::addColumn<QStringList>("texts"); // X, Y, dY; null: leave the initial "0"
    QTest::addColumn<bool>("ok");
    const QString keep;
    // X's initial "0" is no frequency: the dialog opens with OK off.
    QTest::newRow("initial texts") << QStringList{keep, keep, keep} << false;
    QTest::newRow("numbers") << QStringList{"1.5e6", "-42", "0.5"} << true;
    QTest::newRow("words") << QStringList{"1.5e6", "-inf", "nan"} << false;
    QTest::newRow("dY empty") << QStringList{"1", "2", ""} << true;
    QTest::newRow("X empty") << QStringList{"", keep, keep} << false;
    QTest::newRow("X lone minus") << QStringList{"-", keep, keep} << false;
    QTest::newRow("X 7e") << QStringList{"7e", keep, keep} << false;
    QTest::newRow("Y 1e+") << QStringList{"1e6", "1e+", keep} << false;
    QTest::newRow("Y empty") << QStringList{"1e6", "", keep} << false;
    QTest::newRow("Y partial word") << QStringList{"1e6", "-in", keep} << false;
    QTest::newRow("dY lone minus") << QStringList{"1e6", keep, "-"} << false;
    QTest::newRow("dY 2e-") << QStringList{"1e6", keep, "2e-"} << false;
    QTest::newRow("X too large for a double") << QStringList{"1e400", keep, keep} << false;
    QTest::newRow("X unit on the way") << QStringList{"10 M", keep, keep} << true;
    QTest::newRow("X unit half typed") << QStringList{"10 kH", keep, keep} << false;
}

void tst_FileCommands::dialogOkNeedsCompleteNumbers()
{
    QFETCH(QStringList, texts);
    QFETCH(bool, ok);
    AddPointDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QPushButton *okButton = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
    const char *names[] = {"leX", "leY", "ledY"};
    for (int i = 0; i < 3; ++i) {
        if (texts[i].isNull())
            continue;
        auto *edit = dialog.findChild<QLineEdit *>(names[i]);
        edit->clear();
        QTest::keyClicks(edit, texts[i]);
        QCOMPARE(edit->text(), texts[i]); // every step on the way stays typeable
    }
    QCOMPARE(okButton->isEnabled(), ok);

    // Enter presses OK only when OK is enabled.
    QTest::keyClick(dialog.findChild<QLineEdit *>("leY"), Qt::Key_Return);
    QCOMPARE(dialog.result(), ok ? int(QDialog::Accepted) : int(QDialog::Rejected));
    QCOMPARE(dialog.isVisible(), !ok);
}

void tst_FileCommands::dialogKeepsOutLetters_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");    // in Y and dY
    QTest::addColumn<QString>("keptInX"); // a frequency: units, no words
    QTest::newRow("x") << "1x5" << "15" << "15";
    QTest::newRow("d") << "1d5" << "15" << "15";
    QTest::newRow("f") << "2f" << "2" << "2";
    QTest::newRow("inf") << "inf" << "inf" << "";
    QTest::newRow("nan") << "-nan" << "-nan" << "-";
    QTest::newRow("past a word") << "nanx1" << "nan" << "1";
    // A comma is not kept out: it stays, so that "1,000" is never taken as 1000 unseen.
    QTest::newRow("comma") << "1,000" << "1,000" << "1,000";
    QTest::newRow("blank") << "1 5" << "15" << "1 ";
    QTest::newRow("unit") << "10 MHz" << "10" << "10 MHz";
    QTest::newRow("millihertz") << "10m" << "10" << "10";
    QTest::newRow("e") << "1e5" << "1e5" << "1e5";
    QTest::newRow("E") << "-2.5E-3" << "-2.5E-3" << "-2.5E-3";
}

void tst_FileCommands::dialogKeepsOutLetters()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QFETCH(QString, keptInX);
    AddPointDialog dialog;
    for (const char *name : {"leX", "leY", "ledY"}) {
        auto *edit = dialog.findChild<QLineEdit *>(name);
        edit->clear();
        QTest::keyClicks(edit, typed);
        QCOMPARE(edit->text(), name == QLatin1String("leX") ? keptInX : kept);
    }
}

void tst_FileCommands::dialogReadsPointUnderAnyLocale()
{
    // Where the system's decimal separator is a comma, the point typed must
    // still be taken, and read as typed; the comma is no separator at all.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    AddPointDialog dialog;
    QSignalSpy commas(&dialog, &AddPointDialog::commaTyped);
    QPushButton *ok = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
    auto *x = dialog.findChild<QLineEdit *>("leX");
    x->clear();
    QTest::keyClicks(x, "1.5e3");
    QCOMPARE(x->text(), QStringLiteral("1.5e3"));
    QCOMPARE(commas.count(), 0);
    auto *y = dialog.findChild<QLineEdit *>("leY");
    y->clear();
    QTest::keyClicks(y, "2,5");
    QCOMPARE(y->text(), QStringLiteral("2,5"));
    QVERIFY(!ok->isEnabled());
    QVERIFY(commas.count() > 0);
    y->clear();
    QTest::keyClicks(y, "2.5");
    QVERIFY(ok->isEnabled());

    QTimer::singleShot(0, &dialog, [&dialog] {
        QTest::mouseClick(dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok),
                          Qt::LeftButton);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(dialog.getX(), 1500.0);
    QCOMPARE(dialog.getY(), 2.5);
    QCOMPARE(dialog.getDelta(), 0.0);
}

QTEST_MAIN(tst_FileCommands)
#include "tst_filecommands.moc"
