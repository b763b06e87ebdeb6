// The recovery journal as the window tells of it: a write that fails (a full disk made
// small by KESTRAME_TEST_JOURNAL_BYTES) is said at once and until a write succeeds
// again, and a journal left with a damaged line or on a full disk is still offered.
#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include "app/mainwindow.h"
#include "data/pointjournal.h"
#include "support/journalfiles.h"
#include "support/modaldriver.h"
#include "support/windowui.h"

namespace {

// Presses the recovery question's button named `text`.
ModalHandler answerRecovery(const QString &text)
{
    return [text](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY2(box, "expected the recovery question");
        QVERIFY2(box->text().startsWith("Kestrame did not close normally."), qPrintable(box->text()));
        for (QAbstractButton *button : box->buttons())
            if (button->text() == text)
                return button->click();
        QFAIL("the question has no such button");
    };
}

} // namespace

class tst_WindowJournal : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        clearSettings();
        QDir(PointJournal::defaultFolder()).removeRecursively();
    }
    void cleanup() { qunsetenv("KESTRAME_TEST_JOURNAL_BYTES"); }
    void failedWriteIsSaidUntilMended();
    void damagedJournalGivesRecordsBefore_data();
    void damagedJournalGivesRecordsBefore();
    void fullDiskStillOffersLeftJournal();
};

void tst_WindowJournal::failedWriteIsSaidUntilMended()
{
    QTemporaryDir dir;
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    addPoint(w, 1, 2, 3);
    QCOMPARE(journalFiles().size(), 1);
    const QString journal = QDir(PointJournal::defaultFolder()).filePath(journalFiles().first());
    QVERIFY(!w.findChild<QLabel *>("lbJournalWarning"));

    // The disk fills: the next point cannot be journalled; the one after says nothing new.
    qputenv("KESTRAME_TEST_JOURNAL_BYTES", QByteArray::number(QFileInfo(journal).size() + 8));
    ModalDriver driver;
    driver.run([&] { addPoint(w, 4, 5, 6); }, {driver.closeMessage()});
    QTRY_COMPARE(driver.boxes.size(), 1);
    QCOMPARE(driver.boxes.first().title, QStringLiteral("Kestrame"));
    QCOMPARE(driver.boxes.first().text, QStringLiteral("The recovery journal cannot be written: %1. Save the table now.")
                                            .arg(QString::fromLocal8Bit(std::strerror(ENOSPC))));
    auto *warning = w.findChild<QLabel *>("lbJournalWarning");
    QVERIFY(warning);
    QVERIFY(warning->isVisible());
    QCOMPARE(warning->text(), QStringLiteral("Recovery journal not written"));
    addPoint(w, 7, 8, 9);
    QTest::qWait(20); // a second box would be open by now
    QCOMPARE(driver.boxes.size(), 1);
    QCOMPARE(driver.unexpected, 0);
    QVERIFY(w.findChild<QLabel *>("lbJournalWarning"));

    // Space again, and Save: the journal holds the whole table, and the warning goes.
    qputenv("KESTRAME_TEST_JOURNAL_BYTES", "100000000");
    driver.run([&] { QVERIFY(QMetaObject::invokeMethod(&w, "on_actionSave_triggered")); },
               {ModalDriver::chooseFile(dir.filePath("saved.txt"))});
    QCOMPARE(driver.unexpected, 0);
    QTRY_VERIFY(!w.findChild<QLabel *>("lbJournalWarning"));
    const JournalContents contents = readJournal(journal);
    QVERIFY(contents.readable);
    QCOMPARE(contents.points.size(), 3);
    QCOMPARE(contents.points[2].x, 7.0);
    QVERIFY(!contents.unsaved);
}

void tst_WindowJournal::damagedJournalGivesRecordsBefore_data()
{
    QTest::addColumn<bool>("recover");
    QTest::newRow("Recover") << true;
    QTest::newRow("Discard") << false;
}

void tst_WindowJournal::damagedJournalGivesRecordsBefore()
{
    QFETCH(bool, recover);
    QVERIFY(QDir().mkpath(PointJournal::defaultFolder()));
    const QString left = QDir(PointJournal::defaultFolder()).filePath("20260101-000000000-1.journal");
    {
        QFile file(left);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("KESTRAME-JOURNAL 1\nI 1 0 1 1 2 3\nI 1 1 1 4 5 6\nI 1 0 1 0x1p+0 zz\nI 1 0 1 7 8 9\n");
    }
    MainWindow w;
    ModalDriver driver;
    driver.run([&] { w.offerRecovery(); },
               {answerRecovery(recover ? "Recover" : "Discard"), driver.closeMessage()});
    QCOMPARE(driver.unexpected, 0);
    QCOMPARE(driver.boxes.size(), 1);
    const QString kept = QDir::toNativeSeparators(left + ".unreadable");
    QCOMPARE(driver.boxes.first().text,
             recover ? QStringLiteral("Recovered 2 points; line 4 of the journal was damaged and is kept in %1").arg(kept)
                     : QStringLiteral("Line 4 of a recovery journal was damaged; the journal is kept in %1").arg(kept));
    QVERIFY(QFile::exists(left + ".unreadable"));
    QVERIFY(!QFile::exists(left));
    QCOMPARE(windowModel(w)->rowCount(), recover ? 2 : 0);
    if (recover) {
        QCOMPARE(tableRow(w, 0), (TableRow{1, 2, 3}));
        QCOMPARE(tableRow(w, 1), (TableRow{4, 5, 6}));
    }
    driver.run([&] { w.offerRecovery(); });
    QCOMPARE(driver.unexpected, 0); // offered once only
}

void tst_WindowJournal::fullDiskStillOffersLeftJournal()
{
    {
        PointJournal left(PointJournal::defaultFolder());
        left.inserted(0, {{1, 2, 3}});
        left.sync();
    } // its tool gone, its lock with it
    qputenv("KESTRAME_TEST_JOURNAL_BYTES", "0"); // not even a lock file can be made
    MainWindow w;
    // The window itself journals nothing on that disk, and says so.
    QVERIFY2(WindowUi(w)->statusBar->currentMessage().startsWith("The table is not journalled"),
             qPrintable(WindowUi(w)->statusBar->currentMessage()));
    ModalDriver driver;
    driver.run([&] { w.offerRecovery(); }, {answerRecovery("Recover")});
    QCOMPARE(driver.unexpected, 0);
    QCOMPARE(windowModel(w)->rowCount(), 1);
    QCOMPARE(tableRow(w, 0), (TableRow{1, 2, 3}));
    QVERIFY(journalFiles().isEmpty()); // the left one is done with
}

QTEST_MAIN(tst_WindowJournal)
#include "tst_window_journal.moc"
