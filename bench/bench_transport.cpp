// 2,000 *IDN? queries to kestrame-simulator on 127.0.0.1, one after the other, through
// InstrumentSession (each a whole exchange: to the worker thread, over the link kept open,
// and back) over the raw socket, VXI-11 and HiSLIP; and the same 2,000 by Debian's
// python3-pyvisa-py (run by /usr/bin/python3) over the raw socket and VXI-11. Counter: queries per second in the
// best of the repetitions (the machine's other work only ever slows a run down). At the
// end, ours against pyvisa-py's per transport (above 1: ours is faster).
//
// The link is made by a first query outside the timing, on both sides.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "instrument/instrumentsession.h"

namespace {

constexpr int queries = 2000;

// pyvisa-py 0.5 asks the portmapper on port 111 only, unless its module constant is set.
const char *pyvisaScript = R"(
import sys, time
import pyvisa
import pyvisa_py.protocols.rpc as rpc
kind, port, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
manager = pyvisa.ResourceManager("@py")
if kind == "vxi11":
    rpc.PMAP_PORT = port
    r = manager.open_resource("TCPIP0::127.0.0.1::inst0::INSTR", read_termination="\n", timeout=5000)
else:
    r = manager.open_resource("TCPIP0::127.0.0.1::%d::SOCKET" % port, read_termination="\n",
                              write_termination="\n", timeout=5000)
r.query("*IDN?")
start = time.perf_counter()
for _ in range(count):
    r.query("*IDN?")
print(time.perf_counter() - start)
r.close()
manager.close()
)";

// The simulator, started once for the whole program.
struct Simulator
{
    QProcess process;
    std::map<std::string, quint16> ports; // "raw", "vxi11", "hislip"

    bool start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KESTRAME_SIM_NOISE"), QStringLiteral("0"));
        env.remove(QStringLiteral("KESTRAME_SIM_FAIL"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(KESTRAME_SIMULATOR_FILE),
                      {"--port", "0", "--vxi11-port", "0", "--hislip-port", "0"});
        const QRegularExpression line(
            QStringLiteral("^(vxi11 portmapper |hislip )?listening on 127\\.0\\.0\\.1:(\\d+)$"));
        QDeadlineTimer deadline(10000);
        while (ports.size() < 3 && process.waitForReadyRead(int(deadline.remainingTime()))) {
            while (process.canReadLine()) {
                const QRegularExpressionMatch m = line.match(QString::fromLatin1(process.readLine()).trimmed());
                if (m.hasMatch())
                    ports[m.captured(1).isEmpty() ? "raw" : m.captured(1).startsWith('v') ? "vxi11" : "hislip"] =
                        quint16(m.captured(2).toUInt());
            }
        }
        return ports.size() == 3;
    }

    ~Simulator()
    {
        process.kill();
        process.waitForFinished(5000);
    }
};

Simulator *simulator = nullptr;
std::map<std::string, double> ours, theirs; // queries per second, by transport

Resource resourceFor(const std::string &kind)
{
    Resource r;
    QString error;
    const QString text =
        kind == "vxi11"    ? QStringLiteral("TCPIP0::127.0.0.1::inst0::INSTR")
        : kind == "hislip" ? QStringLiteral("TCPIP0::127.0.0.1::hislip0,%1::INSTR").arg(simulator->ports[kind])
                           : QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(simulator->ports[kind]);
    parseResource(text, &r, &error);
    return r;
}

bool identify(InstrumentSession &session)
{
    QEventLoop loop;
    bool ok = false;
    if (session.queryText(QByteArrayLiteral("*IDN?"), &loop, [&](const ExchangeResult &result) {
            ok = result.ok;
            loop.quit();
        }))
        loop.exec();
    return ok;
}

void BM_SessionIdn(benchmark::State &state, const std::string &kind)
{
    qputenv("KESTRAME_VXI11_PORTMAPPER_PORT", QByteArray::number(simulator->ports["vxi11"]));
    InstrumentSession session;
    session.setResource(resourceFor(kind));
    if (!identify(session)) {
        state.SkipWithError("the simulator does not answer");
        return;
    }
    double rate = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < queries; ++i) {
            if (!identify(session)) {
                state.SkipWithError("a query failed");
                return;
            }
        }
        rate = std::max(rate, queries / (clock.nsecsElapsed() / 1e9));
    }
    state.counters["queries_per_s"] = rate;
    ours[kind] = rate;
}

void BM_PyvisaIdn(benchmark::State &state, const std::string &kind)
{
    double rate = 0;
    for (auto _ : state) {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {"-c", QString::fromLatin1(pyvisaScript), QString::fromStdString(kind),
                      QString::number(simulator->ports[kind]), QString::number(queries)});
        if (!python.waitForFinished(120000) || python.exitCode() != 0) {
            state.SkipWithError(("pyvisa-py failed: " + python.readAllStandardError().toStdString()).c_str());
            return;
        }
        const double seconds = python.readAllStandardOutput().trimmed().toDouble();
        state.SetIterationTime(seconds);
        rate = std::max(rate, seconds > 0 ? queries / seconds : 0);
    }
    state.counters["queries_per_s"] = rate;
    theirs[kind] = rate;
}

} // namespace

BENCHMARK_CAPTURE(BM_SessionIdn, raw, std::string("raw"))->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_SessionIdn, vxi11, std::string("vxi11"))->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_SessionIdn, hislip, std::string("hislip"))->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_PyvisaIdn, raw, std::string("raw"))->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK_CAPTURE(BM_PyvisaIdn, vxi11, std::string("vxi11"))->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Simulator sim;
    if (!sim.start()) {
        std::fprintf(stderr, "bench_transport: kestrame-simulator did not start\n");
        return 1;
    }
    simulator = &sim;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto &[kind, rate] : ours) {
        const auto peer = theirs.find(kind);
        if (peer != theirs.end() && peer->second > 0)
            std::printf("%-6s InstrumentSession %8.0f queries/s, pyvisa-py %8.0f queries/s, ratio %.2f\n", kind.c_str(),
                        rate, peer->second, rate / peer->second);
        else
            std::printf("%-6s InstrumentSession %8.0f queries/s\n", kind.c_str(), rate);
    }
    return 0;
}
