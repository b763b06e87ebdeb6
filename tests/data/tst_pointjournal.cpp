#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "data/pointjournal.h"
#include "support/samebits.h"

namespace {

// Doubles a decimal print of 15 digits would change, and the special ones.
QVector<cPoint> awkwardPoints()
{
    return {{0.1, -0.0, std::nextafter(0.1, 1.0)},
            {std::numeric_limits<double>::denorm_min(), 1e300, -std::numeric_limits<double>::infinity()},
            {1.0 / 3.0, -20.000000000000004, std::numeric_limits<double>::infinity()}};
}

QString onlyJournal(const QString &folder)
{
    const QStringList names = QDir(folder).entryList({"*.journal"}, QDir::Files);
    return names.size() == 1 ? QDir(folder).filePath(names.first()) : QString();
}

bool appendBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
}

} // namespace

class tst_PointJournal : public QObject
{
    Q_OBJECT

private slots:
    void replaysEveryKindOfChange();
    void everyDoubleReadsBack();
    void originsReadBack();
    void journalWithoutOriginsReadsRowsAsOpened();
    void savedStateIsNotOffered();
    void cutLastLineIsDropped_data();
    void cutLastLineIsDropped();
    void unreadableJournalIsPutAside_data();
    void unreadableJournalIsPutAside();
    void damagedLineKeepsRecordsBefore_data();
    void damagedLineKeepsRecordsBefore();
    void fullDiskStopsAppendsUntilSnapshot();
    void journalThatCannotBeLockedIsOffered();
    void killedToolLeavesItsTable();
    void runningToolKeepsItsJournal();
    void discardedJournalIsGone();
};

void tst_PointJournal::replaysEveryKindOfChange()
{
    QTemporaryDir dir;
    QVector<cPoint> expected = awkwardPoints();
    {
        PointJournal journal(dir.path());
        QVERIFY2(journal.isOpen(), qPrintable(journal.errorString()));
        journal.inserted(0, expected);
        journal.inserted(1, {{5, 6, 7}, {8, 9, 10}}); // before row 1
        expected.insert(1, cPoint{5, 6, 7});
        expected.insert(2, cPoint{8, 9, 10});
        journal.removed(3, 2); // the last two awkward points
        expected.remove(3, 2);
        journal.cellSet(0, 2, std::nan(""));
        expected[0].dY = std::nan("");
        journal.cellSet(2, 1, -0.0);
        expected[2].y = -0.0;
        journal.sync();
        QVERIFY(journal.errorString().isEmpty());
    } // kept: as a crash leaves it
    const JournalContents contents = readJournal(onlyJournal(dir.path()));
    QVERIFY2(contents.readable, qPrintable(contents.error));
    QVERIFY(sameBits(contents.points, expected));
    QVERIFY(contents.unsaved);
    QVERIFY(std::abs(contents.lastChange.msecsTo(QDateTime::currentDateTime())) < 60000);
}

void tst_PointJournal::everyDoubleReadsBack()
{
    // Random bit patterns (every exponent, subnormals, both zeros) and the edges.
    QRandomGenerator random(29);
    QVector<cPoint> points;
    for (int i = 0; i < 20000; ++i) {
        double v[3];
        for (double &d : v) {
            quint64 bits = random.generate64();
            if (((bits >> 52) & 0x7ff) == 0x7ff)
                bits &= ~(quint64(1) << 62); // not a NaN payload, which no print keeps
            std::memcpy(&d, &bits, sizeof d);
        }
        points.append({v[0], v[1], v[2]});
    }
    points.append({std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                   -std::numeric_limits<double>::denorm_min()});
    points.append({0.0, -0.0, std::numeric_limits<double>::min() - std::numeric_limits<double>::denorm_min()});
    QTemporaryDir dir;
    PointJournal journal(dir.path());
    journal.inserted(0, points);
    journal.sync();
    const JournalContents contents = readJournal(journal.fileName());
    QVERIFY2(contents.readable && contents.damagedLine == 0, qPrintable(contents.error));
    QVERIFY(sameBits(contents.points, points));
}

void tst_PointJournal::savedStateIsNotOffered()
{
    QTemporaryDir dir;
    PointJournal journal(dir.path());
    journal.inserted(0, awkwardPoints());
    journal.snapshot(awkwardPoints(), true); // a save
    JournalContents contents = readJournal(journal.fileName());
    QVERIFY(sameBits(contents.points, awkwardPoints()));
    QVERIFY(!contents.unsaved);

    journal.removed(0, 1);
    QVERIFY(readJournal(journal.fileName()).unsaved);
    journal.inserted(0, {awkwardPoints().first()}); // undone
    journal.markSaved();                            // back to what was saved
    contents = readJournal(journal.fileName());
    QVERIFY(sameBits(contents.points, awkwardPoints()));
    QVERIFY(!contents.unsaved);
}

void tst_PointJournal::cutLastLineIsDropped_data()
{
    QTest::addColumn<QByteArray>("cut");
    QTest::newRow("in a number") << QByteArray("I 1700000000000 3 1 0x1.8p+0 0x1p+1 0x1.");
    QTest::newRow("before its numbers") << QByteArray("I 17000");
    QTest::newRow("a removal") << QByteArray("R 1700000000000 0");
}

void tst_PointJournal::cutLastLineIsDropped()
{
    QFETCH(QByteArray, cut);
    QTemporaryDir dir;
    PointJournal journal(dir.path());
    journal.inserted(0, awkwardPoints());
    journal.sync();
    QVERIFY(appendBytes(journal.fileName(), cut));
    const JournalContents contents = readJournal(journal.fileName());
    QVERIFY2(contents.readable, qPrintable(contents.error));
    QVERIFY(sameBits(contents.points, awkwardPoints()));
}

void tst_PointJournal::unreadableJournalIsPutAside_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("not a journal") << QByteArray("1\t2\t3\n");
    QTest::newRow("another version") << QByteArray("KESTRAME-JOURNAL 3\nI 1 0 1 1 2 3\n");
}

void tst_PointJournal::unreadableJournalIsPutAside()
{
    QFETCH(QByteArray, text);
    QTemporaryDir dir;
    const QString path = dir.filePath("20260101-000000000-1.journal");
    QVERIFY(appendBytes(path, text));
    std::vector<LeftJournal> left = LeftJournal::find(dir.path());
    QCOMPARE(int(left.size()), 1);
    const JournalContents contents = left.front().read();
    QVERIFY(!contents.readable);
    QVERIFY(!contents.error.isEmpty());
    const QString aside = left.front().putAside();
    QVERIFY(!aside.isEmpty());
    QVERIFY(!QFile::exists(path));
    QFile kept(aside);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), text); // never lost, never changed
    QCOMPARE(int(LeftJournal::find(dir.path()).size()), 0);
}

void tst_PointJournal::damagedLineKeepsRecordsBefore_data()
{
    // Two good records (rows (1,2,3) and (4,5,6)), then the damaged line 4, then a good
    // record that must not be read: it may build on a change that the damage lost.
    QTest::addColumn<QByteArray>("damaged");
    QTest::addColumn<int>("pointsBefore");
    const QByteArray good = "I 1 0 1 1 2 3\nI 1 1 1 4 5 6\n";
    QTest::newRow("a number that is not one") << QByteArray(good + "I 1 0 1 0x1p+0 zz 0x0p+0\n") << 2;
    QTest::newRow("a row that is not there") << QByteArray(good + "R 1 2 1\n") << 2;
    QTest::newRow("more rows than the line holds") << QByteArray(good + "I 1 0 2000000000 0x1p+0\n") << 2;
    QTest::newRow("a column that is not there") << QByteArray(good + "E 1 0 3 0x1p+0\n") << 2;
    QTest::newRow("random bytes of a power cut") << QByteArray(good + QByteArray("\x00\xff\x13I 9", 6) + "\n") << 2;
    QTest::newRow("the first record") << QByteArray("I 1 0 1 1 zz 3\nI 1 1 1 4 5 6\nI 1 2 1 7 8 9\nI 1 3 1 7 8 9\n") << 0;
}

void tst_PointJournal::damagedLineKeepsRecordsBefore()
{
    QFETCH(QByteArray, damaged);
    QFETCH(int, pointsBefore);
    QTemporaryDir dir;
    const QString path = dir.filePath("20260101-000000000-1.journal");
    QVERIFY(appendBytes(path, "KESTRAME-JOURNAL 1\n" + damaged + "I 1 0 1 7 8 9\n"));
    const JournalContents contents = readJournal(path);
    QVERIFY2(contents.readable, qPrintable(contents.error));
    QCOMPARE(contents.damagedLine, qint64(pointsBefore == 0 ? 2 : 4));
    const QVector<cPoint> before = QVector<cPoint>{{1, 2, 3}, {4, 5, 6}}.mid(0, pointsBefore);
    QVERIFY(sameBits(contents.points, before));
    QVERIFY(contents.unsaved == (pointsBefore > 0));
}

void tst_PointJournal::fullDiskStopsAppendsUntilSnapshot()
{
    QTemporaryDir dir;
    PointJournal journal(dir.path());
    QVERIFY(journal.isOpen());
    journal.inserted(0, {{1, 2, 3}});
    journal.sync();
    QVERIFY(!journal.needsSnapshot());
    // The disk fills: what is there stays, the next record does not fit.
    const qint64 used = QFileInfo(journal.fileName()).size();
    qputenv("KESTRAME_TEST_JOURNAL_BYTES", QByteArray::number(used + 10));
    journal.inserted(1, {{4, 5, 6}});
    QVERIFY(journal.needsSnapshot());
    QCOMPARE(journal.failureReason(), QString::fromLocal8Bit(std::strerror(ENOSPC)));
    QVERIFY(journal.errorString().contains(journal.fileName()));
    // A short record would fit, but it would be replayed onto a table lacking row 1.
    journal.removed(0, 1);
    journal.sync();
    QCOMPARE(QFileInfo(journal.fileName()).size(), used);
    QVERIFY(sameBits(readJournal(journal.fileName()).points, {{1, 2, 3}}));
    // A snapshot that does not fit either leaves the old file whole.
    journal.snapshot({{4, 5, 6}, {7, 8, 9}}, false);
    QVERIFY(journal.needsSnapshot());
    QVERIFY(sameBits(readJournal(journal.fileName()).points, {{1, 2, 3}}));
    QCOMPARE(QDir(dir.path()).entryList({"*.new"}, QDir::Files).size(), 0);
    // Space again: the snapshot mends it, and records follow it again.
    qputenv("KESTRAME_TEST_JOURNAL_BYTES", "1000000");
    journal.snapshot({{4, 5, 6}}, false);
    QVERIFY(!journal.needsSnapshot());
    QVERIFY(journal.errorString().isEmpty());
    journal.inserted(1, {{7, 8, 9}});
    journal.sync();
    qunsetenv("KESTRAME_TEST_JOURNAL_BYTES");
    QVERIFY(sameBits(readJournal(journal.fileName()).points, {{4, 5, 6}, {7, 8, 9}}));
}

void tst_PointJournal::journalThatCannotBeLockedIsOffered()
{
    QTemporaryDir dir;
    const QString left = dir.filePath("20260101-000000000-1.journal");
    QVERIFY(appendBytes(left, "KESTRAME-JOURNAL 1\nI 1 0 1 1 2 3\n"));
    PointJournal running(dir.path()); // its lock is there before the disk fills
    QVERIFY(running.isOpen());
    qputenv("KESTRAME_TEST_JOURNAL_BYTES", "0");
    std::vector<LeftJournal> found = LeftJournal::find(dir.path());
    PointJournal full(dir.path()); // a start on the full disk journals nothing
    qunsetenv("KESTRAME_TEST_JOURNAL_BYTES");
    QVERIFY(!full.isOpen());
    QVERIFY(!full.errorString().isEmpty());
    // The running tool's journal is its own; the left one is offered without a lock.
    QCOMPARE(int(found.size()), 1);
    QCOMPARE(found.front().fileName(), left);
    QVERIFY(found.front().isUnlocked());
    QVERIFY(sameBits(found.front().read().points, {{1, 2, 3}}));
    found.front().remove();
    QVERIFY(!QFile::exists(left));
}

void tst_PointJournal::killedToolLeavesItsTable()
{
    QTemporaryDir dir;
    QProcess tool;
    tool.start(QStringLiteral(KESTRAME_JOURNAL_WRITER),
               {dir.path(), "0x1.999999999999ap-4", "-0", "4e-320", "7e7", "-inf", "0.30000000000000004"});
    QVERIFY(tool.waitForReadyRead(10000));
    QCOMPARE(tool.readLine(), QByteArray("ready\n"));
    tool.kill(); // SIGKILL: no chance to clean up
    QVERIFY(tool.waitForFinished(5000));

    std::vector<LeftJournal> left = LeftJournal::find(dir.path());
    QCOMPARE(int(left.size()), 1);
    const JournalContents contents = left.front().read();
    QVERIFY2(contents.readable, qPrintable(contents.error));
    QVERIFY(contents.unsaved);
    const QVector<cPoint> expected{{0.1, -0.0, 4e-320}, {7e7, -std::numeric_limits<double>::infinity(), 0.30000000000000004}};
    QVERIFY(sameBits(contents.points, expected));
    // Taken by this start: no other start takes it while it is being offered.
    QCOMPARE(int(LeftJournal::find(dir.path()).size()), 0);
    left.front().remove();
    QVERIFY(QDir(dir.path()).entryList({"*.journal"}, QDir::Files).isEmpty());
}

void tst_PointJournal::runningToolKeepsItsJournal()
{
    QTemporaryDir dir;
    QProcess tool;
    tool.start(QStringLiteral(KESTRAME_JOURNAL_WRITER), {dir.path(), "1", "2", "3"});
    QVERIFY(tool.waitForReadyRead(10000));
    QCOMPARE(tool.readLine(), QByteArray("ready\n"));
    QTest::qWait(100);
    QCOMPARE(int(LeftJournal::find(dir.path()).size()), 0); // it is alive: its journal is its own
    // And a journal of this process's own is not "left" either.
    PointJournal own(dir.path());
    QVERIFY(own.isOpen());
    QCOMPARE(int(LeftJournal::find(dir.path()).size()), 0);
    tool.kill();
    QVERIFY(tool.waitForFinished(5000));
    QCOMPARE(int(LeftJournal::find(dir.path()).size()), 1);
}

void tst_PointJournal::discardedJournalIsGone()
{
    QTemporaryDir dir;
    {
        PointJournal journal(dir.path());
        journal.inserted(0, awkwardPoints());
        journal.discard();
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void tst_PointJournal::originsReadBack()
{
    QTemporaryDir dir;
    const SetupRef setup = std::make_shared<RecordSetup>();
    setup->entries = {{RecordKey::analyser, QStringLiteral("GPIB0::21::INSTR")},
                      {RecordKey::commands, QStringLiteral("Custom\nmarker X: MKF?")}};
    setup->pointAt(QDateTime::fromString(QStringLiteral("2027-01-05T01:00:00Z"), Qt::ISODate));
    const SourceRef source = std::make_shared<OpenedSource>(
        OpenedSource{QStringLiteral("old band.txt"), {{QStringLiteral("operator"), QStringLiteral("J. Doe")}}, {}});
    {
        PointJournal journal(dir.path());
        QVERIFY(journal.isOpen());
        journal.inserted(0, {{1, 2, 3}, {4, 5, 6}}, {RowOrigin::measured(setup), RowOrigin::measured(setup)});
        // The setup's span grows with a later point: the journal has it too.
        setup->pointAt(QDateTime::fromString(QStringLiteral("2027-01-05T01:30:00Z"), Qt::ISODate));
        journal.inserted(2, {{7, 8, 9}}, {RowOrigin::measured(setup)});
        journal.inserted(0, {{10, 11, 12}, {13, 14, 15}}, {RowOrigin::opened(source), RowOrigin::typed()});
        // An edit makes row 2 edited; its undo gives the row its setup back, row 3 stays edited.
        journal.cellSet(2, 1, 99);
        journal.originsSet(2, {RowOrigin::edited(RowOrigin::measured(setup))});
        journal.originsSet(3, {RowOrigin::edited(RowOrigin::measured(setup))});
        journal.originsSet(2, {RowOrigin::measured(setup)});
        journal.removed(1, 1);
        journal.sync();
    }
    const JournalContents contents = readJournal(onlyJournal(dir.path()));
    QVERIFY2(contents.readable, qPrintable(contents.error));
    QCOMPARE(contents.damagedLine, 0);
    QCOMPARE(contents.points.size(), 4);
    QCOMPARE(contents.origins.size(), 4);
    const RowOrigins &o = contents.origins;
    QCOMPARE(o[0].kind, RowOrigin::Kind::Opened);
    QCOMPARE(o[0].source->file, QStringLiteral("old band.txt"));
    QCOMPARE(o[0].source->head, source->head);
    QCOMPARE(o[1].kind, RowOrigin::Kind::Measured);
    QCOMPARE(o[2].kind, RowOrigin::Kind::Edited);
    QCOMPARE(o[3].kind, RowOrigin::Kind::Measured);
    // One setup for the rows that shared one, with its keys and its whole span.
    QCOMPARE(o[1].setup, o[3].setup);
    QCOMPARE(o[1].setup->entries, setup->entries);
    QCOMPARE(o[1].setup->measuredValue(), QStringLiteral("2027-01-05T01:00:00Z/2027-01-05T01:30:00Z"));

    // A snapshot defines again what its rows refer to.
    {
        PointJournal journal(dir.path() + QStringLiteral("/b"));
        journal.snapshot(contents.points, contents.origins, true);
    }
    const JournalContents again = readJournal(onlyJournal(dir.path() + QStringLiteral("/b")));
    QCOMPARE(again.origins.size(), 4);
    for (int row = 0; row < 4; ++row)
        QCOMPARE(again.origins[row].kind, o[row].kind);
    QCOMPARE(again.origins[3].setup->entries, setup->entries);
    QCOMPARE(again.origins[0].source->file, QStringLiteral("old band.txt"));
}

void tst_PointJournal::journalWithoutOriginsReadsRowsAsOpened()
{
    // A journal an earlier version left: its rows are offered, each as opened.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.journal"));
    QVERIFY(appendBytes(path, "KESTRAME-JOURNAL 1\nI 1 0 2 1 2 3 4 5 6\nE 2 1 0 0x1p+3\nR 3 0 1\nI 4 1 1 7 8 9\n"));
    const JournalContents contents = readJournal(path);
    QVERIFY2(contents.readable, qPrintable(contents.error));
    QCOMPARE(contents.damagedLine, 0);
    QCOMPARE(contents.points.size(), 2);
    QCOMPARE(contents.origins.size(), 2);
    for (const RowOrigin &o : contents.origins)
        QCOMPARE(o.kind, RowOrigin::Kind::Opened);
    // Origin records belong to the new version: in an old journal they are damage.
    QVERIFY(appendBytes(path, "G 5 0 1 t 0 0\n"));
    QCOMPARE(readJournal(path).damagedLine, 6);
}

QTEST_MAIN(tst_PointJournal)
#include "tst_pointjournal.moc"
