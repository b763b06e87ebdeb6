// 2,000 *IDN? queries to kestrame-simulator on 127.0.0.1, one after the other, through
// InstrumentSession (each a whole exchange: to the worker thread, over the link kept open,
// and back; each asked from the last one's callback, as a run asks for its readings) over
// the raw socket, VXI-11 and HiSLIP; and the same 2,000 by Debian's python3-pyvisa-py (run
// by /usr/bin/python3) over the raw socket and VXI-11 (its 0.5 has no HiSLIP). Counters:
// queries per second in the best of the repetitions (the machine's other work only ever
// slows a run down), ours and pyvisa-py's taken in turn. At the end, ours against
// pyvisa-py's per transport (above 1: ours is faster).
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
#include <functional>
#include <map>
#include <string>

#include "benchsimulator.h"
#include "instrument/instrumentsession.h"

namespace {

constexpr int queries = 2000;

// The query both benches ask, its reply read as text.
ExchangeRequest identityQuery()
{
    return ExchangeRequest().text(QByteArrayLiteral("*IDN?"));
}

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

BenchSimulator *simulator = nullptr;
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
    return chainedSeconds(session, identityQuery(), 1, [](const ExchangeResult &r) { return r.ok; }) > 0;
}

// 2,000 queries through the session, one after the other; their rate, or 0 when one failed.
double sessionRate(InstrumentSession &session)
{
    const double seconds = chainedSeconds(session, identityQuery(), queries, [](const ExchangeResult &r) { return r.ok; });
    return seconds > 0 ? queries / seconds : 0;
}

// The same 2,000 by pyvisa-py in a process of its own, timed by itself (its start and
// imports left out); 0 with *error set when it failed.
double pyvisaRate(const std::string &kind, std::string *error)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {"-c", QString::fromLatin1(pyvisaScript), QString::fromStdString(kind),
                                                      QString::number(simulator->ports[kind]), QString::number(queries)});
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        *error = "pyvisa-py failed: " + python.readAllStandardError().toStdString();
        return 0;
    }
    const double seconds = python.readAllStandardOutput().trimmed().toDouble();
    return seconds > 0 ? queries / seconds : 0;
}

// Each repetition runs ours and then, where it has the transport, pyvisa-py's, so that
// both meet the same load of the machine; the best repetition of each side counts.
void BM_Idn(benchmark::State &state, const std::string &kind, bool peer)
{
    qputenv("KESTRAME_VXI11_PORTMAPPER_PORT", QByteArray::number(simulator->ports["vxi11"]));
    InstrumentSession session;
    session.setResource(resourceFor(kind));
    if (!identify(session)) {
        state.SkipWithError("the simulator does not answer");
        return;
    }
    double rate = 0, peerRate = 0;
    for (auto _ : state) {
        const double r = sessionRate(session);
        if (r <= 0) {
            state.SkipWithError("a query failed");
            return;
        }
        state.SetIterationTime(queries / r);
        rate = std::max(rate, r);
        if (peer) {
            std::string error;
            const double p = pyvisaRate(kind, &error);
            if (p <= 0) {
                state.SkipWithError(error.c_str());
                return;
            }
            peerRate = std::max(peerRate, p);
        }
    }
    state.counters["queries_per_s"] = rate;
    ours[kind] = rate;
    if (peer) {
        state.counters["pyvisa_per_s"] = peerRate;
        theirs[kind] = peerRate;
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_Idn, raw, std::string("raw"), true)->Unit(benchmark::kMillisecond)->Iterations(7)->UseManualTime();
BENCHMARK_CAPTURE(BM_Idn, vxi11, std::string("vxi11"), true)->Unit(benchmark::kMillisecond)->Iterations(7)->UseManualTime();
BENCHMARK_CAPTURE(BM_Idn, hislip, std::string("hislip"), false)->Unit(benchmark::kMillisecond)->Iterations(7)->UseManualTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    BenchSimulator sim;
    if (!sim.start({"--port", "0", "--vxi11-port", "0", "--hislip-port", "0"}, {"KESTRAME_SIM_NOISE=0"})) {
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
