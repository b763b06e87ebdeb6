#include <QtTest>

#include "instrument/gpiblink.h"

class tst_GpibLink : public QObject
{
    Q_OBJECT

private slots:
    void failureReport_data();
    void failureReport();
    void parseReply_data();
    void parseReply();
};

void tst_GpibLink::failureReport_data()
{
    QTest::addColumn<int>("sta");
    QTest::addColumn<int>("err");
    QTest::addColumn<long>("cnt");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");

    QTest::newRow("write timed out") << 0xc100 << 6 << 0L << "ibwrt error"
                                     << "ibwrt error\r\nibsta = 0xc100, iberr = 0x6\r\n"
                                        "ibsta ===> ERR TMO CMPL \r\niberr ===> EABO \r\nibcnt = 0";
    QTest::newRow("no named bit") << 0x0600 << 0 << 3L << "ibclr error"
                                  << "ibclr error\r\nibsta = 0x600, iberr = 0x0\r\n"
                                     "ibsta ===> \r\niberr ===> \r\nibcnt = 3";
    QTest::newRow("iberr 0") << 0x8000 << 0 << 0L << "ibdev error"
                             << "ibdev error\r\nibsta = 0x8000, iberr = 0x0\r\n"
                                "ibsta ===> ERR \r\niberr ===> \r\nibcnt = 0";
    QTest::newRow("iberr 20 in hex") << 0x8000 << 20 << 12L << "ibwrt error"
                                     << "ibwrt error\r\nibsta = 0x8000, iberr = 0x14\r\n"
                                        "ibsta ===> ERR \r\niberr ===> ETAB \r\nibcnt = 12";
    QTest::newRow("every bit, unnamed code") << 0xffff << 9 << 1024L << "ibclr error"
                                             << "ibclr error\r\nibsta = 0xffff, iberr = 0x9\r\n"
                                                "ibsta ===> ERR TMO END SRQI RQS CMPL LOK REM CIC ATN TACS LACS DTAS DCAS "
                                                "\r\niberr ===> \r\nibcnt = 1024";
}

void tst_GpibLink::failureReport()
{
    QFETCH(int, sta);
    QFETCH(int, err);
    QFETCH(long, cnt);
    QFETCH(QString, message);
    QFETCH(QString, expected);
    QCOMPARE(gpibFailureReport(sta, err, cnt, message), expected);
}

void tst_GpibLink::parseReply_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<double>("expected");

    QTest::newRow("level") << QByteArray("-3.25E+01\n") << -32.5;
    QTest::newRow("no line feed") << QByteArray("-3.25E+01") << 0.0;
    QTest::newRow("frequency keeps its digits") << QByteArray("7.0012500E+07\n") << 70012500.0;
    QTest::newRow("blanks around") << QByteArray("  12.5 \r\n") << 12.5;
    QTest::newRow("zero byte before line feed") << QByteArray("-30.5\0\n", 7) << 0.0;
    QTest::newRow("line feed beyond 1024 bytes") << QByteArray("1") + QByteArray(1100, ' ') + "\n" << 0.0;
    QTest::newRow("not a number") << QByteArray("MARKER OFF\n") << 0.0;
    QTest::newRow("overflow") << QByteArray("1E999\n") << 0.0;
    QTest::newRow("empty") << QByteArray() << 0.0;
}

void tst_GpibLink::parseReply()
{
    QFETCH(QByteArray, bytes);
    QFETCH(double, expected);
    // Exact: a single-precision detour would turn 70012500 into 70012496.
    QCOMPARE(::parseReply(bytes), expected);
}

QTEST_MAIN(tst_GpibLink)
#include "tst_gpiblink.moc"
