// kestrame-simulator checked by clients no one here wrote: Debian's rpcinfo (rpcbind) and
// lxi (lxi-tools). rpcinfo asks the portmapper on port 111 whatever it is told, so those
// cases run the simulator on port 111 inside a network namespace of the test's own
// (unshare -n), where that port is free and nothing else can be reached.
#include <QtTest>

#include "support/simulatorprocess.h"

namespace {

const QString analyserIdentity = QStringLiteral("Kestrame,Simulated Analyser,0," KESTRAME_VERSION);

struct Ran
{
    bool finished = false;
    int status = -1;
    QString out;
    QString err;
};

Ran run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    Ran r;
    r.finished = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit;
    if (!r.finished)
        p.kill();
    r.status = p.exitCode();
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// The client, with the simulator beside it in a private network namespace; `unshare`
// holds unshare's options (-n, or -rn where only a user namespace lets one have it).
Ran runInPrivateNet(const QStringList &unshare, const QStringList &client)
{
    return run(QStringLiteral("unshare"), unshare + QStringList{KESTRAME_PRIVATE_NET_SCRIPT, KESTRAME_SIMULATOR_FILE} + client);
}

} // namespace

class tst_SimulatorOutside : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void portmapperAndVxi11_data();
    void portmapperAndVxi11();
    void lxiOverRawSocket();

private:
    QStringList unshareOptions; // how a private network namespace is had here
    QString namespaceProblem;   // why the namespace cases cannot run here, if they cannot
};

void tst_SimulatorOutside::initTestCase()
{
    // As root a network namespace alone; otherwise inside a user namespace, where one may be root.
    for (const QStringList &options : {QStringList{"-n"}, QStringList{"-r", "-n"}}) {
        const Ran probe = run(QStringLiteral("unshare"), options + QStringList{"true"});
        if (probe.finished && probe.status == 0) {
            unshareOptions = options;
            return;
        }
        namespaceProblem = QStringLiteral("network namespaces are not permitted here (unshare %1: %2)")
                               .arg(options.join(QLatin1Char(' ')), probe.err.trimmed());
    }
}

void tst_SimulatorOutside::portmapperAndVxi11_data()
{
    QTest::addColumn<QStringList>("client");
    QTest::addColumn<QStringList>("expected"); // patterns each of which some line of its output matches

    const QString ready = QStringLiteral("^program %1 version %2 ready and waiting$");
    // Procedure 0 of the portmapper over TCP and over UDP, and of the core channel; rpcinfo
    // finds the versions by asking for version 0 first.
    QTest::newRow("rpcinfo -t portmapper") << QStringList{"rpcinfo", "-t", "127.0.0.1", "100000"}
                                           << QStringList{ready.arg(100000).arg(2)};
    QTest::newRow("rpcinfo -u portmapper") << QStringList{"rpcinfo", "-u", "127.0.0.1", "100000"}
                                           << QStringList{ready.arg(100000).arg(2)};
    QTest::newRow("rpcinfo -t core channel") << QStringList{"rpcinfo", "-t", "127.0.0.1", "395183"}
                                             << QStringList{ready.arg(395183).arg(1)};
    QTest::newRow("rpcinfo -t abort channel") << QStringList{"rpcinfo", "-t", "127.0.0.1", "395184"}
                                              << QStringList{ready.arg(395184).arg(1)};
    // PMAPPROC_DUMP: the portmapper on both protocols, the core (0x0607AF) and abort (0x0607B0) channels.
    QTest::newRow("rpcinfo -p") << QStringList{"rpcinfo", "-p", "127.0.0.1"}
                                << QStringList{"^ +100000 +2 +tcp +111 ", "^ +100000 +2 +udp +111 ", "^ +395183 +1 +tcp +\\d+",
                                               "^ +395184 +1 +tcp +\\d+"};
    QTest::newRow("lxi scpi over VXI-11") << QStringList{"lxi", "scpi", "-a", "127.0.0.1", "*IDN?"}
                                          << QStringList{"^" + QRegularExpression::escape(analyserIdentity) + "$"};
}

void tst_SimulatorOutside::portmapperAndVxi11()
{
    QFETCH(QStringList, client);
    QFETCH(QStringList, expected);
    if (!namespaceProblem.isEmpty())
        QSKIP(qPrintable(namespaceProblem));
    if (QStandardPaths::findExecutable(client[0]).isEmpty())
        QSKIP(qPrintable(client[0] + QStringLiteral(" is not installed (scripts/deps installs rpcbind and lxi-tools)")));

    const Ran r = runInPrivateNet(unshareOptions, client);

    QVERIFY2(r.finished, qPrintable(r.err));
    QVERIFY2(r.status == 0, qPrintable(QStringLiteral("exit %1: %2%3").arg(r.status).arg(r.out, r.err)));
    const QStringList lines = r.out.split(QLatin1Char('\n'));
    for (const QString &pattern : expected) {
        const QRegularExpression line(pattern);
        QVERIFY2(std::any_of(lines.begin(), lines.end(), [&line](const QString &l) { return line.match(l).hasMatch(); }),
                 qPrintable(QStringLiteral("no line matches %1 in:\n%2").arg(pattern, r.out)));
    }
}

// The raw socket needs no namespace: lxi is told the port the system picked.
void tst_SimulatorOutside::lxiOverRawSocket()
{
    if (QStandardPaths::findExecutable(QStringLiteral("lxi")).isEmpty())
        QSKIP("lxi is not installed (scripts/deps installs lxi-tools)");
    SimulatorProcess simulator;
    QString error;
    QVERIFY2(simulator.start({"--port", "0"}, &error), qPrintable(error));

    const Ran r = run(QStringLiteral("lxi"), {"scpi", "-r", "-a", "127.0.0.1", "-p", QString::number(simulator.port), "*IDN?"});

    QVERIFY2(r.finished && r.status == 0, qPrintable(r.out + r.err));
    QCOMPARE(r.out.trimmed(), analyserIdentity);
}

QTEST_GUILESS_MAIN(tst_SimulatorOutside)
#include "tst_simulatoroutside.moc"
