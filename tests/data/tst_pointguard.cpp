// The memory guard before a point file is read, and the limit the reader keeps to
// when the guard's estimate is low: the guard counts the line ends the reader takes,
// over the whole file, and what is not a regular file is never read.
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include "data/pointfile.h"
#include "data/pointfileloader.h"
#include "support/guardfiles.h"

// The tests share one temporary folder, so each fixture has a name of its own in it; the folder
// and its files go when the test object does.
class tst_PointGuard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }
    // Qt Test calls this after each test function and each data row, failed ones too, so a limit
    // set by one test cannot reach the next.
    void cleanup() { qunsetenv("KESTRAME_TEST_POINTS_THAT_FIT"); }
    void estimateCountsReaderLines_data();
    void estimateCountsReaderLines();
    void guardRefusesBeforeReading();
    void readerStopsAtLimit();
    void notARegularFile_data();
    void notARegularFile();

private:
    qint64 pointsRead(const QString &path);
    QTemporaryDir dir;
};

// Gives the count the estimate is measured against, by running the reader without a limit and
// counting its calls. A file that does not open gives -1, and no whole estimate passes the check
// for -1: it would have to be at least -0.8 and at most -0.25.
qint64 tst_PointGuard::pointsRead(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    qint64 points = 0;
    readPoints(file, [&points](double, double, double) { ++points; });
    return points;
}

void tst_PointGuard::estimateCountsReaderLines_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes"); // empty: made by GuardFiles
    QTest::newRow("LF") << "lf.txt" << QByteArray("1\t2\n3\t4\n5\t6\n");
    QTest::newRow("CR LF") << "crlf.txt" << QByteArray("1\t2\r\n3\t4\r\n5\t6\r\n");
    // The last line has no line end, yet it holds a point: two line ends, three points.
    QTest::newRow("lone CR, last line open") << "cr.txt" << QByteArray("1\t2\r3\t4\r5\t6");
    QTest::newRow("CR only, 200,000 lines") << "cronly.txt" << QByteArray();
    QTest::newRow("2 MiB first line") << "longfirst.txt" << QByteArray();
}

void tst_PointGuard::estimateCountsReaderLines()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    const QString path = dir.filePath(name);
    if (name == "cronly.txt")
        QVERIFY(GuardFiles::writeCrOnly(path, 200000));
    else if (name == "longfirst.txt")
        QVERIFY(GuardFiles::writeLongFirstLine(path, 300000));
    else
        QVERIFY(GuardFiles::writeFile(path, bytes));
    const qint64 read = pointsRead(path);
    // The allowed band is relative, with one line to spare for small files: for 3 points it runs
    // from 2.4 to 4.75, so 3 and 4 pass and 2 fails.
    const qint64 estimate = estimatedPointCount(path);
    // Never far below what the reader finds (the comment line counts as a line).
    QVERIFY2(estimate >= read * 0.8 && estimate <= read * 1.25 + 1,
             qPrintable(QStringLiteral("estimate %1, read %2").arg(estimate).arg(read)));
}

void tst_PointGuard::guardRefusesBeforeReading()
{
    const QString cr = dir.filePath("guard-cr.txt");
    QVERIFY(GuardFiles::writeCrOnly(cr, 5000));
    qputenv("KESTRAME_TEST_POINTS_THAT_FIT", "1000");
    qint64 fit = 0;
    // The second argument is the name that the message shows; the path is used to find the file.
    const QString refusal = pointsThatCannotFit(cr, "shown.txt", &fit);
    QCOMPARE(fit, qint64(1000));
    QVERIFY2(refusal.startsWith("shown.txt holds about 5000 points; at most 1000 fit in this machine's memory"),
             qPrintable(refusal));
    // A limit equal to the estimate still fits, and an empty string means no refusal.
    qputenv("KESTRAME_TEST_POINTS_THAT_FIT", "5000");
    QCOMPARE(pointsThatCannotFit(cr, "shown.txt", &fit), QString());
}

void tst_PointGuard::readerStopsAtLimit()
{
    const QString path = dir.filePath("hidden.txt");
    const qint64 hidden = GuardFiles::writeHiddenPoints(path);
    QVERIFY(hidden > 100000);
    // The rest of the test needs a file that the guard would let through, so a fixture that no
    // longer fools the estimate fails here and not further down.
    QVERIFY2(estimatedPointCount(path) < 1000, "the fixture no longer hides its points from the guard");
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    qint64 handed = 0;
    bool tooMany = false;
    QVERIFY(!readPoints(file, [&handed](double, double, double) { ++handed; }, nullptr, 1000, &tooMany));
    QVERIFY(tooMany);
    QCOMPARE(handed, qint64(1000));
    QVERIFY2(file.pos() < 256 * 1024, "the reader went on after the limit");

    // Exactly the limit is no reason to stop.
    QVERIFY(file.seek(0));
    handed = 0;
    // The flag is still true from the stopped run, so the check below also shows that the reader
    // resets it.
    QVERIFY(readPoints(file, [&handed](double, double, double) { ++handed; }, nullptr, hidden, &tooMany));
    QVERIFY(!tooMany);
    QCOMPARE(handed, hidden);
}

void tst_PointGuard::notARegularFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("endless device") << "/dev/zero";
    QTest::newRow("FIFO without a writer") << "fifo";
    QTest::newRow("folder") << ".";
}

void tst_PointGuard::notARegularFile()
{
    QFETCH(QString, path);
    // Names without a leading slash are taken inside the temporary folder, so "." is that folder
    // itself.
    path = path.startsWith('/') ? path : dir.filePath(path);
    // mkfifo fails when the name exists, hence the check before it.
    if (path.endsWith("fifo") && !QFile::exists(path))
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    QFile file;
    QString error;
    QVERIFY(!openPointFile(file, path, &error)); // and returns: a FIFO is not waited on
    QCOMPARE(error, QStringLiteral("not a regular file"));
    QCOMPARE(estimatedPointCount(path), qint64(-1));
}

QTEST_GUILESS_MAIN(tst_PointGuard)
#include "tst_pointguard.moc"
