#include <QtTest>

#include <cmath>
#include <cstring>

#include "data/frequencytext.h"

Q_DECLARE_METATYPE(NumberText)

class tst_FrequencyText : public QObject
{
    Q_OBJECT

private slots:
    void scan_data();
    void scan();
    void format_data();
    void format();
    void formatReadsBack_data();
    void formatReadsBack();
};

void tst_FrequencyText::scan_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<NumberText>("form");
    QTest::addColumn<double>("hz"); // when form is Number

    const NumberText number = NumberText::Number;
    const NumberText incomplete = NumberText::Incomplete;
    const NumberText invalid = NumberText::Invalid;

    QTest::newRow("plain") << "2.5e7" << number << 2.5e7;
    QTest::newRow("MHz with a space") << "10 MHz" << number << 1e7;
    QTest::newRow("MHz without") << "10MHz" << number << 1e7;
    QTest::newRow("bare M") << "10M" << number << 1e7;
    QTest::newRow("bare M with a space") << "10 M" << number << 1e7;
    QTest::newRow("kHz") << "250 kHz" << number << 2.5e5;
    QTest::newRow("bare k") << "250k" << number << 2.5e5;
    QTest::newRow("K for kilo") << "250K" << number << 2.5e5;
    QTest::newRow("GHz") << "1 GHz" << number << 1e9;
    QTest::newRow("bare G") << "1.5G" << number << 1.5e9;
    QTest::newRow("Hz") << "50 Hz" << number << 50.0;
    QTest::newRow("hz in any case") << "3 MHZ" << number << 3e6;
    QTest::newRow("exponent and unit") << "2.5e3 kHz" << number << 2.5e6;
    QTest::newRow("exact decimal") << "123.456789 MHz" << number << 123456789.0;
    QTest::newRow("surrounding blanks") << "  7 k  " << number << 7000.0;
    QTest::newRow("lower-case m refused") << "10m" << invalid << 0.0;
    QTest::newRow("mHz refused") << "10 mHz" << invalid << 0.0;
    QTest::newRow("other unit") << "10 Hzz" << invalid << 0.0;
    QTest::newRow("word") << "ten" << invalid << 0.0;
    QTest::newRow("decimal comma") << "1,5 MHz" << invalid << 0.0;
    QTest::newRow("inf") << "inf" << invalid << 0.0;
    QTest::newRow("unit before number") << "M10" << invalid << 0.0;
    QTest::newRow("unit typed in part") << "10 kH" << incomplete << 0.0;
    QTest::newRow("unit alone") << "k" << incomplete << 0.0;
    QTest::newRow("empty") << "" << incomplete << 0.0;
    QTest::newRow("open exponent") << "1e M" << incomplete << 0.0;
    QTest::newRow("out of range") << "1e400 GHz" << incomplete << 0.0;
    QTest::newRow("huge exponent") << "1e999999999999 Hz" << incomplete << 0.0;
}

void tst_FrequencyText::scan()
{
    QFETCH(QString, text);
    QFETCH(NumberText, form);
    QFETCH(double, hz);
    double read = -1.0;
    QCOMPARE(scanFrequency(text, &read), form);
    if (form == NumberText::Number)
        QCOMPARE(read, hz);
    else
        QCOMPARE(read, -1.0); // left alone
}

void tst_FrequencyText::format_data()
{
    QTest::addColumn<double>("hz");
    QTest::addColumn<int>("digits");
    QTest::addColumn<QString>("text");

    QTest::newRow("10 MHz") << 1e7 << 0 << "10 MHz";
    QTest::newRow("250 kHz") << 2.5e5 << 0 << "250 kHz";
    QTest::newRow("1 GHz") << 1e9 << 0 << "1 GHz";
    QTest::newRow("every digit kept") << 123456789.0 << 0 << "123.456789 MHz";
    QTest::newRow("below a kHz") << 999.5 << 0 << "999.5 Hz";
    QTest::newRow("below a Hz") << 0.0025 << 0 << "0.0025 Hz";
    QTest::newRow("zero") << 0.0 << 0 << "0 Hz";
    QTest::newRow("negative") << -2.5e6 << 0 << "-2.5 MHz";
    QTest::newRow("past GHz") << 2.5e13 << 0 << "25000 GHz";
    QTest::newRow("six digits") << 4938521.7 << 6 << "4.93852 MHz";
    QTest::newRow("rounded up into the next prefix") << 999999.7 << 6 << "1 MHz";
    QTest::newRow("float noise of a tick") << 299999.99999999994 << 10 << "300 kHz";
}

void tst_FrequencyText::format()
{
    QFETCH(double, hz);
    QFETCH(int, digits);
    QFETCH(QString, text);
    QCOMPARE(frequencyText(hz, digits), text);
}

void tst_FrequencyText::formatReadsBack_data()
{
    QTest::addColumn<double>("hz");
    for (double hz : {1.0, 2.5e5, 1e7, 123456789.0, 0.1, 4938521.7312345, 70123456.0, 1.0 / 3.0, 9.87654321e11})
        QTest::newRow(qPrintable(QString::number(hz, 'g', 17))) << hz;
}

void tst_FrequencyText::formatReadsBack()
{
    QFETCH(double, hz);
    double read = 0.0;
    QVERIFY(readFrequency(frequencyText(hz), &read));
    QCOMPARE(read, hz); // bit for bit: QCOMPARE on doubles is fuzzy only near zero
    QVERIFY(std::memcmp(&read, &hz, sizeof hz) == 0);
}

QTEST_APPLESS_MAIN(tst_FrequencyText)
#include "tst_frequencytext.moc"
