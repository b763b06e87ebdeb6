#include <QtTest>

#include "instrument/reading.h"

class tst_Reading : public QObject
{
    Q_OBJECT

private slots:
    void parseReply_data();
    void parseReply();
    void usableValues_data();
    void usableValues();
};

void tst_Reading::parseReply_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("reason");

    const int received = RawReply::Received;
    QTest::newRow("level") << received << QByteArray("-3.25E+01\n") << true << -32.5 << QString();
    QTest::newRow("frequency keeps its digits") << received << QByteArray("7.0012500E+07\n") << true << 70012500.0 << QString();
    QTest::newRow("plus sign") << received << QByteArray("+1.000E+06\n") << true << 1e6 << QString();
    QTest::newRow("blanks and CR around") << received << QByteArray("  12.5 \r\n") << true << 12.5 << QString();
    QTest::newRow("no line feed") << received << QByteArray("-3.25E+01") << false << 0.0 << "no line feed";
    QTest::newRow("line feed beyond 1024 bytes") << received << QByteArray("1") + QByteArray(1023, ' ') << false << 0.0
                                                 << "reply too long";
    QTest::newRow("zero byte before line feed") << received << QByteArray("-30.5\0\n", 7) << false << 0.0
                                                << "not a number ('-30.5\\x00')";
    QTest::newRow("text") << received << QByteArray("MARKER OFF\n") << false << 0.0 << "not a number ('MARKER OFF')";
    QTest::newRow("number and unit") << received << QByteArray("-30 dB\n") << false << 0.0 << "not a number ('-30 dB')";
    QTest::newRow("decimal comma") << received << QByteArray("-30,5\n") << false << 0.0 << "not a number ('-30,5')";
    QTest::newRow("overflow") << received << QByteArray("1E999\n") << false << 0.0 << "not a number ('1E999')";
    QTest::newRow("nan") << received << QByteArray("nan\n") << false << 0.0 << "not a number ('nan')";
    QTest::newRow("empty line") << received << QByteArray("\n") << false << 0.0 << "not a number ('')";
    QTest::newRow("long text is cut") << received << QByteArray(60, 'x') + '\n' << false << 0.0
                                      << "not a number ('" + QString(40, 'x') + "')";
    QTest::newRow("silence") << int(RawReply::TimedOut) << QByteArray() << false << 0.0 << "no answer in time";
    QTest::newRow("part of a reply, then silence") << int(RawReply::TimedOut) << QByteArray("-3") << false << 0.0
                                                   << "no line feed";
    QTest::newRow("link gone") << int(RawReply::Failed) << QByteArray() << false << 0.0 << "device not open";
}

void tst_Reading::parseReply()
{
    QFETCH(int, status);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(double, value);
    QFETCH(QString, reason);
    const Reading r = readingFromReply(RawReply{RawReply::Status(status), bytes});
    QCOMPARE(r.ok, ok);
    QCOMPARE(r.reason, reason);
    // Exact: a single-precision detour would turn 70012500 into 70012496.
    if (ok)
        QCOMPARE(r.value, value);
}

void tst_Reading::usableValues_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("failure"); // ReadingFailure::None: the value reads
    QTest::addColumn<QString>("reason");
    const int number = int(ReadingKind::Number), frequency = int(ReadingKind::Frequency), level = int(ReadingKind::Level);
    const int none = int(ReadingFailure::None), notFrequency = int(ReadingFailure::NotAFrequency),
              notLevel = int(ReadingFailure::NotALevel);
    // SCPI's not-a-number and its infinities are no value, whichever the kind.
    QTest::newRow("SCPI not-a-number as a level") << level << QByteArray("9.91E37") << notLevel << "not a level ('9.91E37')";
    QTest::newRow("SCPI +infinity as a level") << level << QByteArray("9.9E37") << notLevel << "not a level ('9.9E37')";
    QTest::newRow("SCPI -infinity as a level") << level << QByteArray("-9.9E37") << notLevel << "not a level ('-9.9E37')";
    QTest::newRow("SCPI not-a-number as a frequency")
        << frequency << QByteArray("+9.91000E+37") << notFrequency << "not a frequency ('+9.91000E+37')";
    QTest::newRow("SCPI +infinity as a frequency")
        << frequency << QByteArray("9.9E37") << notFrequency << "not a frequency ('9.9E37')";
    QTest::newRow("just below SCPI's infinity") << frequency << QByteArray("9.8E37") << none << QString();
    // A level beyond any unit an analyser shows: a frequency read in its place.
    QTest::newRow("swapped: a frequency as the level") << level << QByteArray("1e6") << notLevel << "not a level ('1e6')";
    QTest::newRow("swapped: a level as the frequency") << frequency << QByteArray("+10") << none << QString();
    QTest::newRow("level at the bound") << level << QByteArray("-1000") << none << QString();
    QTest::newRow("level past the bound") << level << QByteArray("1000.5") << notLevel << "not a level ('1000.5')";
    QTest::newRow("high dBuV level") << level << QByteArray("120.5") << none << QString();
    QTest::newRow("any number may be large") << number << QByteArray("9.91E37") << none << QString();
    QTest::newRow("negative frequency") << frequency << QByteArray("-1E6") << notFrequency << "not a frequency ('-1E6')";
    QTest::newRow("infinity as a level") << level << QByteArray("inf") << notLevel << "not a level ('inf')";
    QTest::newRow("text as a level") << level << QByteArray("OFF") << int(ReadingFailure::NotANumber)
                                     << "not a number ('OFF')";
}

void tst_Reading::usableValues()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, text);
    QFETCH(int, failure);
    QFETCH(QString, reason);
    const Reading r = readingFromReply(RawReply{RawReply::Received, text + '\n'}, ReadingKind(kind));
    QCOMPARE(int(r.why), failure);
    QCOMPARE(r.ok, failure == int(ReadingFailure::None));
    QCOMPARE(r.reason, reason);
    if (r.ok)
        QCOMPARE(r.value, text.toDouble());
}

QTEST_MAIN(tst_Reading)
#include "tst_reading.moc"
