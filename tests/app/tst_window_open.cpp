// Open Data of files too big to read in one go: the window answers while it reads,
// Cancel leaves the table as it was, and a file that cannot fit is refused first.
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

#include "app/mainwindow.h"
#include "support/guardfiles.h"
#include "support/modaldriver.h"
#include "support/windowui.h"

namespace {

// Tens of thousands of lines: enough for many batches; the million-line figures are
// bench_pointfile's.
constexpr int bigLines = 60000;

// Line i holds the point (i + 1, -i - 0.5, 0.25): every X above 0 Hz, as a point's is.
bool writeBigFile(const QString &path)
{
    QByteArray text;
    for (int i = 0; i < bigLines; ++i)
        text += QByteArray::number(i + 1) + '\t' + QByteArray::number(-i - 0.5, 'g', 17) + "\t0.25\n";
    return GuardFiles::writeFile(path, text);
}

// The batches that reach the table while a file opens, and whether the window's
// event loop turned between them (a 0 ms timer ticked).
struct BatchWatch
{
    BatchWatch(MainWindow &w, PointTableModel *model)
    {
        QObject::connect(&ticker, &QTimer::timeout, [this] { ++ticks; });
        ticker.start(0);
        QObject::connect(model, &QAbstractItemModel::rowsInserted, &ticker, [this, &w](const QModelIndex &, int first, int last) {
            largest = qMax(largest, last - first + 1);
            if (++batches > 1 && ticks > ticksAtLast)
                ++answeredBetween;
            ticksAtLast = ticks;
            if (auto *progress = w.findChild<QProgressDialog *>())
                progressShown = progressShown || progress->isVisible();
            if (onBatch)
                onBatch();
        });
    }

    QTimer ticker;
    int ticks = 0, ticksAtLast = 0;
    int batches = 0, largest = 0, answeredBetween = 0;
    bool progressShown = false;
    std::function<void()> onBatch;
};

// The wait before Open Data shows its progress dialog, and how long it puts rows in at
// one turn of the event loop.
void setOpenDelays(MainWindow &w, int dialogMs, int sliceMs = 50)
{
    MainWindow::Delays delays;
    delays.openDialogMs = dialogMs;
    delays.openSliceMs = sliceMs;
    w.setDelays(delays);
}

// Opens path into a window holding the point (1, 2, 3): one box "Open Data" comes
// (its text in *text), and the table and its undo stay as they were. The progress
// dialog never shows, so the box is the only modal after the file dialog.
void openRefused(const QString &path, QString *text)
{
    MainWindow w;
    setOpenDelays(w, 3600000);
    addPoint(w, 1, 2, 3);
    ModalDriver driver;
    driver.run([&] { QVERIFY(QMetaObject::invokeMethod(&w, "on_actionOpen_triggered")); },
               {ModalDriver::chooseFile(path), driver.closeMessage()});
    QCOMPARE(driver.unexpected, 0);
    QCOMPARE(driver.boxes.size(), 1);
    QCOMPARE(driver.boxes.first().title, QStringLiteral("Open Data"));
    *text = driver.boxes.first().text;
    QCOMPARE(windowModel(w)->rowCount(), 1);
    QCOMPARE(tableRow(w, 0), (TableRow{1, 2, 3}));
    QCOMPARE(WindowUi(w).child<QAction>("actionUndo")->text(), QStringLiteral("Undo Add Point"));
}

} // namespace

class tst_WindowOpen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { clearSettings(); }
    void cleanup() { qunsetenv("KESTRAME_TEST_POINTS_THAT_FIT"); }
    void bigFileOpensWhileWindowAnswers();
    void cancelLeavesTableAsItWas();
    void fileThatCannotFitIsRefused();
    void guardCountsWhatReaderCounts_data();
    void guardCountsWhatReaderCounts();

private:
    QTemporaryDir dir;
    QString bigFile;
};

void tst_WindowOpen::initTestCase()
{
    QVERIFY(dir.isValid());
    bigFile = dir.filePath("big.txt");
    QVERIFY(writeBigFile(bigFile));
}

void tst_WindowOpen::bigFileOpensWhileWindowAnswers()
{
    // Each batch a turn of the event loop of its own: a reader that is done before the
    // first batch goes in would otherwise let all of them go in at one turn.
    MainWindow w;
    setOpenDelays(w, 0, 0); // the dialog at once, and one batch a turn
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    addPoint(w, 7, 8, 9);
    PointTableModel *model = windowModel(w);
    BatchWatch watch(w, model);

    ModalDriver driver;
    driver.patienceTicks = 60000 / 5; // the progress dialog stays up for the whole read
    driver.run([&] { QVERIFY(QMetaObject::invokeMethod(&w, "on_actionOpen_triggered")); },
               {ModalDriver::chooseFile(bigFile), [](QWidget *modal) {
                    // Left open: it closes itself at the end.
                    QVERIFY(qobject_cast<QProgressDialog *>(modal));
                }});
    QCOMPARE(model->rowCount(), 1 + bigLines);
    QCOMPARE(tableRow(w, 0), (TableRow{7, 8, 9}));
    QCOMPARE(tableRow(w, 1), (TableRow{1, -0.5, 0.25}));
    QCOMPARE(tableRow(w, bigLines), (TableRow{bigLines, -(bigLines - 1.0) - 0.5, 0.25}));
    // In batches, none larger than the loader's, the window answering meanwhile.
    QVERIFY2(watch.batches >= bigLines / 2048, qPrintable(QString::number(watch.batches)));
    QVERIFY(watch.largest <= 2048);
    QVERIFY2(watch.answeredBetween > 0, "the window did not answer between the batches");
    QVERIFY(watch.progressShown);
    QVERIFY(!w.findChild<QProgressDialog *>()); // gone with the read
    QCOMPARE(driver.unexpected, 0);

    // One step: the whole file goes with one undo.
    auto *undo = WindowUi(w).child<QAction>("actionUndo");
    QCOMPARE(undo->text(), QStringLiteral("Undo Open Data"));
    undo->trigger();
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(tableRow(w, 0), (TableRow{7, 8, 9}));
}

void tst_WindowOpen::cancelLeavesTableAsItWas()
{
    MainWindow w;
    setOpenDelays(w, 0); // the dialog at once
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    addPoint(w, 0.1, -0.0, 1e300);
    addPoint(w, 2, 3, 4);
    PointTableModel *model = windowModel(w);
    const TableRow first = tableRow(w, 0), second = tableRow(w, 1);

    // Cancel as the first batch is in the table: the rest never comes.
    BatchWatch watch(w, model);
    bool clicked = false;
    watch.onBatch = [&] {
        auto *progress = w.findChild<QProgressDialog *>();
        QVERIFY2(progress, "expected the progress dialog");
        QCOMPARE(progress->windowTitle(), QStringLiteral("Open Data"));
        QPushButton *cancel = progress->findChild<QPushButton *>();
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
        if (!clicked) {
            clicked = true;
            cancel->click();
        }
    };
    ModalDriver driver;
    driver.run([&] { QVERIFY(QMetaObject::invokeMethod(&w, "on_actionOpen_triggered")); },
               {ModalDriver::chooseFile(bigFile), [](QWidget *modal) {
                    QVERIFY(qobject_cast<QProgressDialog *>(modal)); // left to the batch
                }});
    QVERIFY(clicked);
    QCOMPARE(watch.batches, 1);
    QCOMPARE(driver.boxes.size(), 0); // a cancel needs no message
    QCOMPARE(model->rowCount(), 2);
    const TableRow firstAfter = tableRow(w, 0);
    QVERIFY(std::memcmp(&firstAfter, &first, sizeof first) == 0); // the -0 too
    QCOMPARE(tableRow(w, 1), second);
    QCOMPARE(WindowUi(w).child<QAction>("actionUndo")->text(), QStringLiteral("Undo Add Point"));
}

void tst_WindowOpen::fileThatCannotFitIsRefused()
{
    // Short lines, then a sparse terabyte: one of the guard's 16 samples finds 16,384
    // lines in 64 KiB, so it counts on about 17 thousand million points.
    const QString path = dir.filePath("huge.txt");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray lines;
        while (lines.size() < 64 * 1024)
            lines += "1\t2\n";
        QVERIFY(file.write(lines) == lines.size());
        if (!file.resize(qint64(1) << 40))
            QSKIP("the file system here holds no sparse terabyte file");
    }
    QString text;
    openRefused(path, &text);
    const QRegularExpression message(QStringLiteral("^(.+) holds about (\\d+) points; at most (\\d+) fit in this machine's memory$"));
    const QRegularExpressionMatch m = message.match(text);
    QVERIFY2(m.hasMatch(), qPrintable(text));
    QCOMPARE(m.captured(1), QDir::toNativeSeparators(path));
    QVERIFY(m.captured(2).toLongLong() > qint64(10000000000));
    QVERIFY(m.captured(3).toLongLong() < m.captured(2).toLongLong());
}

void tst_WindowOpen::guardCountsWhatReaderCounts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message"); // a regular expression; %1 the file's name
    const QString refused = QStringLiteral("^%1 holds about \\d+ points; at most 1000 fit in this machine's memory$");
    QTest::newRow("lone CR line ends") << "cr" << refused;
    QTest::newRow("a 2 MiB first line") << "long" << refused;
    // The guard's samples see none of these points: the reader stops at the limit.
    QTest::newRow("points hidden from the samples")
        << "hidden"
        << QStringLiteral("^Could not read the points from\n%1\n\nit holds more points than fit in this "
                          "machine's memory \\(at most 1000\\)$");
}

void tst_WindowOpen::guardCountsWhatReaderCounts()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    const QString path = dir.filePath(kind + ".txt");
    if (kind == "cr")
        QVERIFY(GuardFiles::writeCrOnly(path, 5000));
    else if (kind == "long")
        QVERIFY(GuardFiles::writeLongFirstLine(path, 300000));
    else
        QVERIFY(GuardFiles::writeHiddenPoints(path) > 100000);
    qputenv("KESTRAME_TEST_POINTS_THAT_FIT", "1000");

    QString text;
    openRefused(path, &text);
    const QRegularExpression expected(message.arg(QRegularExpression::escape(QDir::toNativeSeparators(path))));
    QVERIFY2(expected.match(text).hasMatch(), qPrintable(text));
}

QTEST_MAIN(tst_WindowOpen)
#include "tst_window_open.moc"
