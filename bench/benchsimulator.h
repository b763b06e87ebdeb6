#ifndef KESTRAME_BENCH_BENCHSIMULATOR_H
#define KESTRAME_BENCH_BENCHSIMULATOR_H

// kestrame-simulator for a benchmark program: started once, on 127.0.0.1 and ports the
// system picks, without the KESTRAME_SIM_* settings of the caller's environment but those
// given; killed when the program ends. And exchanges with it through a session, each
// asked as the one before is answered (as a run asks for its readings).

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <functional>
#include <map>
#include <string>

#include "instrument/instrumentsession.h"

struct BenchSimulator
{
    QProcess process;
    std::map<std::string, quint16> ports; // "raw", and "vxi11", "hislip" when asked for

    bool start(const QStringList &arguments, const QStringList &settings)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &name : env.keys())
            if (name.startsWith(QLatin1String("KESTRAME_SIM_")))
                env.remove(name);
        for (const QString &setting : settings)
            env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(KESTRAME_SIMULATOR_FILE), arguments);
        std::size_t expected = 1;
        for (const char *option : {"--vxi11-port", "--hislip-port"})
            expected += arguments.contains(QLatin1String(option)) ? 1 : 0;
        const QRegularExpression line(
            QStringLiteral("^(vxi11 portmapper |hislip )?listening on 127\\.0\\.0\\.1:(\\d+)$"));
        QDeadlineTimer deadline(10000);
        while (ports.size() < expected && process.waitForReadyRead(int(deadline.remainingTime()))) {
            while (process.canReadLine()) {
                const QRegularExpressionMatch m = line.match(QString::fromLatin1(process.readLine()).trimmed());
                if (m.hasMatch())
                    ports[m.captured(1).isEmpty() ? "raw" : m.captured(1).startsWith('v') ? "vxi11" : "hislip"] =
                        quint16(m.captured(2).toUInt());
            }
        }
        return ports.size() == expected;
    }

    ~BenchSimulator()
    {
        process.kill();
        process.waitForFinished(5000);
    }
};

// `count` exchanges of `request`, each asked from the last one's callback: their time in
// seconds, or 0 when one failed (`good` says which did not).
inline double chainedSeconds(InstrumentSession &session, const ExchangeRequest &request, int count,
                             const std::function<bool(const ExchangeResult &)> &good)
{
    QEventLoop loop;
    int left = count;
    bool ok = true;
    std::function<void()> ask = [&] {
        if (!session.request(request, &loop, [&](const ExchangeResult &result) {
                ok = good(result);
                if (ok && --left > 0)
                    ask();
                else
                    loop.quit();
            })) {
            ok = false;
            loop.quit();
        }
    };
    QElapsedTimer clock;
    clock.start();
    ask();
    loop.exec();
    return ok ? clock.nsecsElapsed() / 1e9 : 0;
}

#endif
