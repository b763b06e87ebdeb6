// How long the window's event loop goes unserved while the analyser keeps a read
// waiting: a Get Marker Pos against the simulated analyser whose reads time out after
// 1 s (KESTRAME_SIM_FAIL=timeout, KESTRAME_SIM_TIMEOUT_MS=1000), with a 10 ms timer on
// the GUI thread. Counters: the longest gap between two timer events and the mean gap,
// in ms; a window that answers within 100 ms shows a longest gap well under that.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

#include "app/mainwindow.h"
#include "instrument/instrumentsession.h"

namespace {

void BM_GuiGapDuringSilentRead(benchmark::State &state)
{
    qputenv("KESTRAME_GPIB_LIBRARY", KESTRAME_GPIBSIM_FILE);
    qputenv("KESTRAME_SIM_FAIL", "timeout");
    qputenv("KESTRAME_SIM_TIMEOUT_MS", "1000");
    MainWindow window;
    auto *session = window.findChild<InstrumentSession *>();
    auto *button = window.findChild<QPushButton *>("pbGetMarkerPos");

    double longest = 0.0, total = 0.0;
    long gaps = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        qint64 last = 0;
        QTimer probe;
        probe.setInterval(10);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            const double gap = (now - last) / 1e6;
            longest = std::max(longest, gap);
            total += gap;
            ++gaps;
            last = now;
        });
        QEventLoop loop;
        QObject::connect(session, &InstrumentSession::busyChanged, &loop, [&loop](bool busy) {
            if (!busy)
                loop.quit();
        });
        clock.start();
        probe.start();
        button->click();
        loop.exec();
        probe.stop();
    }
    state.counters["longest_gap_ms"] = longest;
    state.counters["mean_gap_ms"] = gaps ? total / gaps : 0.0;
}

} // namespace

BENCHMARK(BM_GuiGapDuringSilentRead)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
