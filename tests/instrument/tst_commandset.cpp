// The command sets as stored: twelve fields, or the seven stored before the trace commands
// existed, which load with SCPI's; and the format lines a trace goes out with.
#include <QtTest>

#include "instrument/commandset.h"

// Feeds lists of stored strings to fromStoredFields(), checks the set that results, then stores
// and loads it again. A separate test checks how the trace format text is split into lines.
class tst_CommandSet : public QObject
{
    Q_OBJECT

private slots:
    void stored_data();
    void stored();
    void formatLines();
};

void tst_CommandSet::stored_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QByteArray>("traceQuery");
    QTest::addColumn<QByteArray>("pointsQuery");

    // Seven fields; the second row appends five to make twelve.
    const QStringList before = {"CALC:MARK1:X?", "CALC:MARK1:Y?", "CALC:MARK1:MAX", "*IDN?", "", "*OPC?", ""};
    QTest::newRow("stored before the trace commands") << before << true << QByteArray("TRAC:DATA? TRACE1")
                                                      << QByteArray("SWE:POIN?");
    // The empty points query is expected to stay empty here: SCPI's SWE:POIN? fills in only when
    // seven fields were stored.
    QTest::newRow("with its own trace commands")
        << before + QStringList{"TDF P", "TRA?", "FA?", "FB?", ""} << true << QByteArray("TRA?") << QByteArray();
    QTest::newRow("neither seven nor twelve") << QStringList(before.mid(0, 6)) << false << QByteArray() << QByteArray();
    // The count of seven is right, so it is the empty first field that gets this row refused.
    QTest::newRow("no marker query") << QStringList{"", "Y?", "MAX", "", "", "", ""} << false << QByteArray()
                                     << QByteArray();
}

void tst_CommandSet::stored()
{
    QFETCH(QStringList, fields);
    QFETCH(bool, loads);
    QFETCH(QByteArray, traceQuery);
    QFETCH(QByteArray, pointsQuery);
    // Starting from a filled preset shows both that a refused load changes nothing and that a good
    // one overwrites the trace commands already there.
    AnalyserCommands set = AnalyserCommands::preset(AnalyserCommands::Hp856x);
    QCOMPARE(AnalyserCommands::fromStoredFields(fields, &set), loads);
    if (!loads) {
        QCOMPARE(set, AnalyserCommands::preset(AnalyserCommands::Hp856x)); // left as it was
        return;
    }
    QCOMPARE(set.markerX, QByteArray("CALC:MARK1:X?"));
    QCOMPARE(set.traceQuery, traceQuery);
    QCOMPARE(set.pointsQuery, pointsQuery);
    // SCPI's trace commands alone do not make the set count as the SCPI preset.
    QCOMPARE(set.matchingPreset(), AnalyserCommands::Custom);
    // What is stored loads back the same.
    AnalyserCommands again;
    QVERIFY(AnalyserCommands::fromStoredFields(set.storedFields(), &again));
    QCOMPARE(again, set);
}

void tst_CommandSet::formatLines()
{
    QCOMPARE(AnalyserCommands::preset(AnalyserCommands::Scpi).traceFormatLines(),
             (QList<QByteArray>{"FORM REAL,32", "FORM:BORD SWAP"}));
    QCOMPARE(AnalyserCommands::preset(AnalyserCommands::Hp856x).traceFormatLines(), QList<QByteArray>{"TDF P"});
    AnalyserCommands c;
    // Splitting at line feeds gives " FORM ASCII " and blanks; the first is trimmed and the blanks
    // dropped, leaving one line.
    c.traceFormat = " FORM ASCII \n\n";
    QCOMPARE(c.traceFormatLines(), QList<QByteArray>{"FORM ASCII"});
    // Empty text must give no lines at all, not one empty line.
    c.traceFormat.clear();
    QVERIFY(c.traceFormatLines().isEmpty());
}

QTEST_APPLESS_MAIN(tst_CommandSet)
#include "tst_commandset.moc"
