#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <cstring>

#include <QStandardItemModel>

#include "data/numbertext.h"
#include "data/numbervalidator.h"
#include "data/qdoubledelegate.h"

namespace {
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}
} // namespace

class tst_PointTable : public QObject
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
};

void tst_PointTable::numberText_data()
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

void tst_PointTable::numberText()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(::numberText(value), text);
    const double back = numberFromText(text);
    QVERIFY(sameBits(back, value) || (std::isnan(back) && std::isnan(value)));
}

void tst_PointTable::editorRoundTrip_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("0.1") << 0.1 << "0.1";
    QTest::newRow("70123456") << 70123456.0 << "70123456";
    QTest::newRow("1e-05") << 1e-5 << "1e-05";
    QTest::newRow("-3.25") << -3.25 << "-3.25";
    QTest::newRow("inf") << qInf() << "inf";
    QTest::newRow("12.5") << 12.5 << "12.5";
}

void tst_PointTable::editorRoundTrip()
{
    QFETCH(double, value);
    QFETCH(QString, shown);
    QStandardItemModel model;
    model.appendRow(new QStandardItem);
    model.item(0)->setData(value, Qt::DisplayRole);
    const QModelIndex index = model.index(0, 0);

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
    QVERIFY(sameBits(model.item(0)->data(Qt::DisplayRole).toDouble(), value));
}

void tst_PointTable::editorCommitsTypedText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("stored");
    QTest::newRow("decimal") << "0.1" << 0.1;
    QTest::newRow("exponent") << "1.5e6" << 1.5e6;
    QTest::newRow("blanks") << " -42.5 " << -42.5;
    QTest::newRow("-inf") << "-INF" << -qInf();
    QTest::newRow("empty") << "" << 0.0;
}

void tst_PointTable::editorCommitsTypedText()
{
    QFETCH(QString, typed);
    QFETCH(double, stored);
    QStandardItemModel model;
    model.appendRow(new QStandardItem(QStringLiteral("7")));
    qDoubleDelegate delegate;
    QLineEdit line;
    line.setText(typed);
    delegate.setModelData(&line, &model, model.index(0, 0));
    const QVariant value = model.item(0)->data(Qt::DisplayRole);
    QCOMPARE(value.userType(), int(QMetaType::Double));
    QCOMPARE(value.toDouble(), stored);
}

void tst_PointTable::validatorAgreesWithConversion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("state");
    QTest::newRow("plain") << "12.5" << int(QValidator::Acceptable);
    QTest::newRow("exponent") << "1e6" << int(QValidator::Acceptable);
    QTest::newRow("nan") << "NaN" << int(QValidator::Acceptable);
    QTest::newRow("-inf") << "-inf" << int(QValidator::Acceptable);
    QTest::newRow("partial word") << "in" << int(QValidator::Intermediate);
    QTest::newRow("lone minus") << "-" << int(QValidator::Intermediate);
    QTest::newRow("comma") << "1,5" << int(QValidator::Invalid);
    QTest::newRow("letter") << "12x" << int(QValidator::Invalid);
    QTest::newRow("word") << "abc" << int(QValidator::Invalid);
    QTest::newRow("overflow") << "1e400" << int(QValidator::Intermediate);
}

void tst_PointTable::validatorAgreesWithConversion()
{
    QFETCH(QString, text);
    QFETCH(int, state);
    // The system locale must not matter: a German one would take the comma.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    qNumberValidator validator;
    int pos = text.size();
    QString input = text;
    const int got = int(validator.validate(input, pos));
    QLocale::setDefault(QLocale::c());
    QCOMPARE(got, state);
    if (got == int(QValidator::Acceptable)) {
        bool ok = false;
        text.trimmed().toDouble(&ok);
        QVERIFY(ok);
    }
}

QTEST_MAIN(tst_PointTable)
#include "tst_pointtable.moc"
