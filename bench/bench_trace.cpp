// A 100,001-point REAL,32 trace (a 400,011-byte IEEE 488.2 block) from kestrame-simulator
// on 127.0.0.1, read 20 times over the raw socket and over VXI-11: ours through
// InstrumentSession (from the request to the levels in memory as doubles, each trace asked
// from the last one's callback) and Debian's python3-pyvisa-py with
// query_binary_values(..., datatype='f', container=numpy.array), taken in turn. Counters:
// traces per second in the best repetition. At the end, our time per trace against
// pyvisa-py's per transport (the goal: at most 0.5).
//
// The analyser's format (REAL,32, little-endian) and point count are set once, before
// either side reads; both make their link with a first trace outside the timing.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "benchsimulator.h"
#include "instrument/instrumentsession.h"

namespace {

constexpr int traces = 20;
constexpr int points = 100001;

ExchangeRequest traceQuery()
{
    TraceFormat format;
    format.encoding = TraceFormat::Real32;
    format.littleEndian = true;
    return ExchangeRequest().trace(QByteArrayLiteral("TRAC:DATA? TRACE1"), format, points);
}

const char *pyvisaScript = R"(
import sys, time
import numpy
import pyvisa
import pyvisa_py.protocols.rpc as rpc
kind, port, count, points = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
manager = pyvisa.ResourceManager("@py")
if kind == "vxi11":
    rpc.PMAP_PORT = port
    r = manager.open_resource("TCPIP0::127.0.0.1::inst0::INSTR", read_termination="\n", timeout=5000)
else:
    r = manager.open_resource("TCPIP0::127.0.0.1::%d::SOCKET" % port, read_termination="\n",
                              write_termination="\n", timeout=5000)
def trace():
    v = r.query_binary_values("TRAC:DATA? TRACE1", datatype="f", is_big_endian=False, container=numpy.array)
    assert len(v) == points
trace()
start = time.perf_counter()
for _ in range(count):
    trace()
print(time.perf_counter() - start)
r.close()
manager.close()
)";

// The format and the point count, for every client of the analyser.
bool setUpAnalyser(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(5000))
        return false;
    socket.write("OUTP ON\nFORM REAL,32\nFORM:BORD SWAP\nSWE:POIN " + QByteArray::number(points) + "\nSWE:POIN?\n");
    QByteArray reply;
    while (!reply.contains('\n') && socket.waitForReadyRead(5000))
        reply += socket.readAll();
    return reply.trimmed() == QByteArray::number(points);
}

BenchSimulator *simulator = nullptr;
std::map<std::string, double> ours, theirs; // seconds per trace, by transport

Resource resourceFor(const std::string &kind)
{
    Resource r;
    const QString text = kind == "vxi11" ? QStringLiteral("TCPIP0::127.0.0.1::inst0::INSTR")
                                         : QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(simulator->ports[kind]);
    parseResource(text, &r, nullptr);
    return r;
}

bool wholeTrace(const ExchangeResult &result)
{
    return result.ok && result.trace.size() == points;
}

double pyvisaTime(const std::string &kind, std::string *error)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {"-c", QString::fromLatin1(pyvisaScript), QString::fromStdString(kind),
                  QString::number(simulator->ports[kind]), QString::number(traces), QString::number(points)});
    if (!python.waitForFinished(300000) || python.exitCode() != 0) {
        *error = "pyvisa-py failed: " + python.readAllStandardError().toStdString();
        return 0;
    }
    const double seconds = python.readAllStandardOutput().trimmed().toDouble();
    return seconds > 0 ? seconds / traces : 0;
}

void BM_Trace(benchmark::State &state, const std::string &kind)
{
    qputenv("KESTRAME_VXI11_PORTMAPPER_PORT", QByteArray::number(simulator->ports["vxi11"]));
    InstrumentSession session;
    session.setResource(resourceFor(kind));
    if (chainedSeconds(session, traceQuery(), 1, wholeTrace) <= 0) {
        state.SkipWithError("the simulator gives no trace");
        return;
    }
    double best = 0, peerBest = 0;
    for (auto _ : state) {
        const double t = chainedSeconds(session, traceQuery(), traces, wholeTrace) / traces;
        if (t <= 0) {
            state.SkipWithError("a trace failed");
            return;
        }
        state.SetIterationTime(t);
        best = best > 0 ? std::min(best, t) : t;
        std::string error;
        const double p = pyvisaTime(kind, &error);
        if (p <= 0) {
            state.SkipWithError(error.c_str());
            return;
        }
        peerBest = peerBest > 0 ? std::min(peerBest, p) : p;
    }
    state.counters["traces_per_s"] = 1 / best;
    state.counters["pyvisa_per_s"] = 1 / peerBest;
    ours[kind] = best;
    theirs[kind] = peerBest;
}

} // namespace

BENCHMARK_CAPTURE(BM_Trace, raw, std::string("raw"))->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK_CAPTURE(BM_Trace, vxi11, std::string("vxi11"))->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    BenchSimulator sim;
    if (!sim.start({"--port", "0", "--vxi11-port", "0"}, {"KESTRAME_SIM_NOISE=0.1"}) || !setUpAnalyser(sim.ports["raw"])) {
        std::fprintf(stderr, "bench_trace: kestrame-simulator did not start\n");
        return 1;
    }
    simulator = &sim;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto &[kind, seconds] : ours) {
        const double peer = theirs[kind];
        std::printf("%-6s InstrumentSession %7.2f ms per trace, pyvisa-py %7.2f ms per trace, ours/theirs %.2f\n",
                    kind.c_str(), seconds * 1e3, peer * 1e3, peer > 0 ? seconds / peer : 0.0);
    }
    return 0;
}
