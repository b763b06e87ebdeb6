#ifndef KESTRAME_TESTS_CLIPROCESS_H
#define KESTRAME_TESTS_CLIPROCESS_H

// kestrame-cli run as a script runs it: its own process, no display, an environment
// without the simulator's settings unless a test gives them.

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QtTest>

#include <functional>

struct CliRun
{
    int exitCode = -1;
    bool crashed = false;
    QByteArray out;
    QByteArray err;
};

inline QProcessEnvironment cliEnvironment(const QStringList &settings)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : env.keys())
        if (name.startsWith(QLatin1String("KESTRAME_SIM_")) || name == QLatin1String("KESTRAME_GPIB_LIBRARY")
            || name == QLatin1String("DISPLAY") || name == QLatin1String("WAYLAND_DISPLAY")
            || name == QLatin1String("QT_QPA_PLATFORM"))
            env.remove(name);
    for (const QString &setting : settings)
        env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    return env;
}

inline void startCli(QProcess &process, const QStringList &arguments, const QStringList &environment = {})
{
    process.setProcessEnvironment(cliEnvironment(environment));
    process.start(QStringLiteral(KESTRAME_CLI_FILE), arguments);
}

// Runs a program to the end (at most timeoutMs).
inline CliRun runProgram(const QString &program, const QStringList &arguments, const QStringList &environment = {},
                         int timeoutMs = 120000)
{
    QProcess process;
    process.setProcessEnvironment(cliEnvironment(environment));
    process.start(program, arguments);
    CliRun run;
    if (!process.waitForStarted(10000) || !process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        run.crashed = true;
    }
    run.crashed = run.crashed || process.exitStatus() != QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

inline CliRun runCli(const QStringList &arguments, const QStringList &environment = {}, int timeoutMs = 120000)
{
    return runProgram(QStringLiteral(KESTRAME_CLI_FILE), arguments, environment, timeoutMs);
}

// Waits until `condition` holds while `process` still runs (true), or until the process
// ends or `timeoutMs` passes (false): a program that gives up early fails the wait at once.
inline bool waitWhileRunning(QProcess &process, const std::function<bool()> &condition, int timeoutMs)
{
    bool met = false;
    bool running = true;
    const bool ended = QTest::qWaitFor(
        [&] {
            running = process.state() == QProcess::Running; // before the condition: it held while running
            met = running && condition();
            return met || !running;
        },
        timeoutMs);
    return ended && met;
}

// What a failed wait leaves to go by: whether the process still runs, how it ended, and
// what it said on stderr so far.
inline QString describeProcess(QProcess &process, const QString &what)
{
    const QString state = process.state() == QProcess::Running
                              ? QStringLiteral("still running")
                              : QStringLiteral("ended with exit %1%2")
                                    .arg(process.exitCode())
                                    .arg(process.exitStatus() == QProcess::CrashExit ? QStringLiteral(" (crashed)") : QString());
    return QStringLiteral("%1: %2; stderr:\n%3").arg(what, state, QString::fromUtf8(process.readAllStandardError()));
}

#endif
