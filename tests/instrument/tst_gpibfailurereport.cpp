#include <QtTest>

#include "instrument/gpibfailurereport.h"

class tst_GpibFailureReport : public QObject
{
    Q_OBJECT

private slots:
    void failureReport_data();
    void failureReport();
};

void tst_GpibFailureReport::failureReport_data()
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

void tst_GpibFailureReport::failureReport()
{
    QFETCH(int, sta);
    QFETCH(int, err);
    QFETCH(long, cnt);
    QFETCH(QString, message);
    QFETCH(QString, expected);
    QCOMPARE(gpibFailureReport(sta, err, cnt, message), expected);
}

QTEST_MAIN(tst_GpibFailureReport)
#include "tst_gpibfailurereport.moc"
