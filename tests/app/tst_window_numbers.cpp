// Numbers typed into the window's fields: what each field makes of a text, under a
// German system locale, where a comma is the decimal separator and a point groups
// thousands. Every field reads the point and no comma.
#include <QAbstractSpinBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

#include "app/mainwindow.h"
#include "support/modaldriver.h"
#include "support/windowui.h"

namespace {

const QString commaHint = QStringLiteral("Use a point as the decimal separator");
const QString xHint = QStringLiteral("X must be a frequency above 0 Hz");
const QString yHint = QStringLiteral("Y must be a finite level");
const QString dyHint = QStringLiteral("dY must be a finite spread, 0 or more");

// Old values: the Add Point dialog adds no point, the cells of the row hold 7, 8 and 9,
// the boxes their defaults.
const double cellsBefore[3] = {7.0, 8.0, 9.0};

// The line edit or table column a row of the table types into.
int columnOf(const QString &field)
{
    if (field.endsWith(QLatin1String(".dY")) || field == QLatin1String("ledY"))
        return 2;
    return field.endsWith(QLatin1String(".Y")) || field == QLatin1String("leY") ? 1 : 0;
}

} // namespace

class tst_WindowNumbers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void typedText_data();
    void typedText();
    void hintGivesBackTheStatus();

private:
    void addPointField(MainWindow &w);
    void cellField(MainWindow &w);
    void spinBoxField(MainWindow &w);
};

void tst_WindowNumbers::initTestCase()
{
    clearSettings();
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

namespace {

void row(const QString &field, const QString &typed, const QString &kept, bool confirmable, double value,
         const QString &shown, const QString &hint = {})
{
    QTest::newRow(qPrintable(field + QStringLiteral(": ") + typed))
        << field << typed << kept << confirmable << value << shown << hint;
}

// The text is taken as typed, as `value`; a spin box then shows `shown`.
void taken(const char *field, const QString &typed, double value, const QString &shown = {})
{
    row(QLatin1String(field), typed, typed, true, value, shown);
}

// Some keystrokes are refused; what they leave, `kept`, is taken as `value`.
void keptOut(const char *field, const QString &typed, const QString &kept, double value,
             const QString &shown = {})
{
    row(QLatin1String(field), typed, kept, true, value, shown);
}

// The text stays as typed but cannot be confirmed: the field keeps its old value. Add
// Point says why under its fields (hint).
void notConfirmable(const char *field, const QString &typed, const QString &hint = {})
{
    row(QLatin1String(field), typed, typed, false, 0.0, {}, hint);
}

// A number, but no value a point has: Add Point cannot be confirmed, a cell takes
// the text and keeps its old value; both say why.
void refused(const char *field, const QString &typed, const QString &hint)
{
    row(QLatin1String(field), typed, typed, false, 0.0, {}, hint);
}

} // namespace

void tst_WindowNumbers::typedText_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<bool>("confirmable");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("hint"); // why it is refused: under Add Point's fields, or in the status bar

    // Add Point's X: a frequency above 0 Hz, with or without a unit.
    taken("leX", "1.5", 1.5);
    refused("leX", "-2.5E-3", xHint);
    notConfirmable("leX", "1,5", commaHint);
    notConfirmable("leX", "1,000", commaHint);
    keptOut("leX", "1x5", "15", 15);
    taken("leX", "10M", 1e7);
    refused("leX", "0", xHint);
    refused("leX", "-1", xHint);
    taken("leX", "1e-300", 1e-300);
    taken("leX", "10 MHz", 1e7);
    taken("leX", "250k", 2.5e5);
    notConfirmable("leX", "2,5 MHz", commaHint);
    row("leX", "inf", "0", false, 0.0, {}, xHint); // no letter of it is a frequency's: "0" stays
    // Y and dY (X holds a frequency).
    taken("leY", "-42.5", -42.5);
    refused("leY", "inf", yHint);
    refused("leY", "nan", yHint);
    taken("ledY", "0.25", 0.25);
    refused("ledY", "-1", dyHint);
    refused("ledY", "inf", dyHint);

    // A cell of the point table, edited in place: X, then Y and dY.
    taken("twData", "1.5", 1.5);
    taken("twData", "2.5e7", 2.5e7);
    notConfirmable("twData", "1,5");
    notConfirmable("twData", "7e");
    keptOut("twData", "1d5", "15", 15);
    refused("twData", "0", xHint);
    refused("twData", "-1", xHint);
    taken("twData", "1e-300", 1e-300);
    taken("twData", "10 MHz", 1e7);
    notConfirmable("twData", "2,5 MHz");
    taken("twData", "250k", 2.5e5);
    keptOut("twData", "inf", "7", 7); // no letter of it is a frequency's: the 7 stays
    taken("twData.Y", "-1", -1);
    refused("twData.Y", "inf", yHint);
    refused("twData.dY", "-1", dyHint);

    // A plain spin box with one decimal: "Level (dBm):", -10 before.
    taken("dsbGeneratorLevel", "1.5", 1.5, "1.5");
    taken("dsbGeneratorLevel", "-3", -3, "-3.0");
    notConfirmable("dsbGeneratorLevel", "1,5");
    notConfirmable("dsbGeneratorLevel", "-2,");
    keptOut("dsbGeneratorLevel", "1.25", "1.2", 1.2, "1.2"); // a second decimal is not rounded away
    keptOut("dsbGeneratorLevel", "1e3", "13", 13, "13.0");

    // A whole-number spin box: "Settle (ms):", 200 before.
    taken("sbSettleMs", "1500", 1500, "1500");
    notConfirmable("sbSettleMs", "1,500");
    keptOut("sbSettleMs", "1.500", "1500", 1500, "1500");

    // A frequency box: "Start:", 1 MHz before.
    taken("dsbSweepStart", "10 MHz", 1e7, "10 MHz");
    taken("dsbSweepStart", "10M", 1e7, "10 MHz");
    taken("dsbSweepStart", "2.5e7", 2.5e7, "25 MHz");
    taken("dsbSweepStart", "250 kHz", 2.5e5, "250 kHz");
    taken("dsbSweepStart", "1.5G", 1.5e9, "1.5 GHz");
    taken("dsbSweepStart", "12345678", 12345678, "12.345678 MHz");
    taken("dsbSweepStart", "123.456789 MHz", 123456789, "123.456789 MHz");
    notConfirmable("dsbSweepStart", "1,5 MHz");
    notConfirmable("dsbSweepStart", "0.5"); // below its 1 Hz
    keptOut("dsbSweepStart", "10m", "10", 10, "10 Hz"); // no millihertz
    keptOut("dsbSweepStart", "5 x", "5 ", 5, "5 Hz");
}

void tst_WindowNumbers::typedText()
{
    QFETCH(QString, field);
    MainWindow w;
    WindowUi(w)->statusBar->clearMessage();
    if (field.startsWith(QLatin1String("le")))
        addPointField(w);
    else if (field.startsWith(QLatin1String("twData")))
        cellField(w);
    else
        spinBoxField(w);
}

// The hint covers the status text for a few seconds; then what it covered (here a
// fit's parameters) is back.
void tst_WindowNumbers::hintGivesBackTheStatus()
{
    MainWindow w;
    MainWindow::Delays delays;
    delays.hintMs = 500; // long enough to type under, short enough to wait for
    w.setDelays(delays);
    QStatusBar *bar = WindowUi(w)->statusBar;
    const QString parameters = QStringLiteral("Parameters A = -30; Fc = 5e+06; Fb = 4.8e+06; Ft = 5.2e+06");
    bar->showMessage(parameters);
    auto *box = WindowUi(w).child<QAbstractSpinBox>("dsbGeneratorLevel");
    QVERIFY(box);
    box->findChild<QLineEdit *>()->selectAll();
    QTest::keyClicks(box, QStringLiteral("1,"));
    QCOMPARE(bar->currentMessage(), commaHint);
    QTest::keyClicks(box, QStringLiteral("5"));
    QCOMPARE(bar->currentMessage(), commaHint);
    QTRY_COMPARE_WITH_TIMEOUT(bar->currentMessage(), parameters, 6000);
}

namespace {

// Types the text into a field that holds the old one selected, and checks what stays
// and whether the status bar asks for a point.
void type(QWidget *field, QLineEdit *edit, const QMainWindow &w)
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    edit->selectAll();
    QTest::keyClicks(field, typed);
    QCOMPARE(edit->text(), kept);
    QCOMPARE(w.statusBar()->currentMessage() == commaHint, typed.contains(QLatin1Char(',')));
}

} // namespace

void tst_WindowNumbers::addPointField(MainWindow &w)
{
    QFETCH(QString, field);
    QFETCH(bool, confirmable);
    QFETCH(double, value);
    QFETCH(QString, hint);
    ModalDriver driver;
    driver.run([&w] { WindowUi(w)->actionAddPoint->trigger(); }, {[&](QWidget *modal) {
        auto *dialog = static_cast<QDialog *>(modal);
        QPushButton *ok = modal->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        auto *hintLabel = modal->findChild<QLabel *>("lbHint");
        QVERIFY(hintLabel);
        // X's initial "0" is no frequency: the dialog opens refusing it.
        QVERIFY(!ok->isEnabled());
        QCOMPARE(hintLabel->text(), xHint);
        if (field != QLatin1String("leX"))
            modal->findChild<QLineEdit *>("leX")->setText(QStringLiteral("1e6"));
        auto *edit = modal->findChild<QLineEdit *>(field);
        type(edit, edit, w);
        if (QTest::currentTestFailed())
            return dialog->reject();
        QCOMPARE(ok->isEnabled(), confirmable);
        QCOMPARE(hintLabel->text(), hint);
        if (!confirmable) {
            dialog->accept(); // refused however it is asked for
            QVERIFY(modal->isVisible());
        }
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(modal->isVisible(), !confirmable);
        if (modal->isVisible())
            dialog->reject();
    }});
    QCOMPARE(driver.unexpected, 0);
    PointTableModel *model = windowModel(w);
    QCOMPARE(model->rowCount(), confirmable ? 1 : 0);
    if (confirmable)
        QCOMPARE(model->index(0, columnOf(field)).data().toDouble(), value);
}

void tst_WindowNumbers::cellField(MainWindow &w)
{
    QFETCH(QString, field);
    QFETCH(bool, confirmable);
    QFETCH(double, value);
    QFETCH(QString, hint);
    WindowUi ui(w);
    w.show();
    ui->dwData->show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    addPoint(w, cellsBefore[0], cellsBefore[1], cellsBefore[2]);
    const int column = columnOf(field);
    const double before = cellsBefore[column];
    const QModelIndex cell = windowModel(w)->index(0, column);
    ui->twData->edit(cell);
    auto *editor = qobject_cast<QLineEdit *>(ui->twData->indexWidget(cell));
    QVERIFY(editor);
    type(editor, editor, w);
    if (QTest::currentTestFailed())
        return;
    QTest::keyClick(editor, Qt::Key_Return);
    if (confirmable) {
        QTRY_VERIFY(!ui->twData->indexWidget(cell));
        QCOMPARE(cell.data().toDouble(), value);
    } else if (!hint.isEmpty()) {
        // Taken from the editor, kept out of the cell, and the status bar says why.
        QTRY_VERIFY(!ui->twData->indexWidget(cell));
        QCOMPARE(cell.data().toDouble(), before);
        QCOMPARE(w.statusBar()->currentMessage(), hint);
    } else {
        // Enter does not take it: the editor stays with the text, the cell as it was.
        QCoreApplication::processEvents();
        QCOMPARE(ui->twData->indexWidget(cell), editor);
        QCOMPARE(cell.data().toDouble(), before);
        QTest::keyClick(editor, Qt::Key_Escape);
        QTRY_VERIFY(!ui->twData->indexWidget(cell));
        QCOMPARE(cell.data().toDouble(), before);
    }
}

void tst_WindowNumbers::spinBoxField(MainWindow &w)
{
    QFETCH(QString, field);
    QFETCH(bool, confirmable);
    QFETCH(double, value);
    QFETCH(QString, shown);
    auto *box = WindowUi(w).child<QAbstractSpinBox>(qPrintable(field));
    QVERIFY(box);
    const double before = box->property("value").toDouble();
    const QString beforeText = box->text();
    auto *edit = box->findChild<QLineEdit *>();
    type(box, edit, w);
    if (QTest::currentTestFailed())
        return;
    QTest::keyClick(box, Qt::Key_Return);
    if (confirmable) {
        QCOMPARE(box->property("value").toDouble(), value);
        QCOMPARE(box->text(), shown);
    } else {
        // Back to the value it had before the text was typed.
        QCOMPARE(box->property("value").toDouble(), before);
        QCOMPARE(box->text(), beforeText);
    }
}

QTEST_MAIN(tst_WindowNumbers)
#include "tst_window_numbers.moc"
