/*
 * Checks how a measured value and its error are rounded together and joined into one text, for
 * levels in dB and for frequencies with a unit prefix. Each _data slot fills a table of rows, and
 * Qt Test runs the slot of the same name once per row, where QFETCH picks the columns by name and
 * type.
 */
#include <QtTest>

#include <limits>

#include "data/uncertaintytext.h"

class tst_UncertaintyText : public QObject
{
    Q_OBJECT

private slots:
    void level_data();
    void level();
    void frequency_data();
    void frequency();
};

void tst_UncertaintyText::level_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("error");
    QTest::addColumn<QString>("text");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    QTest::newRow("level in dB") << -30.3404 << 0.08512 << "-30.340 \u00b1 0.085 dB";
    // The last place is chosen after the error is rounded to two significant digits: 0.0996
    // becomes 0.10, so the value keeps two decimals, not three.
    QTest::newRow("error rounds up a place") << -30.3404 << 0.0996 << "-30.34 \u00b1 0.10 dB";
    QTest::newRow("error of 9.96") << 2.0 << 9.96 << "2 \u00b1 10 dB";
    QTest::newRow("value rounds up") << 1.99996 << 0.0012 << "2.0000 \u00b1 0.0012 dB";
    QTest::newRow("tens") << 4934.2 << 123.4 << "4930 \u00b1 120 dB";
    QTest::newRow("error above the value") << 12.3456 << 35.2 << "12 \u00b1 35 dB";
    QTest::newRow("small numbers") << 0.000123456 << 0.0000012 << "0.0001235 \u00b1 0.0000012 dB";
    QTest::newRow("no negative zero") << -0.0004 << 0.012 << "0.000 \u00b1 0.012 dB";
    QTest::newRow("whole error") << 3.0 << 1.0 << "3.0 \u00b1 1.0 dB";
    QTest::newRow("no error: six digits") << -30.340412 << 0.0 << "-30.3404 \u00b1 0 dB";
    QTest::newRow("error not a number") << 1.5 << nan << "1.5 \u00b1 nan dB";
    QTest::newRow("infinite error") << 1.5 << inf << "1.5 \u00b1 inf dB";
    // Without a finite value the error is not padded to two digits: 0.1, not 0.10.
    QTest::newRow("value not a number") << nan << 0.1 << "nan \u00b1 0.1 dB";
}

void tst_UncertaintyText::level()
{
    QFETCH(double, value);
    QFETCH(double, error);
    QFETCH(QString, text);
    QCOMPARE(uncertaintyText(value, error, QStringLiteral("dB")), text);
    // The parts, as the results table shows them, are the same numbers.
    const RoundedUncertainty parts = roundedUncertainty(value, error);
    QCOMPARE(parts.value + QString::fromUtf8(" \u00b1 ") + parts.error + " dB", text);
}

void tst_UncertaintyText::frequency_data()
{
    QTest::addColumn<double>("hz");
    QTest::addColumn<double>("error");
    QTest::addColumn<QString>("text");

    QTest::newRow("MHz") << 4.9312e6 << 1.0e5 << "4.93 \u00b1 0.10 MHz";
    QTest::newRow("MHz, error rounding up") << 4.9349e6 << 0.0996e6 << "4.93 \u00b1 0.10 MHz";
    QTest::newRow("Hz") << 950.4 << 12.3 << "950 \u00b1 12 Hz";
    // 4.56 Hz is 0.00456 kHz and rounds to 0.0046, so the value gets four decimals and keeps its
    // trailing zero.
    QTest::newRow("kHz") << 250123.0 << 4.56 << "250.1230 \u00b1 0.0046 kHz";
    QTest::newRow("GHz") << 1.5e9 << 2.3e6 << "1.5000 \u00b1 0.0023 GHz";
    QTest::newRow("the value's prefix, however large the error") << 5e6 << 2e7 << "5 \u00b1 20 MHz";
    // The unrounded value picks the prefix: 999999.7 is below 1e6 and stays in kHz, where the
    // error 0.00050 asks for five decimals.
    QTest::newRow("just below a prefix") << 999999.7 << 0.5 << "999.99970 \u00b1 0.00050 kHz";
}

void tst_UncertaintyText::frequency()
{
    QFETCH(double, hz);
    QFETCH(double, error);
    QFETCH(QString, text);
    QCOMPARE(frequencyUncertaintyText(hz, error), text);
}

QTEST_APPLESS_MAIN(tst_UncertaintyText)
#include "tst_uncertaintytext.moc"
