// kestrame-cli as a script runs it: the fit of point files against scipy's answers and
// the library's, checks and exit codes, and measuring on the simulated analysers
// (the driver library and kestrame-simulator), stopped by SIGINT too.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

#include <signal.h>
#include <sys/stat.h>

#include "../fit/vectors.h"
#include "cli/clioptions.h"
#include "cliprocess.h"
#include "support/fakeusbtmc.h"
#include "support/guardfiles.h"
#include "data/measurementrecord.h"
#include "data/pointfile.h"
#include "fit/bandregresscalculation.h"
#include "fit/regressfactory.h"
#include "support/simulatorprocess.h"

namespace {

QString fitData(const QString &name)
{
    return QStringLiteral(KESTRAME_FIT_DATA "/%1.txt").arg(name);
}

Vectors vectors(const QString &name)
{
    qputenv("KESTRAME_TEST_DATA", KESTRAME_FIT_DATA);
    return loadVectors(name);
}

QList<QJsonObject> jsonLines(const QByteArray &out)
{
    QList<QJsonObject> objects;
    for (const QByteArray &line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return {};
        objects << doc.object();
    }
    return objects;
}

QString describe(const CliRun &run)
{
    return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3")
        .arg(run.exitCode)
        .arg(QString::fromUtf8(run.out), QString::fromUtf8(run.err));
}

// The simulated bus as the driver: levels without noise (replied with six digits),
// A = -20 dB, Fc = 4 MHz.
const QStringList gpibSim = {"KESTRAME_GPIB_LIBRARY=" KESTRAME_GPIBSIM_FILE, "KESTRAME_SIM_NOISE=0",
                             "KESTRAME_SIM_A=-20", "KESTRAME_SIM_FC=4e6", "KESTRAME_SIM_STEPS=5"};

double bandLevel(double x) { return -20.0 - 10.0 * std::log10(1.0 + (x / 4e6) * (x / 4e6)); }

QVector<cPoint> pointsOf(const QByteArray &text)
{
    QVector<cPoint> points;
    for (const QByteArray &line : text.split('\n')) {
        cPoint p;
        if (!line.isEmpty() && parsePointLine(line.constData(), line.size(), p) == cLineKind::Point)
            points << p;
    }
    return points;
}

QByteArray fileText(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The resource as a script names a raw socket on 127.0.0.1.
QString socketResourceText(quint16 port)
{
    return QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(port);
}

} // namespace

class tst_Cli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void fitAgainstScipy_data();
    void fitAgainstScipy();
    void fitSameAsLibrary_data();
    void fitSameAsLibrary();
    void fitText();
    void fitWithoutPoints();
    void fitJsonShowsTheRecord();
    void fitSkipsWhatNoMeasurementGives_data();
    void fitSkipsWhatNoMeasurementGives();
    void fitKeepsToMemory_data();
    void fitKeepsToMemory();
    void checks_data();
    void checks();
    void exitPrecedence_data();
    void exitPrecedence();
    void usage_data();
    void usage();
    void helpPerCommand_data();
    void helpPerCommand();

    void pointOnDriverSimulator();
    void identify_data();
    void identify();
    void pointOnLan();
    void pointRefusedWhenMarkerMoves();
    void signalNamed_data();
    void signalNamed();
    void listOnFakeTree();
    void commandSets_data();
    void commandSets();
    void sweepOnDriverSimulator();
    void sweepOnLanWithOutput();
    void interruptedSweepKeepsPoints();
    void interruptedPoint_data();
    void interruptedPoint();
    void unreachableAnalyser();
    void sameSweepAsWindow();
    void traceNormalisedToThrough();
    void interruptedTrace();
    void referenceRefused_data();
    void referenceRefused();

private:
    QTemporaryDir dir;
};

void tst_Cli::initTestCase()
{
    QVERIFY(dir.isValid());
    QFile empty(dir.filePath("empty.txt"));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.write("# nothing measured\nX\tY\tdY\n");
}

void tst_Cli::fitAgainstScipy_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("method");
    QTest::newRow("lm, Hz") << "band_hz" << "lm";
    QTest::newRow("lm, MHz") << "band_mhz" << "lm";
    QTest::newRow("lm, outliers") << "outliers" << "lm";
    QTest::newRow("lm-weighted") << "weighted" << "lm-weighted";
    QTest::newRow("lm-weighted, dY of 0") << "weighted_zero_dy" << "lm-weighted";
}

void tst_Cli::fitAgainstScipy()
{
    // The reference files carry scipy's curve_fit answer in lines ("a -29.99...") that
    // are not points: they are counted as skipped and the fit comes out as scipy's.
    QFETCH(QString, name);
    QFETCH(QString, method);
    const Vectors v = vectors(name);
    QVERIFY(!v.x.empty());
    const CliRun run = runCli({"fit", "--json", "--method", method, fitData(name)});
    QVERIFY2(run.exitCode == 0 && !run.crashed, qPrintable(describe(run)));
    const QList<QJsonObject> lines = jsonLines(run.out);
    QCOMPARE(lines.size(), 1);
    const QJsonObject o = lines.first();
    QCOMPARE(o.keys().size(), 11);
    QCOMPARE(o.value("file").toString(), fitData(name));
    QCOMPARE(o.value("method").toString(), method);
    QCOMPARE(o.value("points").toInt(), int(v.x.size()));
    QVERIFY(o.value("skipped").toInt() >= 3);
    QVERIFY2(run.err.contains("lines are not points and were skipped"), run.err.constData());
    QVERIFY(std::fabs(o.value("A").toDouble() - v.a) <= 1e-6);
    QVERIFY(std::fabs(o.value("Fc").toDouble() - v.fc) <= 1e-6 * v.fc);
    QVERIFY(std::fabs(o.value("A_error").toDouble() - v.aError) <= 1e-3 * v.aError);
    QVERIFY(std::fabs(o.value("Fc_error").toDouble() - v.fcError) <= 1e-3 * v.fcError);
    if (std::isfinite(v.rms))
        QVERIFY(std::fabs(o.value("rms").toDouble() - v.rms) <= 1e-6);
    const double fc = o.value("Fc").toDouble();
    QVERIFY(o.value("Fb").toDouble() < fc && fc < o.value("Ft").toDouble());
}

void tst_Cli::fitSameAsLibrary_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("index");
    QTest::newRow("unweighted") << "unweighted" << 0;
    QTest::newRow("weighted") << "weighted" << 1;
    QTest::newRow("lm") << "lm" << 2;
    QTest::newRow("lm-weighted") << "lm-weighted" << 3;
}

void tst_Cli::fitSameAsLibrary()
{
    // The window's Calculate builds the method of its index and fits the table; the
    // program must print exactly those numbers, to the last bit.
    QFETCH(QString, method);
    QFETCH(int, index);
    QFile file(fitData("weighted"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QVector<cPoint> points = readPoints(file);
    QVector<double> x, y, dy;
    for (const cPoint &p : points) {
        x << p.x;
        y << p.y;
        dy << p.dY;
    }
    std::unique_ptr<cAbstractRegressCalculation> calc = createRegressCalculation(kFitMethods[index]);
    calc->setPoints(cFitPoints::fromColumns(x, y, dy));
    calc->calculate();
    const QVector<double> p = calc->parameters();

    const CliRun run = runCli({"fit", "--json", "--method", method, fitData("weighted")});
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    const QJsonObject o = jsonLines(run.out).value(0);
    QCOMPARE(o.value("A").toDouble(), p[0]);
    QCOMPARE(o.value("Fc").toDouble(), p[1]);
    QCOMPARE(o.value("Fb").toDouble(), p[2]);
    QCOMPARE(o.value("Ft").toDouble(), p[3]);
    QCOMPARE(o.contains("rms"), index >= 2);
}

void tst_Cli::fitText()
{
    // Text as the window's results table shows it, six significant digits.
    const CliRun run = runCli({"fit", fitData("band_hz")});
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    const QList<QByteArray> lines = run.out.split('\n');
    QCOMPARE(lines.size(), 10); // nine rows and the last line end
    QCOMPARE(lines[0], QByteArray("Method:    lm"));
    QVERIFY(lines[2].startsWith("A (dB):    -29.99"));
    QVERIFY(lines[3].startsWith("Fc:        "));
    QVERIFY(lines[8].startsWith("RMS (dB):  "));
    QVERIFY2(run.err.startsWith("kestrame-cli: " + fitData("band_hz").toUtf8() + ": "), run.err.constData());
}

void tst_Cli::fitWithoutPoints()
{
    for (const char *method : {"lm", "unweighted"}) {
        const CliRun run = runCli({"fit", "--method", method, dir.filePath("empty.txt")});
        QVERIFY2(run.exitCode == 1, qPrintable(describe(run)));
        QVERIFY(run.out.isEmpty());
        QVERIFY2(run.err.contains("no points to fit"), run.err.constData());

        const CliRun json = runCli({"fit", "--json", "--method", method, dir.filePath("empty.txt")});
        QCOMPARE(json.exitCode, 1);
        const QJsonObject o = jsonLines(json.out).value(0);
        QCOMPARE(o.keys(), (QStringList{"error", "file"}));
        QCOMPARE(o.value("error").toString(), QStringLiteral("no points to fit"));
    }
    // Two points fit by the descent give no finite bracket: a failure, with nulls.
    QFile two(dir.filePath("two.txt"));
    QVERIFY(two.open(QIODevice::WriteOnly));
    two.write("1e6\t-30\t0.1\n1e6\t-31\t0.1\n");
    two.close();
    const CliRun run = runCli({"fit", "--json", "--method", "unweighted", two.fileName()});
    QVERIFY2(run.exitCode == 1, qPrintable(describe(run)));
    const QJsonObject o = jsonLines(run.out).value(0);
    QVERIFY(o.value("error").toString().contains("not finite"));
    QVERIFY(o.value("A").isNull() || o.value("Fc").isNull() || o.value("Fb").isNull() || o.value("Ft").isNull());
}

void tst_Cli::fitSkipsWhatNoMeasurementGives_data()
{
    QTest::addColumn<QByteArray>("line"); // put before the points of band_hz
    QTest::addColumn<QString>("why");
    QTest::newRow("0 Hz") << QByteArray("0 0 0") << "X must be a frequency above 0 Hz";
    QTest::newRow("X below 0") << QByteArray("-1e6\t-30\t0.1") << "X must be a frequency above 0 Hz";
    QTest::newRow("Y infinite") << QByteArray("1e6\tinf\t0.1") << "Y must be a finite level";
    QTest::newRow("dY below 0") << QByteArray("1e6,-30,-0.1") << "dY must be a finite spread, 0 or more";
}

// Such a line is skipped like any that is not a point, and quoted with why; the fit is
// that of the other points.
void tst_Cli::fitSkipsWhatNoMeasurementGives()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, why);
    QFile reference(fitData("band_hz"));
    QVERIFY(reference.open(QIODevice::ReadOnly));
    QFile file(dir.filePath("with_bad_line.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(line + "\n" + reference.readAll());
    file.close();

    const CliRun plain = runCli({"fit", "--json", fitData("band_hz")});
    const CliRun run = runCli({"fit", "--json", file.fileName()});
    QVERIFY2(run.exitCode == 0 && !run.crashed, qPrintable(describe(run)));
    const QByteArray quoted = "line 1: " + line + " (" + why.toUtf8() + ")\n";
    QVERIFY2(run.err.endsWith(quoted), run.err.constData());
    const QJsonObject expected = jsonLines(plain.out).value(0);
    const QJsonObject o = jsonLines(run.out).value(0);
    QCOMPARE(o.value("skipped").toInt(), expected.value("skipped").toInt() + 1);
    QCOMPARE(o.value("points").toInt(), expected.value("points").toInt());
    QCOMPARE(o.value("A").toDouble(), expected.value("A").toDouble());
    QCOMPARE(o.value("Fc").toDouble(), expected.value("Fc").toDouble());
}

void tst_Cli::fitKeepsToMemory_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason"); // after "kestrame-cli: "; %1 the file's name
    QTest::newRow("endless device") << "/dev/zero" << "%1: cannot read the points: not a regular file";
    QTest::newRow("FIFO without a writer") << "fifo" << "%1: cannot read the points: not a regular file";
    QTest::newRow("lone CR line ends") << "cr.txt" << "%1 holds about 5000 points; at most 1000 fit in this machine's memory";
    QTest::newRow("a 2 MiB first line") << "long.txt" << "%1 holds about ";
    QTest::newRow("points hidden from the guard")
        << "hidden.txt"
        << "%1: cannot read the points: it holds more points than fit in this machine's memory (at most 1000)";
}

void tst_Cli::fitKeepsToMemory()
{
    QFETCH(QString, file);
    QFETCH(QString, reason);
    if (!file.startsWith('/'))
        file = dir.filePath(file);
    if (file.endsWith("fifo") && !QFile::exists(file))
        QVERIFY(::mkfifo(QFile::encodeName(file).constData(), 0600) == 0);
    else if (file.endsWith("cr.txt"))
        QVERIFY(GuardFiles::writeCrOnly(file, 5000));
    else if (file.endsWith("long.txt"))
        QVERIFY(GuardFiles::writeLongFirstLine(file, 300000));
    else if (file.endsWith("hidden.txt"))
        QVERIFY(GuardFiles::writeHiddenPoints(file) > 100000);
    // The good file after it is still fitted: one refusal ends no run.
    const CliRun run = runCli({"fit", "--json", file, fitData("band_hz")}, {"KESTRAME_TEST_POINTS_THAT_FIT=1000"}, 20000);
    QVERIFY2(!run.crashed && run.exitCode == CliExit::Usage, qPrintable(describe(run)));
    QVERIFY2(run.err.startsWith(("kestrame-cli: " + reason.arg(file)).toUtf8()), run.err.constData());
    const QList<QJsonObject> lines = jsonLines(run.out);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].value("error").toString().contains(reason.arg(file).section(": ", -1).left(20)));
    QVERIFY(lines[1].contains("Fc"));
}

void tst_Cli::checks_data()
{
    QTest::addColumn<QStringList>("checks");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QList<bool>>("passes");
    QTest::newRow("all pass") << QStringList{"Fc=4.5e6..5.5e6", "A=-31..-29"} << 0 << QList<bool>{true, true};
    QTest::newRow("one fails") << QStringList{"A=-31..-29", "Fc=1..2"} << 3 << QList<bool>{true, false};
    QTest::newRow("bounds are inclusive, Fb below Fc") << QStringList{"Fb=0..5e6", "Ft=5e6..1e7"} << 0
                                                       << QList<bool>{true, true};
}

void tst_Cli::checks()
{
    QFETCH(QStringList, checks);
    QFETCH(int, exitCode);
    QFETCH(QList<bool>, passes);
    QStringList arguments = {"fit"};
    for (const QString &c : checks)
        arguments << "--check" << c;
    arguments << fitData("band_hz");

    const CliRun text = runCli(arguments);
    QVERIFY2(text.exitCode == exitCode, qPrintable(describe(text)));
    const QList<QByteArray> lines = text.out.split('\n');
    QCOMPARE(lines.size(), 10 + checks.size());
    for (int i = 0; i < checks.size(); ++i) {
        const QByteArray line = lines[9 + i];
        QVERIFY2(line.startsWith(passes[i] ? "PASS " : "FAIL "), line.constData());
        QVERIFY2(line.contains(checks[i].section('=', 0, 0).toUtf8() + " = "), line.constData());
    }

    const CliRun json = runCli(QStringList{"fit", "--json"} + arguments.mid(1));
    QCOMPARE(json.exitCode, exitCode);
    const QJsonObject o = jsonLines(json.out).value(0);
    const QJsonArray results = o.value("checks").toArray();
    QCOMPARE(results.size(), checks.size());
    for (int i = 0; i < checks.size(); ++i) {
        const QJsonObject c = results[i].toObject();
        QCOMPARE(c.keys(), (QStringList{"high", "low", "name", "pass", "value"}));
        QCOMPARE(c.value("pass").toBool(), passes[i]);
        QCOMPARE(c.value("value").toDouble(), o.value(c.value("name").toString()).toDouble());
    }
}

void tst_Cli::exitPrecedence_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("missing file wins over failures") << QStringList{"empty.txt", "missing.txt", "band"} << 2;
    QTest::newRow("failure wins over a failed check") << QStringList{"band", "empty.txt"} << 1;
    QTest::newRow("a failed check") << QStringList{"band", "band"} << 3;
}

void tst_Cli::exitPrecedence()
{
    // Every file is fitted and reported, whatever came before it.
    QFETCH(QStringList, files);
    QFETCH(int, exitCode);
    QStringList arguments = {"fit", "--json", "--check", "Fc=1..2"};
    for (const QString &f : files)
        arguments << (f == QLatin1String("band") ? fitData("band_hz") : dir.filePath(f));
    const CliRun run = runCli(arguments);
    QVERIFY2(run.exitCode == exitCode, qPrintable(describe(run)));
    const QList<QJsonObject> lines = jsonLines(run.out);
    QCOMPARE(lines.size(), files.size());
    for (int i = 0; i < files.size(); ++i)
        QCOMPARE(lines[i].value("file").toString(), arguments[4 + i]);
}

void tst_Cli::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("nothing") << QStringList{};
    QTest::newRow("unknown option") << QStringList{"fit", "--fast", fitData("band_hz")};
    QTest::newRow("bad number") << QStringList{"point", "--analyser", "GPIB0::21::INSTR", "--readings", "1e"};
    QTest::newRow("unknown method") << QStringList{"fit", "--method", "best", fitData("band_hz")};
    QTest::newRow("option without value") << QStringList{"fit", fitData("band_hz"), "--method"};
}

void tst_Cli::usage()
{
    QFETCH(QStringList, arguments);
    const CliRun run = runCli(arguments);
    QVERIFY2(run.exitCode == 2 && !run.crashed, qPrintable(describe(run)));
    QVERIFY(run.out.isEmpty());
    QVERIFY2(run.err.startsWith("kestrame-cli: ") && run.err.contains("--help"), run.err.constData());
}

void tst_Cli::helpPerCommand_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("option");
    QTest::newRow("fit") << "fit" << "--method <NAME>";
    QTest::newRow("list") << "list" << "--json";
    QTest::newRow("identify") << "identify" << "--marker-x <TEXT>";
    QTest::newRow("point") << "point" << "--peak";
    QTest::newRow("sweep") << "sweep" << "--output <FILE>";
}

void tst_Cli::helpPerCommand()
{
    // No display needed (the environment has none).
    QFETCH(QString, command);
    QFETCH(QString, option);
    const CliRun run = runCli({command, "--help"});
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    QVERIFY(run.out.startsWith("Usage: kestrame-cli " + command.toUtf8() + " "));
    QVERIFY2(run.out.contains(option.toUtf8()), run.out.constData());
    QCOMPARE(runCli({"help", command}).out, run.out);
}

void tst_Cli::pointOnDriverSimulator()
{
    // The marker sits at Fc until the first peak search; --peak moves it to the
    // stepped tone's first frequency, 0.2 Fc.
    const CliRun plain = runCli({"point", "--analyser", "GPIB0::21::INSTR", "--readings", "2"}, gpibSim);
    QVERIFY2(plain.exitCode == 0, qPrintable(describe(plain)));
    const QVector<cPoint> points = pointsOf(plain.out);
    QCOMPARE(points.size(), 1);
    QCOMPARE(plain.out.count('\n'), 1);
    QCOMPARE(points[0].x, 4e6);
    QVERIFY(std::fabs(points[0].y - bandLevel(4e6)) < 1e-4);
    QVERIFY(std::fabs(points[0].dY) < 1e-6);
    QVERIFY2(plain.err.contains("reading 2 of 2") && plain.err.contains("simulated"), plain.err.constData());

    const CliRun peak = runCli({"point", "--analyser", "GPIB0::21::INSTR", "--readings", "1", "--peak", "--json",
                                "--quiet"},
                               gpibSim);
    QVERIFY2(peak.exitCode == 0, qPrintable(describe(peak)));
    const QJsonObject o = jsonLines(peak.out).value(0);
    QCOMPARE(o.keys(), (QStringList{"dy", "x", "y"}));
    QCOMPARE(o.value("x").toDouble(), 8e5);
    QVERIFY(std::fabs(o.value("y").toDouble() - bandLevel(8e5)) < 1e-4);
    QCOMPARE(o.value("dy").toDouble(), 0.0);
    QVERIFY2(!peak.err.contains("reading 1 of 1"), peak.err.constData());
}

void tst_Cli::identify_data()
{
    QTest::addColumn<bool>("lan");
    QTest::newRow("driver simulator") << false;
    QTest::newRow("kestrame-simulator") << true;
}

void tst_Cli::identify()
{
    QFETCH(bool, lan);
    SimulatorProcess simulator;
    QString error;
    if (lan)
        QVERIFY2(simulator.start({"--port", "0"}, &error), qPrintable(error));
    const QString resource = lan ? socketResourceText(simulator.port) : QStringLiteral("GPIB0::21::INSTR");
    const CliRun run = runCli({"identify", "--json", "--analyser", resource}, lan ? QStringList{} : gpibSim);
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    const QString identity = jsonLines(run.out).value(0).value("identification").toString();
    QVERIFY2(identity.contains("Kestrame") && identity.contains("Simulated"), qPrintable(identity));

    const CliRun text = runCli({"identify", "--resource", resource}, lan ? QStringList{} : gpibSim);
    QCOMPARE(text.out, identity.toUtf8() + '\n');
}

// The analyser's command language as the window's presets and Custom set give it,
// against the driver simulator speaking SCPI or the HP 8560's language.
void tst_Cli::commandSets_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("printed"); // on stdout, or on stderr for a usage error
    const QStringList point = {"point", "--analyser", "GPIB0::21::INSTR", "--readings", "3", "--json", "--quiet"};
    QTest::newRow("an HP analyser asked *IDN? is asked ID?") << "hp8560" << QStringList{"identify", "--analyser",
                                                                                       "GPIB0::21::INSTR"}
                                                            << 0 << "HP8563E";
    QTest::newRow("HP set, a fresh sweep per reading")
        << "hp8560" << point + QStringList{"--commands", "hp8560", "--fresh-sweep"} << 0 << "";
    QTest::newRow("SCPI set on an HP analyser") << "hp8560" << point << 1 << "";
    QTest::newRow("Custom fields, a fresh sweep")
        << "scpi" << point + QStringList{"--marker-x", "CALC:MARK:X?", "--fresh-sweep"} << 0 << "";
    QTest::newRow("Custom, fresh sweep without a sweep query")
        << "scpi" << point + QStringList{"--sweep-query", "", "--fresh-sweep"} << 2 << "--sweep-query";
    QTest::newRow("Custom without a peak search")
        << "scpi" << point + QStringList{"--peak-command", ""} << 2 << "peak search";
}

void tst_Cli::commandSets()
{
    QFETCH(QString, dialect);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, printed);
    // A trace that changes once per 30 ms sweep: only fresh sweeps read three traces.
    const QStringList environment =
        QStringList(gpibSim).replaceInStrings("KESTRAME_SIM_NOISE=0", "KESTRAME_SIM_NOISE=0.5")
        << "KESTRAME_SIM_DIALECT=" + dialect << "KESTRAME_SIM_SWEEP_MS=30";
    const CliRun run = runCli(arguments, environment);
    QVERIFY2(run.exitCode == exitCode, qPrintable(describe(run)));
    QVERIFY2((exitCode == 2 ? run.err : run.out).contains(printed.toUtf8()), qPrintable(describe(run)));
    if (exitCode == 0 && arguments.contains("--fresh-sweep")) {
        const QJsonObject point = jsonLines(run.out).value(0);
        QCOMPARE(point.value("x").toDouble(), 4e6);
        QVERIFY2(point.value("dy").toDouble() > 0, run.out.constData());
    }
}

// The USB instruments of a fake tree, as kestrame --list-instruments gives them: the
// one that answers with its identification, the one that does not without.
void tst_Cli::listOnFakeTree()
{
    FakePtyInstrument instrument([](const QByteArray &line) {
        return line == "*IDN?" ? FakeAnswer{"Kestrame,Fake USB Analyser,0,1.0\n"} : FakeAnswer{};
    });
    QVERIFY(instrument.isReady());
    FakeUsbtmcTree tree;
    tree.add(0, QStringLiteral("1-1"), "1ab1", "0960", "DSA8A194601374", 0, instrument.slavePath);
    tree.add(1, QStringLiteral("1-2"), "0957", "1755", "MY12345", 1);
    const QStringList environment = {"KESTRAME_SYSFS_ROOT=" + tree.sysfs(), "KESTRAME_DEV_ROOT=" + tree.dev()};

    const CliRun text = runCli({"list"}, environment);
    QVERIFY2(text.exitCode == 0, qPrintable(describe(text)));
    QCOMPARE(text.err, QByteArray());
    QCOMPARE(text.out, QByteArray("USB0::0x1AB1::0x0960::DSA8A194601374::INSTR\tKestrame,Fake USB Analyser,0,1.0\n"
                                  "USB0::0x0957::0x1755::MY12345::1::INSTR\n"));

    const CliRun json = runCli({"list", "--json"}, environment);
    QVERIFY2(json.exitCode == 0, qPrintable(describe(json)));
    const QList<QJsonObject> found = jsonLines(json.out);
    QCOMPARE(found.size(), 2);
    QCOMPARE(found[0].value("identification").toString(), QStringLiteral("Kestrame,Fake USB Analyser,0,1.0"));
    QCOMPARE(found[1].value("resource").toString(), QStringLiteral("USB0::0x0957::0x1755::MY12345::1::INSTR"));
    QVERIFY(found[1].value("identification").isNull());

    FakeUsbtmcTree none;
    const CliRun empty = runCli({"list"}, {"KESTRAME_SYSFS_ROOT=" + none.sysfs(), "KESTRAME_DEV_ROOT=" + none.dev()});
    QCOMPARE(empty.exitCode, 0);
    QCOMPARE(empty.out, QByteArray());
    QCOMPARE(empty.err, QByteArray("No USB instruments found\n"));
}

void tst_Cli::pointOnLan()
{
    SimulatorProcess simulator;
    QString error;
    QVERIFY2(simulator.start({"--port", "0"}, &error), qPrintable(error));
    const CliRun run = runCli({"point", "--analyser", socketResourceText(simulator.port), "--readings", "1", "--peak"});
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    const QVector<cPoint> points = pointsOf(run.out);
    QCOMPARE(points.size(), 1);
    QCOMPARE(points[0].x, 8e5);
    QVERIFY(std::fabs(points[0].y - bandLevel(8e5)) < 1e-4);
}

// Waits until the running program's stderr holds `text`; all of stderr so far.
static QByteArray waitForError(QProcess &process, const QByteArray &text, QByteArray *err)
{
    QDeadlineTimer deadline(30000);
    while (!err->contains(text) && !deadline.hasExpired() && process.state() == QProcess::Running) {
        process.waitForReadyRead(100);
        *err += process.readAllStandardError();
    }
    return *err;
}

void tst_Cli::pointRefusedWhenMarkerMoves()
{
    // Another client moves the marker (a peak search moves it off Fc) after the first
    // reading: the run is refused, and the program says so and ends with 1.
    SimulatorProcess simulator;
    QString error;
    QVERIFY2(simulator.start({"--port", "0"}, &error), qPrintable(error));
    QProcess cli;
    startCli(cli, {"point", "--analyser", socketResourceText(simulator.port), "--readings", "10"});
    QVERIFY(cli.waitForStarted(10000));
    QByteArray err;
    QVERIFY2(waitForError(cli, "reading 1 of 10", &err).contains("reading 1 of 10"), err.constData());
    ScpiClient other;
    QVERIFY(other.connectTo(simulator.port));
    other.send("CALC:MARK:MAX\n");
    QVERIFY2(cli.waitForFinished(30000), "point hangs after the run was refused");
    err += cli.readAllStandardError();
    QVERIFY2(cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 1, err.constData());
    QVERIFY2(err.contains("Run stopped: the marker moved from 4") && err.contains("; no point added"), err.constData());
    QVERIFY(cli.readAllStandardOutput().isEmpty());
}

void tst_Cli::signalNamed_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("SIGINT") << int(SIGINT) << QByteArray("SIGINT: stopping");
    QTest::newRow("SIGTERM") << int(SIGTERM) << QByteArray("SIGTERM: stopping");
    QTest::newRow("SIGHUP") << int(SIGHUP) << QByteArray("SIGHUP: stopping");
}

void tst_Cli::signalNamed()
{
    // Each signal that stops a run is named as it is.
    QFETCH(int, signal);
    QFETCH(QByteArray, name);
    SimulatorProcess simulator;
    QString error;
    QVERIFY2(simulator.start({"--port", "0"}, &error), qPrintable(error));
    QProcess cli;
    startCli(cli, {"point", "--analyser", socketResourceText(simulator.port), "--readings", "50"});
    QVERIFY(cli.waitForStarted(10000));
    QByteArray err;
    QVERIFY2(waitForError(cli, "reading 1 of 50", &err).contains("reading 1 of 50"), err.constData());
    ::kill(pid_t(cli.processId()), signal);
    QVERIFY(cli.waitForFinished(30000));
    err += cli.readAllStandardError();
    QVERIFY2(cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 1, err.constData());
    QVERIFY2(err.contains(name), err.constData());
    QCOMPARE(err.count(": stopping"), 1);
}

void tst_Cli::sweepOnDriverSimulator()
{
    // Text: each point on stdout as it comes, progress as plain lines (stderr is no
    // terminal), the fit on stderr.
    const QStringList sweep = {"sweep", "--analyser", "GPIB0::21::INSTR", "--generator", "GPIB0::19::INSTR",
                               "--points", "4", "--readings", "1", "--settle", "0", "--fit", "lm", "--check",
                               "Fc=3.9MHz..4.1MHz"};
    const CliRun text = runCli(sweep, gpibSim);
    QVERIFY2(text.exitCode == 0, qPrintable(describe(text)));
    const QVector<cPoint> points = pointsOf(text.out);
    QCOMPARE(text.out.count('\n'), 4);
    QCOMPARE(points.size(), 4);
    QCOMPARE(points.first().x, 1e6);
    QCOMPARE(points.last().x, 2.5e7);
    for (const cPoint &p : points)
        QVERIFY(std::fabs(p.y - bandLevel(p.x)) < 1e-4);
    for (const char *line : {"point 1 of 4 at 1 MHz", "point 4 of 4 at 25 MHz", "Sweep done: 4 points", "PASS Fc = "})
        QVERIFY2(text.err.contains(line), text.err.constData());

    // JSON: one object at the end with the points and the fit; --quiet: nothing else.
    const CliRun json = runCli(sweep + QStringList{"--json", "--quiet"}, gpibSim);
    QVERIFY2(json.exitCode == 0, qPrintable(describe(json)));
    const QList<QJsonObject> lines = jsonLines(json.out);
    QCOMPARE(lines.size(), 1);
    const QJsonArray rows = lines[0].value("points").toArray();
    QCOMPARE(rows.size(), 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(rows[i].toArray()[0].toDouble(), points[i].x);
        QCOMPARE(rows[i].toArray()[1].toDouble(), points[i].y);
    }
    const QJsonObject fit = lines[0].value("fit").toObject();
    QVERIFY(!fit.contains("file"));
    QCOMPARE(fit.value("method").toString(), QStringLiteral("lm"));
    QCOMPARE(fit.value("points").toInt(), 4);
    QVERIFY(std::fabs(fit.value("Fc").toDouble() - 4e6) < 100.0);
    QVERIFY(std::fabs(fit.value("A").toDouble() + 20.0) < 1e-3);
    QVERIFY(fit.value("checks").toArray()[0].toObject().value("pass").toBool());
    QVERIFY2(!json.err.contains("point 1 of"), json.err.constData());
    // The record, as --output would write it: one setup for the four points, its fit.
    const QJsonObject record = lines[0].value("record").toObject();
    QCOMPARE(record.value("points").toString(), QStringLiteral("4"));
    QCOMPARE(record.value("x unit").toString(), QStringLiteral("Hz"));
    QVERIFY(record.value("fit").toString().startsWith("lm; A = "));
    const QJsonArray setups = record.value("setups").toArray();
    QCOMPARE(setups.size(), 1);
    QCOMPARE(setups[0].toObject().value("rows").toString(), QStringLiteral("1-4"));
    QCOMPARE(setups[0].toObject().value("analyser").toString(), QStringLiteral("GPIB0::21::INSTR"));
    QCOMPARE(setups[0].toObject().value("generator").toString(), QStringLiteral("GPIB0::19::INSTR"));
}

void tst_Cli::fitJsonShowsTheRecord()
{
    // A file with a record: its general keys as "record", its setups one object each.
    const QString name = dir.filePath("recorded.txt");
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("# Kestrame measurement record 1\n# saved: 2027-01-05T03:00:00Z\n# points: 3\n# note: a\\nb\n"
               "# setup: 1\n# analyser: GPIB0::21::INSTR\n# rows: 1-2\n# setup: 2\n# analyser: GPIB0::22::INSTR\n"
               "# rows: 3\n1e6\t-20\t0\n4e6\t-23\t0\n1.6e7\t-32.3\t0\n");
    file.close();
    const CliRun run = runCli({"fit", "--json", name});
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    const QList<QJsonObject> lines = jsonLines(run.out);
    QCOMPARE(lines.size(), 1);
    const QJsonObject record = lines[0].value("record").toObject();
    QCOMPARE(record.value("saved").toString(), QStringLiteral("2027-01-05T03:00:00Z"));
    QCOMPARE(record.value("note").toString(), QStringLiteral("a\nb"));
    const QJsonArray setups = lines[0].value("setups").toArray();
    QCOMPARE(setups.size(), 2);
    QCOMPARE(setups[1].toObject().value("setup").toInt(), 2);
    QCOMPARE(setups[1].toObject().value("analyser").toString(), QStringLiteral("GPIB0::22::INSTR"));
    QCOMPARE(setups[1].toObject().value("rows").toString(), QStringLiteral("3"));
    QCOMPARE(lines[0].value("points").toInt(), 3);

    // A file without one: neither member.
    const CliRun plain = runCli({"fit", "--json", fitData("band_hz")});
    QVERIFY(!jsonLines(plain.out).value(0).contains("record"));
    QVERIFY(!jsonLines(plain.out).value(0).contains("setups"));
}

void tst_Cli::sweepOnLanWithOutput()
{
    // With --output the points go to the file and stdout carries the fit and checks.
    // Generator and analyser are two connections here: the settle time lets the tone
    // change before the peak search, as on a real bench.
    SimulatorProcess simulator;
    QString error;
    QVERIFY2(simulator.start({"--port", "0", "--generator-port", "0"}, &error), qPrintable(error));
    const QString output = dir.filePath("lan band.txt");
    const CliRun run = runCli({"sweep", "--analyser", socketResourceText(simulator.port), "--generator",
                               socketResourceText(simulator.generatorPort), "--start", "2e6", "--stop", "8e6", "--points",
                               "3", "--linear", "--readings", "1", "--settle", "100", "--output", output, "--fit",
                               "unweighted", "--check", "A=-21..-19"});
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    QVERIFY(!QFile::exists(output + ".part"));
    const QVector<cPoint> points = pointsOf(fileText(output));
    QCOMPARE(points.size(), 3);
    QCOMPARE(points[1].x, 5e6);
    QVERIFY(run.out.startsWith("Method:    unweighted\n"));
    QVERIFY2(run.out.contains("\nPASS A = "), run.out.constData());

    // FILE starts with how its points were made: each instrument's identity asked first.
    RecordedPoints read;
    QVERIFY2(readRecordedPoints(output, &read, &error), qPrintable(error));
    QVERIFY(fileText(output).startsWith("# Kestrame measurement record 1\n# saved: "));
    QVERIFY(read.hasRecord);
    QCOMPARE(read.points.size(), 3);
    QCOMPARE(read.record.setups.size(), 1);
    const RecordSetup &setup = *read.record.setups[0].setup;
    QCOMPARE(rowRangesText(read.record.setups[0].rows), QStringLiteral("1-3"));
    QVERIFY2(setup.value(RecordKey::analyserIdentity).startsWith("Kestrame,Simulated Analyser"),
             qPrintable(setup.value(RecordKey::analyserIdentity)));
    QVERIFY(setup.value(RecordKey::generatorIdentity).startsWith("Kestrame,Simulated Generator"));
    QCOMPARE(setup.value(RecordKey::analyser), socketResourceText(simulator.port));
    QCOMPARE(setup.value(RecordKey::sweep), QStringLiteral("2000000 Hz to 8000000 Hz, 3 points, linear, settle 100 ms"));
    QCOMPARE(setup.value(RecordKey::readingsPerPoint), QStringLiteral("1"));
    QVERIFY(read.record.value(RecordKey::fit).startsWith("unweighted; A = "));
    QVERIFY(setup.firstPoint.isValid() && setup.firstPoint <= setup.lastPoint);

    // --plain: the bare points, as before.
    const QString plain = dir.filePath("plain band.txt");
    const CliRun bare = runCli({"sweep", "--analyser", socketResourceText(simulator.port), "--generator",
                                socketResourceText(simulator.generatorPort), "--start", "2e6", "--stop", "8e6",
                                "--points", "2", "--readings", "1", "--settle", "100", "--output", plain, "--plain"});
    QVERIFY2(bare.exitCode == 0, qPrintable(describe(bare)));
    QVERIFY(!fileText(plain).contains('#'));
    QCOMPARE(pointsOf(fileText(plain)).size(), 2);

    ScpiClient generator;
    QVERIFY(generator.connectTo(simulator.generatorPort));
    QCOMPARE(generator.query(":OUTP?").trimmed(), QByteArray("0"));
}

void tst_Cli::interruptedSweepKeepsPoints()
{
    // SIGINT stops the sweep as Stop Sweep does: the finished points are kept in FILE,
    // FILE.part goes, the generator's output goes off, and the exit code says failure.
    // Each reading waits for a fresh 50 ms sweep of the analyser, so 500 points take over
    // a minute: the sweep is certainly in progress when the signal comes, however busy
    // the machine (with sweeps that take no time, 50 points were over in 50 ms).
    SimulatorProcess simulator({"KESTRAME_SIM_SWEEP_MS=50"});
    QString error;
    QVERIFY2(simulator.start({"--port", "0", "--generator-port", "0"}, &error), qPrintable(error));
    const QString output = dir.filePath("stopped.txt");
    QProcess cli;
    startCli(cli, {"sweep", "--analyser", socketResourceText(simulator.port), "--generator",
                   socketResourceText(simulator.generatorPort), "--points", "500", "--readings", "2", "--settle", "0",
                   "--fresh-sweep", "--output", output, "--fit", "lm"});
    QVERIFY(cli.waitForStarted(10000));
    QFile part(output + ".part");
    QVERIFY2(waitWhileRunning(cli, [&] { return pointsOf(fileText(part.fileName())).size() >= 2; }, 60000),
             qPrintable(describeProcess(cli, "no two points in FILE.part while the sweep ran")));
    ::kill(pid_t(cli.processId()), SIGINT);
    QVERIFY(cli.waitForFinished(30000));
    const QByteArray err = cli.readAllStandardError();
    QVERIFY2(cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 1, err.constData());
    QVERIFY2(err.contains("(stopped)") && err.contains("points kept"), err.constData());
    QVERIFY(cli.readAllStandardOutput().isEmpty()); // no fit of a band not measured whole

    QVERIFY(!part.exists());
    const QVector<cPoint> points = pointsOf(fileText(output));
    QVERIFY(points.size() >= 2 && points.size() < 500);
    QVERIFY2(err.contains(QStringLiteral("; %1 points kept").arg(points.size()).toUtf8()), err.constData());

    ScpiClient generator;
    QVERIFY(generator.connectTo(simulator.generatorPort));
    QCOMPARE(generator.query(":OUTP?").trimmed(), QByteArray("0"));
}

void tst_Cli::interruptedPoint_data()
{
    QTest::addColumn<int>("readings"); // back when SIGINT comes
    QTest::addColumn<QString>("said");
    QTest::addColumn<int>("points");
    QTest::newRow("after 1 reading") << 1 << "kestrame-cli: Run stopped after 1 reading; no point added\n" << 0;
    QTest::newRow("after 4 readings") << 4 << "kestrame-cli: Point added from 4 of 10 readings: X = " << 1;
}

void tst_Cli::interruptedPoint()
{
    // SIGINT stops a point as Stop does. Each reading waits for a sweep of its own, so
    // the signal comes while the next one waits, and that one is given up: the point
    // is made of the readings back, and only of two or more.
    QFETCH(int, readings);
    QFETCH(QString, said);
    QFETCH(int, points);
    SimulatorProcess simulator({"KESTRAME_SIM_SWEEP_MS=1500"});
    QString error;
    QVERIFY2(simulator.start({"--port", "0"}, &error), qPrintable(error));
    QProcess cli;
    cli.setReadChannel(QProcess::StandardError);
    startCli(cli, {"point", "--analyser", socketResourceText(simulator.port), "--readings", "10", "--fresh-sweep"});
    QVERIFY(cli.waitForStarted(10000));
    QByteArray err;
    const QByteArray progress = QStringLiteral("reading %1 of 10\n").arg(readings).toUtf8();
    QDeadlineTimer deadline(60000);
    while (!err.endsWith(progress) && !deadline.hasExpired()) {
        if (!cli.canReadLine())
            cli.waitForReadyRead(int(deadline.remainingTime()));
        while (cli.canReadLine() && !err.endsWith(progress))
            err += cli.readLine();
    }
    QVERIFY2(err.endsWith(progress), err.constData());
    ::kill(pid_t(cli.processId()), SIGINT);
    QVERIFY(cli.waitForFinished(30000));
    err += cli.readAllStandardError();
    QVERIFY2(cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 1, err.constData());
    QVERIFY2(err.contains(said.toUtf8()), err.constData());
    QCOMPARE(pointsOf(cli.readAllStandardOutput()).size(), points);
}

void tst_Cli::unreachableAnalyser()
{
    // A port nobody listens on: the reason, and exit 1.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    const quint16 port = server.serverPort();
    server.close();
    const CliRun run = runCli({"point", "--analyser", socketResourceText(port), "--readings", "1"});
    QVERIFY2(run.exitCode == 1 && !run.crashed, qPrintable(describe(run)));
    QVERIFY(run.out.isEmpty());
    QVERIFY2(run.err.contains(QByteArray::number(port)) && run.err.contains("refused"), run.err.constData());
    QVERIFY2(run.err.contains("Run stopped: reading 1 of 1 failed"), run.err.constData());

    const CliRun sweep = runCli({"sweep", "--analyser", "GPIB0::21::INSTR", "--generator", socketResourceText(port),
                                 "--points", "2", "--readings", "1"},
                                gpibSim);
    QVERIFY2(sweep.exitCode == 1, qPrintable(describe(sweep)));
    QVERIFY2(sweep.err.contains("Sweep stopped at point 1 of 2 (generator: "), sweep.err.constData());
}

void tst_Cli::sameSweepAsWindow()
{
    // With the simulator's noise seeded alike, the window's sweep and the program's,
    // each in a fresh process, take the same readings: the same points, bit for bit,
    // and the same LM fit.
    const QStringList environment = {"KESTRAME_GPIB_LIBRARY=" KESTRAME_GPIBSIM_FILE, "KESTRAME_SIM_SEED=424242",
                                     "QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + dir.filePath("window-config")};
    const CliRun window = runProgram(QStringLiteral(KESTRAME_WINDOW_SWEEP_FILE), {"5", "2", "0", "2"}, environment);
    QVERIFY2(window.exitCode == 0 && !window.crashed, qPrintable(describe(window)));
    const QList<QByteArray> windowLines = window.out.split('\n');
    QCOMPARE(windowLines.size(), 5 + 4 + 1);

    const CliRun cli = runCli({"sweep", "--analyser", "GPIB0::21::INSTR", "--generator", "GPIB0::19::INSTR", "--points",
                               "5", "--readings", "2", "--settle", "0", "--fit", "lm", "--quiet"},
                              environment);
    QVERIFY2(cli.exitCode == 0, qPrintable(describe(cli)));
    QCOMPARE(cli.out, window.out.left(window.out.indexOf("A ")));
    QCOMPARE(pointsOf(cli.out).size(), 5);
    QVERIFY(pointsOf(cli.out)[1].dY > 0); // noise there was, and the same

    const CliRun json = runCli({"sweep", "--analyser", "GPIB0::21::INSTR", "--generator", "GPIB0::19::INSTR",
                                "--points", "5", "--readings", "2", "--settle", "0", "--fit", "lm", "--json"},
                               environment);
    QVERIFY2(json.exitCode == 0, qPrintable(describe(json)));
    const QJsonObject fit = jsonLines(json.out).value(0).value("fit").toObject();
    for (int i = 0; i < 4; ++i) {
        const QList<QByteArray> nameValue = windowLines[5 + i].split(' ');
        QCOMPARE(fit.value(QString::fromLatin1(nameValue[0])).toDouble(), nameValue[1].toDouble());
    }
}


void tst_Cli::traceNormalisedToThrough()
{
    // A cable of 3 dB at Fc, its loss growing as the root of f, lies between the analyser
    // and the band. A through measured as the reference takes it out: the band normalised
    // to it fits to the simulator's own A and Fc, which the band read as it is does not.
    const QStringList common{"KESTRAME_SIM_CABLE_DB=3", "KESTRAME_SIM_NOISE=0.05", "KESTRAME_SIM_SEED=7"};
    const QStringList tracking{"--trace-format", "OUTP ON", "--trace-format", "FORM REAL,32", "--trace-format",
                               "FORM:BORD SWAP"};
    SimulatorProcess through(common + QStringList{"KESTRAME_SIM_THROUGH=1"});
    SimulatorProcess band(common);
    QString error;
    QVERIFY2(through.start({"--port", "0"}, &error), qPrintable(error));
    QVERIFY2(band.start({"--port", "0"}, &error), qPrintable(error));

    const QString reference = dir.filePath("through.txt");
    CliRun run = runCli(QStringList{"trace", "--analyser", socketResourceText(through.port), "--traces", "3", "--output",
                                    reference, "--quiet"}
                        + tracking);
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    QCOMPARE(pointsOf(run.out).size(), 1001);
    // The file holds its record, then what stdout showed, whole.
    const QByteArray saved = fileText(reference);
    const QByteArray record = saved.left(saved.size() - run.out.size());
    QVERIFY(saved.endsWith(run.out));
    QVERIFY2(record.startsWith("# Kestrame measurement record 1\n"), record.constData());
    QVERIFY2(record.contains("# analyser identity: Kestrame,Simulated Analyser"), record.constData());
    QVERIFY2(record.contains("# trace: 3 traces averaged, 800000 Hz to 20000000 Hz, 1001 trace points\n"),
             record.constData());
    QVERIFY2(record.contains("# rows: 1-1001\n"), record.constData());

    // numpy reads the saved trace as a table of 1,001 rows of X, Y and dY.
    const CliRun numpy = runProgram(
        QStringLiteral("/usr/bin/python3"), // Debian's, with python3-numpy
        {"-c", "import numpy, sys; a = numpy.loadtxt(sys.argv[1]); "
               "print(a.shape[0], a.shape[1], repr(a[0, 0]), repr(a[-1, 0]), int((a[:, 2] > 0).all()))",
         reference});
    QVERIFY2(numpy.exitCode == 0, qPrintable(describe(numpy)));
    QCOMPARE(numpy.out.trimmed(), QByteArray("1001 3 800000.0 20000000.0 1"));

    const QString normalised = dir.filePath("normalised.txt");
    run = runCli(QStringList{"trace", "--analyser", socketResourceText(band.port), "--traces", "3", "--reference",
                             reference, "--output", normalised, "--quiet"}
                 + tracking);
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    QVERIFY2(fileText(normalised).contains("# reference: through.txt, 1001 points"), fileText(normalised).constData());
    run = runCli({"fit", normalised, "--check", "A=-20.1..-19.9", "--check", "Fc=3.9e6..4.1e6"});
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));

    const QString raw = dir.filePath("raw.txt");
    run = runCli(QStringList{"trace", "--analyser", socketResourceText(band.port), "--traces", "1", "--output", raw,
                             "--plain", "--quiet"}
                 + tracking);
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    QCOMPARE(fileText(raw), run.out); // --plain: the bare points
    run = runCli({"fit", raw, "--check", "A=-20.1..-19.9", "--check", "Fc=3.9e6..4.1e6"});
    QCOMPARE(run.exitCode, 3);
}

void tst_Cli::interruptedTrace()
{
    // SIGINT stops the capture after the trace in flight: no points, no FILE, exit 1.
    SimulatorProcess simulator({"KESTRAME_SIM_SWEEP_MS=50"});
    QString error;
    QVERIFY2(simulator.start({"--port", "0"}, &error), qPrintable(error));
    const QString output = dir.filePath("interrupted trace.txt");
    QProcess cli;
    startCli(cli, {"trace", "--analyser", socketResourceText(simulator.port), "--traces", "999", "--output", output});
    QVERIFY(cli.waitForStarted(10000));
    QByteArray err;
    QVERIFY2(waitWhileRunning(cli, [&] { err += cli.readAllStandardError(); return err.contains("Trace 3 of 999"); }, 60000),
             qPrintable(describeProcess(cli, "no third trace while the capture ran")));
    ::kill(pid_t(cli.processId()), SIGINT);
    QVERIFY(cli.waitForFinished(30000));
    err += cli.readAllStandardError();
    QVERIFY2(cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 1, err.constData());
    QVERIFY2(err.contains("Capture stopped after trace ") && err.contains(" of 999; no points added"), err.constData());
    QVERIFY(cli.readAllStandardOutput().isEmpty());
    QVERIFY(!QFile::exists(output));
}

void tst_Cli::referenceRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("said");
    const QString analyser = socketResourceText(1); // never reached: refused before
    QTest::newRow("no such file") << QStringList{"point", "--analyser", analyser, "--reference", "/nonexistent/ref.txt"}
                                  << "--reference: /nonexistent/ref.txt cannot be opened";
    QTest::newRow("one point") << QStringList{"trace", "--analyser", analyser, "--reference", "@one"}
                               << "--reference: a reference needs at least two points; it has 1";
    QTest::newRow("sweep outside") << QStringList{"sweep", "--analyser", analyser, "--generator", socketResourceText(2),
                                                  "--start", "1e6", "--stop", "5e7", "--reference", "@two"}
                                   << "Sweep refused: 50 MHz is outside the reference (1 MHz to 30 MHz)";
    QTest::newRow("traces 0") << QStringList{"trace", "--analyser", analyser, "--traces", "0"}
                              << "--traces 0: give a whole number from 1 to 999";
    QTest::newRow("no fresh sweep") << QStringList{"trace", "--analyser", analyser, "--traces", "2", "--no-fresh-sweep"}
                                    << "--no-fresh-sweep with more than one trace";
}

void tst_Cli::referenceRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);
    const QString one = dir.filePath("one point.txt"), two = dir.filePath("two points.txt");
    QFile(one).remove();
    QFile(two).remove();
    QFile f1(one), f2(two);
    QVERIFY(f1.open(QIODevice::WriteOnly) && f2.open(QIODevice::WriteOnly));
    f1.write("1e6\t0\t0\n");
    f2.write("1e6\t0\t0\n3e7\t-1\t0\n");
    f1.close();
    f2.close();
    arguments.replaceInStrings(QStringLiteral("@one"), one);
    arguments.replaceInStrings(QStringLiteral("@two"), two);
    const CliRun run = runCli(arguments);
    QVERIFY2(run.exitCode == 2, qPrintable(describe(run)));
    QVERIFY2(run.err.contains(said.toUtf8()), run.err.constData());
    QVERIFY(run.out.isEmpty());
}

QTEST_GUILESS_MAIN(tst_Cli)
#include "tst_cli.moc"
