#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <cstring>

#include <QStandardItemModel>

#include "data/numbertext.h"
#include "widgets/numbervalidator.h"
#include "widgets/qdoubledelegate.h"
#include "support/samebits.h"

class tst_NumberEntry : public QObject
{
    Q_OBJECT

private slots:
    void numberText_data();
    void numberText();
    void editorRoundTrip_data();
    void editorRoundTrip();
    void editorCommitsTypedText_data();
    void editorCommitsTypedText();
    void validatorAgreesWithConversion_data();
    void validatorAgreesWithConversion();
    void cellShownAsEdited();
};

void tst_NumberEntry::numberText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("12.5") << 12.5 << "12.5";
    QTest::newRow("-3.25") << -3.25 << "-3.25";
    QTest::newRow("0.1") << 0.1 << "0.1";
    QTest::newRow("123456") << 123456.0 << "123456";
    QTest::newRow("7e+07") << 7e7 << "7e+07";
    QTest::newRow("1.5e-05") << 1.5e-5 << "1.5e-05";
    QTest::newRow("70123456") << 70123456.0 << "70123456";
    QTest::newRow("1234567") << 1234567.0 << "1234567";
    QTest::newRow("1e300") << 1e300 << "1e+300";
    QTest::newRow("-0") << -0.0 << "-0";
    QTest::newRow("0") << 0.0 << "0";
    QTest::newRow("inf") << qInf() << "inf";
    QTest::newRow("-inf") << -qInf() << "-inf";
    QTest::newRow("nan") << qQNaN() << "nan";
    QTest::newRow("third") << 1.0 / 3 << "0.3333333333333333";
}

void tst_NumberEntry::numberText()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(::numberText(value), text);
    double back = 0.0;
    QVERIFY(readNumber(text, &back));
    QVERIFY(sameBits(back, value));
}

void tst_NumberEntry::editorRoundTrip_data()
{
    QTest::addColumn<int>("column"); // 0 X, 1 Y, 2 dY
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("0.1") << 0 << 0.1 << "0.1";
    QTest::newRow("70123456") << 0 << 70123456.0 << "70123456";
    QTest::newRow("1e-05") << 0 << 1e-5 << "1e-05";
    QTest::newRow("-3.25") << 1 << -3.25 << "-3.25";
    // Values no point may take (a table recovered from an older journal): shown, and
    // kept bit for bit, the commit being refused.
    QTest::newRow("inf") << 1 << qInf() << "inf";
    QTest::newRow("nan") << 2 << qQNaN() << "nan";
    QTest::newRow("12.5") << 2 << 12.5 << "12.5";
}

void tst_NumberEntry::editorRoundTrip()
{
    QFETCH(int, column);
    QFETCH(double, value);
    QFETCH(QString, shown);
    QStandardItemModel model(1, 3);
    model.setItem(0, column, new QStandardItem);
    model.item(0, column)->setData(value, Qt::DisplayRole);
    const QModelIndex index = model.index(0, column);

    qDoubleDelegate delegate;
    QWidget parent;
    QScopedPointer<QWidget> editor(delegate.createEditor(&parent, {}, index));
    auto *line = qobject_cast<QLineEdit *>(editor.data());
    QVERIFY(line);
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(".*"));
    delegate.setEditorData(line, index);
    QCOMPARE(line->text(), shown);
    QVERIFY(line->hasAcceptableInput());

    // Committing unchanged text keeps the stored double bit for bit.
    delegate.setModelData(line, &model, index);
    QVERIFY(sameBits(model.item(0, column)->data(Qt::DisplayRole).toDouble(), value));
}

void tst_NumberEntry::editorCommitsTypedText_data()
{
    QTest::addColumn<int>("column"); // 0 X, 1 Y, 2 dY
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("stored");
    QTest::addColumn<QString>("refusal"); // why the cell kept its 7; empty: taken
    const QString xRule = QStringLiteral("X must be a frequency above 0 Hz");
    const QString yRule = QStringLiteral("Y must be a finite level");
    const QString dyRule = QStringLiteral("dY must be a finite spread, 0 or more");
    QTest::newRow("decimal") << 0 << "0.1" << 0.1 << "";
    QTest::newRow("exponent") << 0 << "1.5e6" << 1.5e6 << "";
    QTest::newRow("X with a unit") << 0 << "10 MHz" << 1e7 << "";
    QTest::newRow("X tiny") << 0 << "1e-300" << 1e-300 << "";
    QTest::newRow("blanks") << 1 << " -42.5 " << -42.5 << "";
    QTest::newRow("dY 0") << 2 << "0" << 0.0 << "";
    // Numbers no point takes leave the cell's 7 as it was, and say why.
    QTest::newRow("X of 0 Hz") << 0 << "0" << 7.0 << xRule;
    QTest::newRow("X below 0") << 0 << "-1" << 7.0 << xRule;
    QTest::newRow("X infinite") << 0 << "inf" << 7.0 << xRule;
    QTest::newRow("-inf") << 1 << "-INF" << 7.0 << yRule;
    QTest::newRow("-nan") << 1 << "-nan" << 7.0 << yRule;
    QTest::newRow("dY below 0") << 2 << "-1" << 7.0 << dyRule;
    // Texts that are no number leave it too.
    QTest::newRow("empty") << 1 << "" << 7.0 << yRule;
    QTest::newRow("incomplete exponent") << 1 << "7e" << 7.0 << yRule;
    QTest::newRow("lone minus") << 2 << "-" << 7.0 << dyRule;
    QTest::newRow("decimal comma") << 1 << "2,5" << 7.0 << "Use a point as the decimal separator";
    QTest::newRow("decimal comma in X") << 0 << "2,5 MHz" << 7.0 << "Use a point as the decimal separator";
}

void tst_NumberEntry::editorCommitsTypedText()
{
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(double, stored);
    QFETCH(QString, refusal);
    QStandardItemModel model(1, 3);
    model.setItem(0, column, new QStandardItem);
    model.item(0, column)->setData(7.0, Qt::DisplayRole);
    qDoubleDelegate delegate;
    QSignalSpy refused(&delegate, &qDoubleDelegate::entryRefused);
    QLineEdit line;
    line.setText(typed);
    delegate.setModelData(&line, &model, model.index(0, column));
    const QVariant value = model.item(0, column)->data(Qt::DisplayRole);
    QCOMPARE(value.userType(), int(QMetaType::Double));
    QCOMPARE(value.toDouble(), stored);
    QCOMPARE(refused.count(), refusal.isEmpty() ? 0 : 1);
    if (!refusal.isEmpty())
        QCOMPARE(refused.first().first().toString(), refusal);
}

void tst_NumberEntry::validatorAgreesWithConversion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("state");     // of the editors' validator
    QTest::addColumn<bool>("isNumber"); // for readNumber()
    QTest::addColumn<double>("value");

    const int ok = QValidator::Acceptable;
    const int partial = QValidator::Intermediate;
    const int invalid = QValidator::Invalid;
    QTest::newRow("plain") << "12.5" << ok << true << 12.5;
    QTest::newRow("exponent") << "1e6" << ok << true << 1e6;
    QTest::newRow("signed exponent") << "-2.5E-3" << ok << true << -2.5e-3;
    QTest::newRow("leading point") << ".5" << ok << true << 0.5;
    QTest::newRow("trailing point") << "+1." << ok << true << 1.0;
    QTest::newRow("nan") << "NaN" << ok << true << qQNaN();
    QTest::newRow("-nan") << "-nan" << ok << true << qQNaN();
    QTest::newRow("-inf") << "-inf" << ok << true << -qInf();
    QTest::newRow("+Inf") << "+Inf" << ok << true << qInf();
    QTest::newRow("smallest subnormal") << "5e-324" << ok << true << 4.9406564584124654e-324;

    QTest::newRow("empty") << "" << partial << false << 0.0;
    QTest::newRow("lone minus") << "-" << partial << false << 0.0;
    QTest::newRow("lone point") << "." << partial << false << 0.0;
    QTest::newRow("e alone") << "7e" << partial << false << 0.0;
    QTest::newRow("exponent sign alone") << "1e+" << partial << false << 0.0;
    QTest::newRow("partial word") << "in" << partial << false << 0.0;
    // What is left of a number when a character is taken out stays editable.
    QTest::newRow("mantissa taken out") << "e5" << partial << false << 0.0;
    QTest::newRow("letter of a word taken out") << "-nf" << partial << false << 0.0;
    QTest::newRow("overflow") << "1e400" << partial << false << 0.0;
    QTest::newRow("underflow") << "1e-400" << partial << false << 0.0;

    // A comma stays as typed, but the text is no number while it holds one:
    // neither 1.5 (a decimal comma) nor 15 or 1000 (a group separator).
    QTest::newRow("decimal comma") << "1,5" << partial << false << 0.0;
    QTest::newRow("group separator") << "1,000" << partial << false << 0.0;
    QTest::newRow("comma alone") << "," << partial << false << 0.0;
    // Around a comma, the rest of the text is checked as ever.
    QTest::newRow("comma and letter") << "1,5x" << invalid << false << 0.0;
    QTest::newRow("comma and blank") << "1, 5" << invalid << false << 0.0;
    QTest::newRow("letter") << "12x" << invalid << false << 0.0;
    QTest::newRow("word") << "abc" << invalid << false << 0.0;
    QTest::newRow("hex") << "0x10" << invalid << false << 0.0;
    QTest::newRow("infinity") << "infinity" << invalid << false << 0.0;
    QTest::newRow("letters of two words") << "ian" << invalid << false << 0.0;
    QTest::newRow("two points") << "1.2.3" << invalid << false << 0.0;
    QTest::newRow("two signs") << "+-1" << invalid << false << 0.0;
    QTest::newRow("unicode minus") << QString::fromUtf8("\u22121") << invalid << false << 0.0;
    QTest::newRow("blank inside") << "1 5" << invalid << false << 0.0;
    // Blanks around a number are for files and pasted text, not for typing.
    QTest::newRow("blanks around") << " -42.5 " << invalid << true << -42.5;
}

void tst_NumberEntry::validatorAgreesWithConversion()
{
    QFETCH(QString, text);
    QFETCH(int, state);
    QFETCH(bool, isNumber);
    QFETCH(double, value);
    // The system locale must not matter: a German one would take the comma.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    qNumberValidator validator;
    QSignalSpy commas(&validator, &qNumberValidator::commaTyped);
    int pos = text.size();
    QString input = text;
    const int got = int(validator.validate(input, pos));
    QLocale::setDefault(QLocale::c());
    QCOMPARE(got, state);
    QCOMPARE(input, text);
    // Told only of a comma that stays in the field.
    QCOMPARE(commas.count(), text.contains(',') && state == QValidator::Intermediate ? 1 : 0);

    double read = 42.0;
    QCOMPARE(readNumber(text, &read), isNumber);
    if (isNumber)
        QVERIFY2(sameBits(read, value), qPrintable(QString::number(read, 'g', 17)));
    else
        QCOMPARE(read, 42.0); // left alone
}

namespace {
// The delegate with the text it paints caught rather than drawn.
class PaintedText : public qDoubleDelegate
{
public:
    mutable QString text;

protected:
    void drawDisplay(QPainter *, const QStyleOptionViewItem &, const QRect &, const QString &shown) const override
    {
        text = shown;
    }
};
} // namespace

void tst_NumberEntry::cellShownAsEdited()
{
    // A view under a German locale would show 1.5 as "1,5", a text its own editor
    // does not take as a number.
    QStandardItemModel model;
    model.appendRow(new QStandardItem);
    model.item(0)->setData(1.5, Qt::DisplayRole);
    QStyleOptionViewItem option;
    option.locale = QLocale(QLocale::German, QLocale::Germany);
    option.rect = QRect(0, 0, 80, 20);
    QImage image(80, 20, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    PaintedText delegate;
    delegate.paint(&painter, option, model.index(0, 0));
    QCOMPARE(delegate.text, QStringLiteral("1.5"));
}

QTEST_MAIN(tst_NumberEntry)
#include "tst_numberentry.moc"
