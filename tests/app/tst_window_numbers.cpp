// Numbers typed into the window's fields: what each field makes of a text, under a
// German system locale, where a comma is the decimal separator and a point groups
// thousands. Every field reads the point and no comma.
#include <QAbstractSpinBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

#include "app/mainwindow.h"
#include "support/modaldriver.h"
#include "support/windowui.h"

namespace {

const QString commaHint = QStringLiteral("Use a point as the decimal separator");

// Old values: the Add Point dialog adds no point, the cell holds 7, the boxes their defaults.
const double cellBefore = 7.0;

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
         const QString &shown)
{
    QTest::newRow(qPrintable(field + QStringLiteral(": ") + typed))
        << field << typed << kept << confirmable << value << shown;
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

// The text stays as typed but cannot be confirmed: the field keeps its old value.
void notConfirmable(const char *field, const QString &typed)
{
    row(QLatin1String(field), typed, typed, false, 0.0, {});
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

    // Add Point's X (Y and dY share its validator).
    taken("leX", "1.5", 1.5);
    taken("leX", "-2.5E-3", -2.5e-3);
    notConfirmable("leX", "1,5");
    notConfirmable("leX", "1,000");
    keptOut("leX", "1x5", "15", 15);
    keptOut("leX", "10M", "10", 10); // units belong to the frequency boxes

    // A cell of the point table, edited in place.
    taken("twData", "1.5", 1.5);
    taken("twData", "2.5e7", 2.5e7);
    notConfirmable("twData", "1,5");
    notConfirmable("twData", "7e");
    keptOut("twData", "1d5", "15", 15);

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
    if (field == QLatin1String("leX"))
        addPointField(w);
    else if (field == QLatin1String("twData"))
        cellField(w);
    else
        spinBoxField(w);
}

// The hint covers the status text for a few seconds; then what it covered (here a
// fit's parameters) is back.
void tst_WindowNumbers::hintGivesBackTheStatus()
{
    MainWindow w;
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
    QFETCH(bool, confirmable);
    QFETCH(double, value);
    ModalDriver driver;
    driver.run([&w] { WindowUi(w)->actionAddPoint->trigger(); }, {[&](QWidget *modal) {
        auto *x = modal->findChild<QLineEdit *>("leX");
        type(x, x, w);
        if (QTest::currentTestFailed())
            return static_cast<QDialog *>(modal)->reject();
        QPushButton *ok = modal->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        QCOMPARE(ok->isEnabled(), confirmable);
        QTest::keyClick(x, Qt::Key_Return);
        QCOMPARE(modal->isVisible(), !confirmable);
        if (modal->isVisible())
            static_cast<QDialog *>(modal)->reject();
    }});
    QCOMPARE(driver.unexpected, 0);
    QStandardItemModel *model = windowModel(w);
    QCOMPARE(model->rowCount(), confirmable ? 1 : 0);
    if (confirmable)
        QCOMPARE(model->index(0, 0).data().toDouble(), value);
}

void tst_WindowNumbers::cellField(MainWindow &w)
{
    QFETCH(bool, confirmable);
    QFETCH(double, value);
    WindowUi ui(w);
    w.show();
    ui->dwData->show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    addPoint(w, cellBefore, 8, 9);
    const QModelIndex cell = windowModel(w)->index(0, 0);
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
    } else {
        // Enter does not take it: the editor stays with the text, the cell as it was.
        QCoreApplication::processEvents();
        QCOMPARE(ui->twData->indexWidget(cell), editor);
        QCOMPARE(cell.data().toDouble(), cellBefore);
        QTest::keyClick(editor, Qt::Key_Escape);
        QTRY_VERIFY(!ui->twData->indexWidget(cell));
        QCOMPARE(cell.data().toDouble(), cellBefore);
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
