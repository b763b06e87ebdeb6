// kestrame-cli's option reader and its JSON: what a command line asks for, what it
// refuses, and the numbers as a script reads them back.
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <cmath>
#include <limits>

#include "cli/clioptions.h"
#include "cli/jsonline.h"

namespace {

CliParse parse(const QStringList &arguments)
{
    return parseCliArguments(QStringList{QStringLiteral("kestrame-cli")} + arguments);
}

} // namespace

class tst_CliOptions : public QObject
{
    Q_OBJECT

private slots:
    void checks_data();
    void checks();
    void sweepOptions();
    void instrumentDefaults();
    void commandSet();
    void refused_data();
    void refused();
    void exitPrecedence();
    void jsonNumbers_data();
    void jsonNumbers();
    void jsonStrings();
};

void tst_CliOptions::checks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::newRow("negative levels") << "A=-31..-29" << true << "A" << -31.0 << -29.0;
    QTest::newRow("frequencies") << "Fc=4.5e6..5.5e6" << true << "Fc" << 4.5e6 << 5.5e6;
    QTest::newRow("frequencies with units") << "Fc=4.5MHz..5500 kHz" << true << "Fc" << 4.5e6 << 5.5e6;
    QTest::newRow("no unit on A") << "A=-31dB..-29" << false << "" << 0.0 << 0.0;
    QTest::newRow("unknown unit") << "Ft=1THz..2THz" << false << "" << 0.0 << 0.0;
    QTest::newRow("decimal points") << "Fb=1.5..2.5" << true << "Fb" << 1.5 << 2.5;
    QTest::newRow("split at the first =") << "Ft=1..2=3" << false << "" << 0.0 << 0.0;
    QTest::newRow("low above high") << "A=-29..-31" << false << "" << 0.0 << 0.0;
    QTest::newRow("unknown name") << "fc=1..2" << false << "" << 0.0 << 0.0;
    QTest::newRow("no range") << "Fc=5e6" << false << "" << 0.0 << 0.0;
    QTest::newRow("no =") << "Fc" << false << "" << 0.0 << 0.0;
    QTest::newRow("not a number") << "A=x..1" << false << "" << 0.0 << 0.0;
    QTest::newRow("empty limit") << "A=..1" << false << "" << 0.0 << 0.0;
    QTest::newRow("nan limit") << "A=nan..1" << false << "" << 0.0 << 0.0;
}

void tst_CliOptions::checks()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    CliCheck check;
    QString error;
    QCOMPARE(parseCheck(text, &check, &error), ok);
    if (!ok) {
        QVERIFY2(error.contains(text), qPrintable(error));
        return;
    }
    QFETCH(QString, name);
    QFETCH(double, low);
    QFETCH(double, high);
    QCOMPARE(check.name, name);
    QCOMPARE(check.low, low);
    QCOMPARE(check.high, high);
}

void tst_CliOptions::sweepOptions()
{
    const CliParse p = parse({"sweep", "--resource", "GPIB0::21::INSTR", "--generator", "TCPIP0::127.0.0.1::5026::SOCKET",
                              "--start", "2MHz", "--stop=3e7", "--points", "5", "--linear", "--level", "-20.5",
                              "--settle", "0", "--readings", "3", "--output", "band.txt", "--fit", "lm-weighted",
                              "--check", "Fc=1e6..2e7", "--check", "A=-31..-29", "--json", "-q"});
    QCOMPARE(int(p.outcome), int(CliParse::Outcome::Run));
    const CliOptions &o = p.options;
    QCOMPARE(int(o.command), int(CliCommand::Sweep));
    QCOMPARE(o.analyser, QStringLiteral("GPIB0::21::INSTR"));
    QCOMPARE(o.generator, QStringLiteral("TCPIP0::127.0.0.1::5026::SOCKET"));
    QCOMPARE(o.sweep.start, 2e6);
    QCOMPARE(o.sweep.stop, 3e7);
    QCOMPARE(o.sweep.points, 5);
    QVERIFY(!o.sweep.logSpacing);
    QCOMPARE(o.sweep.level, -20.5);
    QCOMPARE(o.sweep.settleMs, 0);
    QCOMPARE(o.readings, 3);
    QCOMPARE(o.output, QStringLiteral("band.txt"));
    QCOMPARE(o.method, QStringLiteral("lm-weighted"));
    QCOMPARE(o.checks.size(), 2);
    QCOMPARE(o.checks[1].name, QStringLiteral("A"));
    QVERIFY(o.json && o.quiet);
    QVERIFY(o.commands.freshSweep);
}

void tst_CliOptions::instrumentDefaults()
{
    // The docks' defaults: a point reads the trace as it is, a sweep takes a fresh one,
    // 10 readings; a sweep without --fit fits nothing.
    const CliParse point = parse({"point", "--analyser", "GPIB0::21::INSTR"});
    QCOMPARE(int(point.outcome), int(CliParse::Outcome::Run));
    QVERIFY(!point.options.commands.freshSweep);
    QCOMPARE(point.options.readings, 10);
    QCOMPARE(point.options.commands.preset, QStringLiteral("scpi"));

    const CliParse sweep = parse({"sweep", "--analyser", "GPIB0::21::INSTR", "--generator", "GPIB0::19::INSTR",
                                  "--no-fresh-sweep"});
    QCOMPARE(int(sweep.outcome), int(CliParse::Outcome::Run));
    QVERIFY(!sweep.options.commands.freshSweep);
    QVERIFY(sweep.options.method.isEmpty());
    QCOMPARE(sweep.options.sweep.points, 11);
    QCOMPARE(sweep.options.sweep.start, 1e6);
    QVERIFY(sweep.options.sweep.logSpacing);

    const CliParse fit = parse({"fit", "a.txt", "b.txt"});
    QCOMPARE(fit.options.method, QStringLiteral("lm"));
    QCOMPARE(fit.options.files, (QStringList{"a.txt", "b.txt"}));

    const CliParse custom = parse({"identify", "--analyser", "GPIB0::21::INSTR", "--marker-x", "MKF?"});
    QCOMPARE(custom.options.commands.preset, QStringLiteral("custom"));
    QCOMPARE(custom.options.commands.markerX, QStringLiteral("MKF?"));
}

// What the instrument options send: a preset whole, or the SCPI set with the Custom
// fields given in place of its own, waiting by its sweep query; a field given empty
// sends nothing.
void tst_CliOptions::commandSet()
{
    const QStringList point = {"point", "--analyser", "GPIB0::21::INSTR"};
    QCOMPARE(analyserCommands(parse(point).options.commands), AnalyserCommands::preset(AnalyserCommands::Scpi));
    QCOMPARE(analyserCommands(parse(point + QStringList{"--commands", "hp8560"}).options.commands),
             AnalyserCommands::preset(AnalyserCommands::Hp856x));

    const CliParse custom = parse(point + QStringList{"--marker-x", "CALC:MARK1:X?", "--marker-y", " CALC:MARK1:Y? ",
                                                      "--sweep-start", ""});
    QCOMPARE(int(custom.outcome), int(CliParse::Outcome::Run));
    AnalyserCommands expected = AnalyserCommands::preset(AnalyserCommands::Custom);
    QVERIFY(!expected.waitsByServiceRequest());
    expected.markerX = "CALC:MARK1:X?";
    expected.markerY = "CALC:MARK1:Y?";
    expected.sweepStart.clear();
    QCOMPARE(analyserCommands(custom.options.commands), expected);

    // The trace commands: each format line given on its own, a count query given empty.
    const CliParse trace = parse({"trace", "--analyser", "GPIB0::21::INSTR", "--trace-format", "FORM REAL,64",
                                  "--trace-format", "FORM:BORD NORM", "--trace-query", "TRAC? TRACE2", "--start-query",
                                  "FREQ:STAR?", "--stop-query", "FREQ:STOP?", "--points-query", ""});
    QCOMPARE(int(trace.outcome), int(CliParse::Outcome::Run));
    expected = AnalyserCommands::preset(AnalyserCommands::Custom);
    expected.traceFormat = "FORM REAL,64\nFORM:BORD NORM";
    expected.traceQuery = "TRAC? TRACE2";
    expected.pointsQuery.clear();
    QCOMPARE(analyserCommands(trace.options.commands), expected);
    QCOMPARE(trace.options.traces, 10);
    QVERIFY(trace.options.commands.freshSweep); // on by default for a trace
}

void tst_CliOptions::refused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("says");
    const QStringList sweep = {"sweep", "--analyser", "GPIB0::21::INSTR", "--generator", "GPIB0::19::INSTR"};
    QTest::newRow("no command") << QStringList{} << "no command";
    QTest::newRow("unknown command") << QStringList{"fits"} << "fits";
    QTest::newRow("unknown option") << QStringList{"fit", "--weighted", "a.txt"} << "weighted";
    QTest::newRow("option of another command") << QStringList{"fit", "--readings", "3", "a.txt"} << "readings";
    QTest::newRow("no file") << QStringList{"fit"} << "no file";
    QTest::newRow("unknown method") << QStringList{"fit", "--method", "LM", "a.txt"} << "LM";
    QTest::newRow("bad check") << QStringList{"fit", "--check", "Q=1..2", "a.txt"} << "Q=1..2";
    QTest::newRow("check without fit") << (sweep + QStringList{"--check", "A=1..2"}) << "--fit";
    QTest::newRow("no analyser") << QStringList{"point"} << "--analyser";
    QTest::newRow("bad resource") << QStringList{"point", "--analyser", "GPIB0::99::INSTR"} << "--analyser";
    QTest::newRow("no generator") << QStringList{"sweep", "--analyser", "GPIB0::21::INSTR"} << "--generator";
    QTest::newRow("readings not a number") << QStringList{"point", "--analyser", "GPIB0::21::INSTR", "--readings", "ten"} << "ten";
    QTest::newRow("readings not whole") << QStringList{"point", "--analyser", "GPIB0::21::INSTR", "--readings", "2.5"} << "2.5";
    QTest::newRow("readings too many") << QStringList{"point", "--analyser", "GPIB0::21::INSTR", "--readings", "1000"} << "1000";
    QTest::newRow("points too few") << (sweep + QStringList{"--points", "1"}) << "--points";
    QTest::newRow("start not a frequency") << (sweep + QStringList{"--start", "1,5e6"}) << "1,5e6";
    QTest::newRow("level out of range") << (sweep + QStringList{"--level", "31"}) << "--level";
    QTest::newRow("settle negative") << (sweep + QStringList{"--settle", "-1"}) << "--settle";
    QTest::newRow("unknown command set") << QStringList{"identify", "--analyser", "GPIB0::21::INSTR", "--commands", "tek"} << "tek";
    QTest::newRow("preset and custom") << QStringList{"identify", "--analyser", "GPIB0::21::INSTR", "--commands", "scpi",
                                                      "--marker-x", "X?"}
                                       << "exclude";
    QTest::newRow("fresh and not") << QStringList{"point", "--analyser", "GPIB0::21::INSTR", "--fresh-sweep", "--no-fresh-sweep"}
                                   << "exclude";
    QTest::newRow("stray argument") << QStringList{"list", "extra"} << "extra";
    QTest::newRow("plain without a file") << (sweep + QStringList{"--plain"}) << "--output";
}

void tst_CliOptions::refused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, says);
    const CliParse p = parse(arguments);
    QCOMPARE(int(p.outcome), int(CliParse::Outcome::Fail));
    QVERIFY2(p.text.contains(says), qPrintable(p.text));
}

void tst_CliOptions::exitPrecedence()
{
    using namespace CliExit;
    QCOMPARE(combinedExit(Done, Done), Done);
    QCOMPARE(combinedExit(CheckFailed, Failure), Failure);
    QCOMPARE(combinedExit(Failure, Usage), Usage);
    QCOMPARE(combinedExit(Usage, CheckFailed), Usage);
    QCOMPARE(combinedExit(Done, CheckFailed), CheckFailed);
}

void tst_CliOptions::jsonNumbers_data()
{
    QTest::addColumn<double>("value");
    QTest::newRow("a fraction") << 0.1;
    QTest::newRow("seventeen digits") << -29.99543336038432;
    QTest::newRow("large") << 70123456.0;
    QTest::newRow("small") << 1.5e-05;
    QTest::newRow("tiny") << 4.9e-324;
    QTest::newRow("huge") << 1.7976931348623157e308;
    QTest::newRow("third") << 1.0 / 3.0;
}

void tst_CliOptions::jsonNumbers()
{
    // Whatever the number, a JSON reader gets the same double back.
    QFETCH(double, value);
    const QByteArray text = JsonObject().add("v", value).text();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    QVERIFY2(error.error == QJsonParseError::NoError, text.constData());
    QCOMPARE(doc.object().value("v").toDouble(), value);
    QVERIFY(text.size() <= 30);
}

void tst_CliOptions::jsonStrings()
{
    for (const double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()})
        QCOMPARE(JsonObject().add("v", v).text(), QByteArray("{\"v\": null}"));
    // Members keep their order; a file name may hold anything.
    const QString name = QString::fromUtf8("b\xc3\xa4nd \"1\"\\\t\x01.txt");
    const QByteArray text = JsonObject().add("file", name).add("points", 3).add("pass", false).text();
    QCOMPARE(text, QByteArray("{\"file\": \"b\xc3\xa4nd \\\"1\\\"\\\\\\t\\u0001.txt\", \"points\": 3, \"pass\": false}"));
    QCOMPARE(QJsonDocument::fromJson(text).object().value("file").toString(), name);
}

QTEST_GUILESS_MAIN(tst_CliOptions)
#include "tst_clioptions.moc"
