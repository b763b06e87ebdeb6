// The measurement record as the window keeps it: each row's origin in the saved file,
// through cell edits, undo and redo, Open Data and Save again; Measurement Details with
// its note and Use These Settings; Export Report; Save Points Only remembered.
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>

#include "app/mainwindow.h"
#include "measure/measurementrun.h"
#include "support/fakegpib.h"
#include "support/modaldriver.h"
#include "support/windowui.h"

namespace {

// The tests drive a MainWindow over the fake GPIB driver and check the record lines in the files
// it saves. measureRow produces rows that belong to a setup, addPoint produces typed ones, saveAs
// writes the table out and recordLines reads the record back. FakeGpib is state shared by the
// tests, so init resets it together with the stored settings, and a window is given
// FakeGpib::driver() before it measures. Menu actions that open a dialog run inside a ModalDriver,
// which answers the dialog while the call that opened it is still blocked.
const QByteArray identity("Kestrame,Fake Analyser,0,1.0");

QAction *action(QMainWindow &w, const char *name) { return WindowUi(w).child<QAction>(name); }

// Start pressed with two readings per point: the window asks the analyser who it is,
// then measures one row from the readings queued after the reply.
void measureRow(MainWindow &w)
{
    WindowUi ui(w);
    windowRun(w)->setReadingIntervalMs(0);
    ui->sbPointsCount->setValue(2);
    // The newline ends the reply on the bus; the record is expected to hold the identity without
    // it.
    FakeGpib::replies << identity + '\n';
    FakeGpib::queueReading(1e6, -30);
    FakeGpib::queueReading(1e6, -31);
    // Counted before the click, so the helper also works on a table that already has rows:
    // openedFileSavesTheSameRecord goes from 3 to 4 here.
    const int before = windowModel(w)->rowCount();
    ui->pbStartMeasure->click();
    QTRY_COMPARE_WITH_TIMEOUT(windowModel(w)->rowCount(), before + 1, 10000);
    // The row alone is not enough: the run must be idle too before the caller edits, saves or
    // measures again. A check that fails in this helper returns from the helper only, and the
    // calling test goes on, already marked as failed.
    QTRY_VERIFY_WITH_TIMEOUT(windowRun(w)->isIdle(), 10000);
}

// Save As to `path`, chosen in its dialog, with no other window expected.
void saveAs(MainWindow &w, const QString &path)
{
    ModalDriver driver;
    // The slot is called by its name through the meta-object, so renaming it still compiles and
    // fails here at run time.
    driver.run([&] { QVERIFY(QMetaObject::invokeMethod(&w, "on_actionSaveAs_triggered")); },
               {ModalDriver::chooseFile(path)});
    QCOMPARE(driver.unexpected, 0);
}

// The file's record: its comment lines, without their "# ".
QStringList recordLines(const QString &path)
{
    QFile file(path);
    // The reason comes back as a line of its own, so a failure message that prints the record
    // shows it.
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("cannot read ") + path};
    QStringList lines;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith("# "))
            lines << QString::fromUtf8(line.mid(2));
    return lines;
}

// A one-pole roll-off at 100 kHz, enough for a fit.
void addRollOff(MainWindow &w)
{
    // The level is -10·log10(1 + (f/1e5)²): about -0.04 at 1e4, -3.01 at 1e5 and -20.04 at 1e6, so
    // the points lie on both sides of the corner.
    for (const double f : {1e4, 3e4, 1e5, 3e5, 1e6})
        addPoint(w, f, -10 * std::log10(1 + f * f / 1e10), 0.1);
}

// Opens Measurement Details and hands the dialog to `inside`, then closes it.
void withDetails(MainWindow &w, const std::function<void(QDialog *)> &inside)
{
    ModalDriver driver;
    // Stays false if no dialog came up or it was not a QDialog, so the checks in `inside` cannot
    // be skipped unnoticed.
    bool shown = false;
    driver.run([&] { action(w, "actionMeasurementDetails")->trigger(); },
               {[&](QWidget *modal) {
                   auto *dialog = qobject_cast<QDialog *>(modal);
                   QVERIFY2(dialog, "expected Measurement Details");
                   shown = true;
                   // A failed QVERIFY in `inside` returns from that function only; the dialog is
                   // still closed by the next line and the blocked trigger() can return.
                   inside(dialog);
                   // Closing by reject() must not lose a typed note: detailsNoteAndSettings
                   // expects it in the table and in the saved file afterwards.
                   dialog->reject();
               }});
    QVERIFY(shown);
    QCOMPARE(driver.unexpected, 0);
}

// What a data row does to the table after the measurement. Undo and Redo act on the steps before
// them, so their place in the list matters.
enum class Step { AddPoint, EditCell, ScaleX, Undo, Redo };
using Steps = QVector<Step>;

} // namespace

// Lets QTest store Steps in a data column and QFETCH read it back. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Steps)

class tst_WindowRecord : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void rowOriginsInTheSavedFile_data();
    void rowOriginsInTheSavedFile();
    void openedFileSavesTheSameRecord();
    void detailsNoteAndSettings();
    void exportReportWritesPdf();
    void savePointsOnlyIsRemembered();

private:
    QTemporaryDir dir;
};

// QTest calls this before each test function and each data row, so replies left unread by one row
// cannot answer the next.
void tst_WindowRecord::init()
{
    QVERIFY(dir.isValid());
    FakeGpib::reset();
    clearSettings();
}

void tst_WindowRecord::rowOriginsInTheSavedFile_data()
{
    QTest::addColumn<Steps>("steps"); // after a row measured
    // Matched as whole lines: "rows: 1" is not satisfied by "rows: 1-2".
    QTest::addColumn<QStringList>("present");
    // Matched as beginnings of lines: "edited: " rules out any edited row, and "typed: 1" rules
    // out "typed: 1-2" as well.
    QTest::addColumn<QStringList>("absent");

    // The lines one measured row brings. The 2 readings per point are the value measureRow puts in
    // sbPointsCount.
    const QStringList setup{"setup: 1", "analyser identity: " + QString::fromLatin1(identity),
                            "readings per point: 2", "rows: 1"};
    QTest::newRow("measured") << Steps{} << setup << QStringList{"typed: 1", "edited: 1"};
    QTest::newRow("a point added after it") << Steps{Step::AddPoint} << setup + QStringList{"typed: 2"}
                                            << QStringList{"edited: 1"};
    // An edited value is no longer what the setup measured.
    QTest::newRow("its cell edited") << Steps{Step::EditCell} << QStringList{"edited: 1"}
                                     << QStringList{"setup: 1", "rows: 1", "analyser identity: "};
    // Undo has to bring back the row's origin along with its value, so the whole setup is expected
    // again.
    QTest::newRow("the edit undone") << Steps{Step::EditCell, Step::Undo} << setup << QStringList{"edited: 1"};
    QTest::newRow("the edit redone") << Steps{Step::EditCell, Step::Undo, Step::Redo} << QStringList{"edited: 1"}
                                     << QStringList{"setup: 1", "rows: 1"};
    // Scale X edits every row, typed or measured.
    QTest::newRow("X scaled") << Steps{Step::AddPoint, Step::ScaleX} << QStringList{"edited: 1-2"}
                              << QStringList{"setup: 1", "typed: "};
    // One undo covers both rows, and each gets its own origin back: row 1 measured, row 2 typed.
    QTest::newRow("the scaling undone") << Steps{Step::AddPoint, Step::ScaleX, Step::Undo}
                                        << setup + QStringList{"typed: 2"} << QStringList{"edited: "};
}

void tst_WindowRecord::rowOriginsInTheSavedFile()
{
    QFETCH(Steps, steps);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    measureRow(w);
    QVERIFY(FakeGpib::calls.contains("ibwrt 17 *IDN? 5"));
    for (const Step step : steps) {
        switch (step) {
        case Step::AddPoint: addPoint(w, 2e6, -40, 0.5); break;
        // The model counts from 0 and the record from 1, so index(0, 1) changes the row that the
        // record calls 1.
        case Step::EditCell: QVERIFY(windowModel(w)->setData(windowModel(w)->index(0, 1), -29.5)); break;
        case Step::ScaleX: {
            ModalDriver driver;
            driver.run([&] { action(w, "actionScaleX")->trigger(); }, {[](QWidget *modal) {
                           auto *dialog = qobject_cast<QInputDialog *>(modal);
                           QVERIFY2(dialog, "expected Scale X's question");
                           dialog->setTextValue("kHz");
                           dialog->accept();
                       }});
            QCOMPARE(driver.unexpected, 0);
            // The measured 1e6, taken as kHz, becomes 1e6 × 1000 = 1e9 Hz.
            QCOMPARE(tableRow(w, 0).x, 1e9);
            break;
        }
        case Step::Undo: action(w, "actionUndo")->trigger(); break;
        case Step::Redo: action(w, "actionRedo")->trigger(); break;
        }
    }
    const QString path = dir.filePath("origins.txt");
    saveAs(w, path);
    const QStringList record = recordLines(path);
    // The empty list is ruled out first because first() may not be called on one.
    QVERIFY2(!record.isEmpty() && record.first() == "Kestrame measurement record 1", qPrintable(record.join('\n')));
    for (const QString &line : present)
        QVERIFY2(record.contains(line), qPrintable(line + " missing from:\n" + record.join('\n')));
    for (const QString &line : absent)
        for (const QString &written : record)
            QVERIFY2(!written.startsWith(line), qPrintable(line + " written in:\n" + record.join('\n')));
}

void tst_WindowRecord::openedFileSavesTheSameRecord()
{
    // A measured row, a typed one and a typed one edited.
    const QString first = dir.filePath("first.txt");
    {
        MainWindow w;
        w.setGpibDriver(FakeGpib::driver());
        measureRow(w);
        addPoint(w, 2e6, -40, 0.5);
        addPoint(w, 3e6, -50, 0.5);
        // Column 0 is X. The third row was typed, and after this edit it must be listed as edited
        // only.
        QVERIFY(windowModel(w)->setData(windowModel(w)->index(2, 0), 3.5e6));
        saveAs(w, first);
    }
    const QStringList before = recordLines(first);
    for (const char *line : {"rows: 1", "typed: 2", "edited: 3"})
        QVERIFY2(before.contains(line), qPrintable(before.join('\n')));

    MainWindow again;
    // If the file cannot be read, the window gets no lines and the row count below fails.
    openLines(again, [&] {
        QFile file(first);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }());
    QCOMPARE(windowModel(again)->rowCount(), 3);
    const QString second = dir.filePath("second.txt");
    saveAs(again, second);
    // Takes its list by value and drops the "saved: " line, which belongs to one saving; the other
    // lines must agree in text and order.
    const auto withoutSaved = [](QStringList lines) {
        lines.erase(std::remove_if(lines.begin(), lines.end(), [](const QString &l) { return l.startsWith("saved: "); }),
                    lines.end());
        return lines;
    };
    QCOMPARE(withoutSaved(recordLines(second)), withoutSaved(before));

    // A row measured now has a setup of its own, after the file's.
    again.setGpibDriver(FakeGpib::driver());
    measureRow(again);
    const QString third = dir.filePath("third.txt");
    saveAs(again, third);
    const QStringList more = recordLines(third);
    const int setup2 = more.indexOf("setup: 2");
    // indexOf gives -1 for a missing line, and index 0 is the heading, so a line that was found is
    // above 0. The order wanted is "rows: 1", "setup: 2", "rows: 4": the file's three rows keep
    // their numbers and the new one is the fourth.
    QVERIFY2(setup2 > 0 && more.indexOf("rows: 1") > 0 && more.indexOf("rows: 1") < setup2
                 && more.indexOf("rows: 4") > setup2,
             qPrintable(more.join('\n')));
}

void tst_WindowRecord::detailsNoteAndSettings()
{
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    WindowUi ui(w);
    measureRow(w);
    const QString analyser = ui.child<QLineEdit>("leResource")->text();
    addRollOff(w);
    ui->pbCalculate->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.fitIsCurrent(), 10000);
    QVERIFY(w.lastFit().has_value());

    withDetails(w, [](QDialog *dialog) {
        auto *record = dialog->findChild<QPlainTextEdit *>("teRecord");
        auto *note = dialog->findChild<QPlainTextEdit *>("teNote");
        QVERIFY(record && note);
        QVERIFY(record->isReadOnly());
        QVERIFY2(record->toPlainText().contains("# analyser identity: " + QString::fromLatin1(identity)),
                 qPrintable(record->toPlainText()));
        note->setFocus();
        // Five key presses, which the window must join into one undo step.
        QTest::keyClicks(note, "DUT 7");
    });
    QCOMPARE(action(w, "actionUndo")->text(), QStringLiteral("Undo Edit Note"));
    QVERIFY2(w.fitIsCurrent(), "a note is no change of the points");
    const QString noted = dir.filePath("noted.txt");
    saveAs(w, noted);
    QVERIFY2(recordLines(noted).contains("note: DUT 7"), qPrintable(recordLines(noted).join('\n')));
    QVERIFY(recordLines(noted).filter(QRegularExpression("^fit: ")).size() == 1);

    // The typing was one step; undoing it leaves the fit current too.
    action(w, "actionUndo")->trigger();
    QVERIFY(w.fitIsCurrent());
    QVERIFY(action(w, "actionUndo")->text() != QStringLiteral("Undo Edit Note"));
    const QString unnoted = dir.filePath("unnoted.txt");
    saveAs(w, unnoted);
    QVERIFY(recordLines(unnoted).filter(QRegularExpression("^note: ")).isEmpty());

    // Other settings in the docks; the setup's come back, and nothing is sent.
    ui->sbPointsCount->setValue(9);
    QVERIFY(w.setResource("GPIB0::5::INSTR"));
    // Copied after the docks were changed and before the dialog opens, so the comparison at the
    // end covers just what Use These Settings does.
    const QStringList calls = FakeGpib::calls;
    withDetails(w, [](QDialog *dialog) {
        auto *setups = dialog->findChild<QComboBox *>("cbSetup");
        auto *use = dialog->findChild<QPushButton *>("pbUseSettings");
        QVERIFY(setups && use);
        // Only the measured row has a setup; the five typed roll-off points add none.
        QCOMPARE(setups->count(), 1);
        setups->setCurrentIndex(0);
        use->click();
    });
    QCOMPARE(ui->sbPointsCount->value(), 2);
    QCOMPARE(ui.child<QLineEdit>("leResource")->text(), analyser);
    QCOMPARE(statusText(w), QStringLiteral("The setup's settings are in the docks; nothing is measured until you start it"));
    QCOMPARE(FakeGpib::calls, calls);
}

void tst_WindowRecord::exportReportWritesPdf()
{
    MainWindow w;
    w.setGpibDriver(FakeGpib::driver());
    measureRow(w);
    addRollOff(w);
    const QString path = dir.filePath("report.pdf");
    ModalDriver driver;
    driver.run([&] { action(w, "actionExportReport")->trigger(); }, {ModalDriver::chooseFile(path)});
    QCOMPARE(driver.unexpected, 0);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A PDF file starts with these four bytes, so an empty file or another format fails.
    QCOMPARE(file.read(4), QByteArray("%PDF"));
    QCOMPARE(statusText(w), QStringLiteral("Report exported to report.pdf"));
}

void tst_WindowRecord::savePointsOnlyIsRemembered()
{
    // The order matters: the first pass starts from an empty store and expects the action
    // unchecked, the second starts from the checked state the first one left.
    for (const bool chosen : {true, false}) {
        {
            MainWindow w;
            QCOMPARE(action(w, "actionSavePointsOnly")->isChecked(), !chosen);
            // The window is then destroyed without close(), so the choice has to be stored without
            // one.
            action(w, "actionSavePointsOnly")->trigger();
        }
        MainWindow next;
        QCOMPARE(action(next, "actionSavePointsOnly")->isChecked(), chosen);
    }
}

QTEST_MAIN(tst_WindowRecord)
#include "tst_window_record.moc"
