#ifndef KESTRAME_TESTS_CLIPROCESS_H
#define KESTRAME_TESTS_CLIPROCESS_H

// kestrame-cli run as a script runs it: its own process, no display, an environment
// without the simulator's settings unless a test gives them.

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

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

#endif
