#ifndef KESTRAME_TESTS_SIMULATORPROCESS_H
#define KESTRAME_TESTS_SIMULATORPROCESS_H

// kestrame-simulator run for one test, on 127.0.0.1 and ports the system picks, and a
// SCPI client to talk to it. Every wait is bounded; the process is killed with the
// fixture whatever the test did.

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>

class SimulatorProcess
{
public:
    // Exact levels and a known band for every test; `environment` adds to or overrides them.
    explicit SimulatorProcess(const QStringList &environment = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &name : env.keys())
            if (name.startsWith(QLatin1String("KESTRAME_SIM_")))
                env.remove(name);
        for (const QString &setting : QStringList{"KESTRAME_SIM_NOISE=0", "KESTRAME_SIM_A=-20", "KESTRAME_SIM_FC=4e6",
                                                  "KESTRAME_SIM_STEPS=5"} + environment)
            env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
        process.setProcessEnvironment(env);
        process.setProgram(QStringLiteral(KESTRAME_SIMULATOR_FILE));
    }

    ~SimulatorProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // Starts it and reads its "listening on" lines. False, with the reason, if it
    // does not get that far within the wait.
    bool start(const QStringList &arguments = {"--port", "0", "--generator-port", "0"}, QString *error = nullptr)
    {
        process.setArguments(arguments);
        process.start();
        const QRegularExpression listening(
            QStringLiteral("^(generator |vxi11 portmapper )?listening on 127\\.0\\.0\\.1:(\\d+)$"));
        // One line for the analyser's port and one for each other server asked for.
        int expected = 1;
        for (const char *option : {"--generator-port", "--vxi11-port"})
            expected += arguments.contains(QLatin1String(option)) ? 1 : 0;
        QDeadlineTimer deadline(10000);
        for (int seen = 0; seen < expected;) {
            if (!process.canReadLine() && !process.waitForReadyRead(int(deadline.remainingTime()))) {
                if (error)
                    *error = QStringLiteral("no listening line: ") + QString::fromLocal8Bit(process.readAllStandardError());
                return false;
            }
            while (process.canReadLine() && seen < expected) {
                const QRegularExpressionMatch m = listening.match(QString::fromLocal8Bit(process.readLine()).trimmed());
                if (!m.hasMatch())
                    continue;
                const QString server = m.captured(1);
                (server.startsWith(QLatin1String("generator")) ? generatorPort
                 : server.startsWith(QLatin1String("vxi11"))   ? vxi11Port
                                                               : port) = quint16(m.captured(2).toUInt());
                ++seen;
            }
        }
        return true;
    }

    QProcess process;
    quint16 port = 0;
    quint16 generatorPort = 0;
    quint16 vxi11Port = 0; // its portmapper
};

class ScpiClient
{
public:
    bool connectTo(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(5000);
    }

    void send(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.waitForBytesWritten(5000);
    }

    // Everything up to and including the next line feed, or what came without one
    // within `waitMs`.
    QByteArray reply(int waitMs = 5000)
    {
        QDeadlineTimer deadline(waitMs);
        while (!buffer.contains('\n') && !deadline.hasExpired()) {
            if (socket.waitForReadyRead(int(deadline.remainingTime())))
                buffer += socket.readAll();
            else if (socket.state() != QAbstractSocket::ConnectedState)
                break;
        }
        buffer += socket.readAll();
        const int end = buffer.indexOf('\n');
        const QByteArray line = end < 0 ? buffer : buffer.left(end + 1);
        buffer.remove(0, line.size());
        return line;
    }

    QByteArray query(const QByteArray &command)
    {
        send(command + '\n');
        return reply();
    }

    QTcpSocket socket;

private:
    QByteArray buffer;
};

#endif
