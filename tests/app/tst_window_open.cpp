// Open Data of files too big to read in one go: the window answers while it reads,
// Cancel leaves the table as it was, and a file that cannot fit is refused first.
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

#include "app/mainwindow.h"
#include "support/modaldriver.h"
#include "support/windowui.h"

namespace {

constexpr int bigLines = 1000000;

// Line i holds the point (i + 1, -i - 0.5, 0.25): every X above 0 Hz, as a point's is.
bool writeBigFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text;
    for (int i = 0; i < bigLines; ++i) {
        text += QByteArray::number(i + 1) + '\t' + QByteArray::number(-i - 0.5, 'g', 17) + "\t0.25\n";
        if (text.size() > (1 << 20)) {
            file.write(text);
            text.clear();
        }
    }
    return file.write(text) == text.size() && file.flush();
}

QVector<double> row(QStandardItemModel *model, int r)
{
    return {model->index(r, 0).data().toDouble(), model->index(r, 1).data().toDouble(),
            model->index(r, 2).data().toDouble()};
}

} // namespace

class tst_WindowOpen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { clearSettings(); }
    void bigFileOpensWhileWindowAnswers();
    void cancelLeavesTableAsItWas();
    void fileThatCannotFitIsRefused();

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
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    addPoint(w, 7, 8, 9);
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);

    ModalDriver driver;
    bool progressShown = false;
    driver.run([&] { QVERIFY(QMetaObject::invokeMethod(&w, "on_actionOpen_triggered")); },
               {ModalDriver::chooseFile(bigFile), [&](QWidget *modal) {
                    // Left open: it closes itself at the end.
                    progressShown = qobject_cast<QProgressDialog *>(modal) != nullptr;
                }});
    ticker.stop();
    QStandardItemModel *model = windowModel(w);
    QCOMPARE(model->rowCount(), 1 + bigLines);
    QCOMPARE(row(model, 0), (QVector<double>{7, 8, 9}));
    QCOMPARE(row(model, 1), (QVector<double>{1, -0.5, 0.25}));
    QCOMPARE(row(model, bigLines), (QVector<double>{bigLines, -(bigLines - 1.0) - 0.5, 0.25}));
    QVERIFY(progressShown);
    QVERIFY2(ticks > 1, "the window did not answer while the file was read");
    QCOMPARE(driver.boxes.size(), 0);

    // One step: the whole file goes with one undo.
    auto *undo = WindowUi(w).child<QAction>("actionUndo");
    QCOMPARE(undo->text(), QStringLiteral("Undo Open Data"));
    undo->trigger();
    QCOMPARE(model->rowCount(), 1);
}

void tst_WindowOpen::cancelLeavesTableAsItWas()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    addPoint(w, 0.1, -0.0, 1e300);
    addPoint(w, 2, 3, 4);
    QStandardItemModel *model = windowModel(w);
    const QVector<double> first = row(model, 0), second = row(model, 1);

    ModalDriver driver;
    driver.run([&] { QVERIFY(QMetaObject::invokeMethod(&w, "on_actionOpen_triggered")); },
               {ModalDriver::chooseFile(bigFile), [&](QWidget *modal) {
                    auto *progress = qobject_cast<QProgressDialog *>(modal);
                    QVERIFY2(progress, "expected the progress dialog");
                    QCOMPARE(progress->windowTitle(), QStringLiteral("Open Data"));
                    QPushButton *cancel = progress->findChild<QPushButton *>();
                    QVERIFY(cancel);
                    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
                    cancel->click();
                }});
    QCOMPARE(driver.unexpected, 0);
    QCOMPARE(driver.boxes.size(), 0); // a cancel needs no message
    QCOMPARE(model->rowCount(), 2);
    const QVector<double> firstAfter = row(model, 0);
    QVERIFY(std::memcmp(firstAfter.constData(), first.constData(), 3 * sizeof(double)) == 0);
    QCOMPARE(row(model, 1), second);
    QCOMPARE(WindowUi(w).child<QAction>("actionUndo")->text(), QStringLiteral("Undo Add Point"));
}

void tst_WindowOpen::fileThatCannotFitIsRefused()
{
    // Short lines, then a sparse terabyte: about 250 thousand million points.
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
    MainWindow w;
    addPoint(w, 1, 2, 3);
    ModalDriver driver;
    driver.run([&] { QVERIFY(QMetaObject::invokeMethod(&w, "on_actionOpen_triggered")); },
               {ModalDriver::chooseFile(path), driver.closeMessage()});
    QCOMPARE(driver.unexpected, 0);
    QCOMPARE(driver.boxes.size(), 1);
    const QRegularExpression message(QStringLiteral("^(.+) holds about (\\d+) points; at most (\\d+) fit in this machine's memory$"));
    const QRegularExpressionMatch m = message.match(driver.boxes.first().text);
    QVERIFY2(m.hasMatch(), qPrintable(driver.boxes.first().text));
    QCOMPARE(m.captured(1), QDir::toNativeSeparators(path));
    QVERIFY(m.captured(2).toLongLong() > qint64(200000000000));
    QVERIFY(m.captured(3).toLongLong() < m.captured(2).toLongLong());
    QCOMPARE(windowModel(w)->rowCount(), 1);
    QCOMPARE(row(windowModel(w), 0), (QVector<double>{1, 2, 3}));
}

QTEST_MAIN(tst_WindowOpen)
#include "tst_window_open.moc"
