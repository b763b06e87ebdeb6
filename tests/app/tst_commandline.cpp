#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>

#include "app/commandline.h"
#include "data/pointjournal.h"
#include "support/fakeusbtmc.h"

Q_DECLARE_METATYPE(CommandLine::Action)

class tst_CommandLine : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void files_data();
    void files();
    void helpNamesEveryOption();
    void listInstrumentsWithoutDisplay();
    void filesOpenAtStart();
};

void tst_CommandLine::parse_data()
{
    using A = CommandLine::Action;
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<A>("action");
    QTest::addColumn<QString>("resource");
    QTest::addColumn<QString>("errorMentions");

    QTest::newRow("nothing") << QStringList{} << A::Run << "" << "";
    QTest::newRow("--help") << QStringList{"--help"} << A::ShowHelp << "" << "";
    QTest::newRow("-h") << QStringList{"-h"} << A::ShowHelp << "" << "";
    QTest::newRow("--version") << QStringList{"--version"} << A::ShowVersion << "" << "";
    QTest::newRow("-v") << QStringList{"-v"} << A::ShowVersion << "" << "";
    QTest::newRow("help wins over version") << QStringList{"-v", "-h"} << A::ShowHelp << "" << "";
    QTest::newRow("--list-instruments") << QStringList{"--list-instruments"} << A::ListInstruments << "" << "";
    QTest::newRow("help wins over the list") << QStringList{"--list-instruments", "-h"} << A::ShowHelp << "" << "";
    QTest::newRow("gpib resource") << QStringList{"--resource", "GPIB0::21::INSTR"}
                                   << A::Run << "GPIB0::21::INSTR" << "";
    QTest::newRow("resource=") << QStringList{"--resource=TCPIP0::127.0.0.1::5025::SOCKET"}
                               << A::Run << "TCPIP0::127.0.0.1::5025::SOCKET" << "";
    QTest::newRow("last resource counts") << QStringList{"--resource", "GPIB0::3::INSTR", "--resource", "GPIB0::4::INSTR"}
                                          << A::Run << "GPIB0::4::INSTR" << "";
    // Qt's own options, with their values, are left for QApplication.
    QTest::newRow("-platform") << QStringList{"-platform", "offscreen", "--resource", "GPIB0::21::INSTR"}
                               << A::Run << "GPIB0::21::INSTR" << "";
    QTest::newRow("--platform") << QStringList{"--platform", "offscreen"} << A::Run << "" << "";
    QTest::newRow("-style=") << QStringList{"-style=fusion", "-reverse"} << A::Run << "" << "";
    QTest::newRow("x11 options") << QStringList{"-display", ":1", "-name", "bench", "-geometry", "640x480"}
                                 << A::Run << "" << "";
    QTest::newRow("qt option then help") << QStringList{"-platform", "offscreen", "-h"} << A::ShowHelp << "" << "";

    QTest::newRow("unknown option") << QStringList{"--resorce", "GPIB0::21::INSTR"} << A::Fail << "" << "resorce";
    QTest::newRow("unknown beside help") << QStringList{"--help", "--bogus"} << A::Fail << "" << "bogus";
    QTest::newRow("short options are not combined") << QStringList{"-hv"} << A::Fail << "" << "hv";
    QTest::newRow("resource without value") << QStringList{"--resource"} << A::Fail << "" << "resource";
    QTest::newRow("empty resource") << QStringList{"--resource", ""} << A::Fail << "" << "resource";
    QTest::newRow("--report") << QStringList{"--report", "a.txt", "-o", "a.pdf"} << A::Report << "" << "";
    QTest::newRow("--report, --output, --method")
        << QStringList{"--method", "weighted", "--report", "a.txt", "--output", "a.pdf"} << A::Report << "" << "";
    QTest::newRow("--report without its PDF") << QStringList{"--report", "a.txt"} << A::Fail << "" << "-o";
    QTest::newRow("--report of two files") << QStringList{"--report", "a.txt", "-o", "a.pdf", "b.txt"} << A::Fail
                                           << "" << "b.txt";
    QTest::newRow("-o without --report") << QStringList{"-o", "a.pdf"} << A::Fail << "" << "--report";
}

void tst_CommandLine::files_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("files");
    QTest::newRow("none") << QStringList{"--resource", "GPIB0::21::INSTR"} << QStringList();
    QTest::newRow("one") << QStringList{"points.txt"} << QStringList{"points.txt"};
    QTest::newRow("several, in order, options between")
        << QStringList{"b.txt", "--resource", "GPIB0::3::INSTR", "a.csv", "-platform", "offscreen", "/tmp/c.dat"}
        << QStringList{"b.txt", "a.csv", "/tmp/c.dat"};
    QTest::newRow("after -- a name may look like an option") << QStringList{"--", "-h"} << QStringList{"-h"};
}

void tst_CommandLine::files()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, files);
    const CommandLine result = parseCommandLine(QStringList{QStringLiteral("kestrame")} + arguments);
    QCOMPARE(result.action, CommandLine::Action::Run);
    QCOMPARE(result.files, files);
}

void tst_CommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Action, action);
    QFETCH(QString, resource);
    QFETCH(QString, errorMentions);

    arguments.prepend(QStringLiteral("kestrame"));
    const CommandLine result = parseCommandLine(arguments);
    QCOMPARE(result.action, action);
    QCOMPARE(result.analyserResource, resource);
    if (errorMentions.isEmpty())
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    else
        QVERIFY2(result.error.contains(errorMentions), qPrintable(result.error));
}

void tst_CommandLine::helpNamesEveryOption()
{
    const QString help = commandLineHelp();
    for (const char *option : {"--resource <string>", "--list-instruments", "-h, --help", "-v, --version", "[FILE...]",
                               "--report <file>", "-o, --output <file>", "--method <name>"})
        QVERIFY2(help.contains(QLatin1String(option)), option);
    // The resource forms, and the one variable the LAN links read.
    for (const char *text : {"::SOCKET", "::inst0::INSTR", "::hislip0", "USB0::", "KESTRAME_VXI11_PORTMAPPER_PORT",
                             "KESTRAME_SYSFS_ROOT", "KESTRAME_DEV_ROOT"})
        QVERIFY2(help.contains(QLatin1String(text)), text);
    QVERIFY(commandLineVersion().contains(QStringLiteral(KESTRAME_VERSION)));
}

// The program lists the USB instruments of a fake tree, with no display: the one that
// answers with its identity, the one that does not without; none at all is no failure.
void tst_CommandLine::listInstrumentsWithoutDisplay()
{
    FakePtyInstrument instrument([](const QByteArray &line) {
        return line == "*IDN?" ? FakeAnswer{"Kestrame,Fake USB Analyser,0,1.0\n"} : FakeAnswer{};
    });
    QVERIFY(instrument.isReady());
    FakeUsbtmcTree tree;
    tree.add(0, QStringLiteral("1-1"), "1ab1", "0960", "DSA8A194601374", 0, instrument.slavePath);
    tree.add(1, QStringLiteral("1-2"), "0957", "1755", "MY12345", 1);
    FakeUsbtmcTree none;

    for (const FakeUsbtmcTree *t : {&tree, &none}) {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("KESTRAME_SYSFS_ROOT"), t->sysfs());
        env.insert(QStringLiteral("KESTRAME_DEV_ROOT"), t->dev());
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(KESTRAME_PROGRAM_FILE), {QStringLiteral("--list-instruments")});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(program.readAllStandardError(), t == &tree ? QByteArray() : QByteArray("No USB instruments found\n"));
        const QByteArray expected = t == &tree ? QByteArray("USB0::0x1AB1::0x0960::DSA8A194601374::INSTR\t"
                                                            "Kestrame,Fake USB Analyser,0,1.0\n"
                                                            "USB0::0x0957::0x1755::MY12345::1::INSTR\n")
                                               : QByteArray();
        QCOMPARE(program.readAllStandardOutput(), expected);
    }
    QCOMPARE(instrument.lines(), QList<QByteArray>{"*IDN?"});
}

// `kestrame FILE...` puts each file's points into the table, in turn: seen in the recovery
// journal, which a SIGTERM leaves for the next start.
void tst_CommandLine::filesOpenAtStart()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString a = dir.filePath("a.txt");
    const QString b = dir.filePath("b.csv");
    for (const auto &file : {qMakePair(a, QByteArray("1e6\t-30\t0.1\n2e6\t-31\t0.2\n")),
                             qMakePair(b, QByteArray("X,Y,dY\n3e6,-32,0.3\n"))}) {
        QFile f(file.first);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file.second);
    }
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath("data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath("config"));
    program.setProcessEnvironment(env);
    // Relative names, as typed in a shell.
    program.setWorkingDirectory(dir.path());
    program.start(QStringLiteral(KESTRAME_PROGRAM_FILE), {QStringLiteral("a.txt"), QStringLiteral("b.csv")});
    QVERIFY(program.waitForStarted(30000));

    const QDir journals(dir.filePath("data/Kestrame/Kestrame/journal"));
    JournalContents contents;
    QElapsedTimer waited;
    waited.start();
    while (contents.points.size() < 3 && waited.elapsed() < 60000 && program.state() == QProcess::Running) {
        QThread::msleep(20);
        const QStringList found = journals.entryList({"*.journal"}, QDir::Files);
        if (!found.isEmpty())
            contents = readJournal(journals.filePath(found.first()));
    }
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(contents.readable, qPrintable(contents.error));
    QCOMPARE(contents.points.size(), 3);
    const double expected[] = {1e6, -30, 0.1, 2e6, -31, 0.2, 3e6, -32, 0.3};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(contents.points[i].x, expected[3 * i]);
        QCOMPARE(contents.points[i].y, expected[3 * i + 1]);
        QCOMPARE(contents.points[i].dY, expected[3 * i + 2]);
    }
}

QTEST_APPLESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
