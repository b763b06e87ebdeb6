// How long the window leaves its events unanswered while it captures a 100,001-point trace
// from kestrame-simulator (raw socket, REAL,32, one and three traces) and takes the points
// into its table and plot. A 1 ms timer stands for the user's input; the longest gap between
// two of its ticks, from the click on Capture Trace to the status saying the trace is in, is
// counter longest_ms, which a window that answers keeps under 100 ms. The iteration time
// is the whole capture.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>

#include "app/mainwindow.h"
#include "benchsimulator.h"
#include "table/pointtable.h"

namespace {

BenchSimulator &simulator()
{
    static BenchSimulator s;
    static const bool started = s.start({QStringLiteral("--port"), QStringLiteral("0")},
                                        {QStringLiteral("KESTRAME_SIM_SWEEP_MS=20")});
    if (!started)
        qFatal("kestrame-simulator did not start");
    return s;
}

void BM_CaptureIntoWindow(benchmark::State &state)
{
    const int traces = int(state.range(0));
    BenchSimulator &sim = simulator();
    MainWindow window;
    window.resize(1366, 740);
    window.show();
    QApplication::processEvents();
    window.setResource(QStringLiteral("TCPIP0::127.0.0.1::%1::SOCKET").arg(sim.ports["raw"]));
    window.findChild<QSpinBox *>(QStringLiteral("sbPointsCount"))->setValue(traces);
    window.findChild<QCheckBox *>(QStringLiteral("chkFreshSweep"))->setChecked(true);
    auto *status = window.findChild<QStatusBar *>(QStringLiteral("statusBar"));
    auto *capture = window.findChild<QPushButton *>(QStringLiteral("pbCaptureTrace"));
    auto *table = window.findChild<QTableView *>(QStringLiteral("twData"));
    auto *model = qobject_cast<PointTableModel *>(table->model());
    auto *clear = window.findChild<QAction *>(QStringLiteral("actionClear"));
    {
        // The span's point count is the analyser's own setting, sent once.
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), sim.ports["raw"]);
        socket.waitForConnected(5000);
        socket.write("SWE:POIN 100001\n");
        socket.waitForBytesWritten(5000);
        socket.disconnectFromHost();
    }
    double longest = 0;
    int points = 0;
    for (auto _ : state) {
        QElapsedTimer sinceTick;
        double gap = 0;
        QTimer probe;
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            gap = std::max(gap, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
        });
        sinceTick.start();
        probe.start();
        status->clearMessage();
        capture->click();
        QElapsedTimer limit;
        limit.start();
        while (!status->currentMessage().startsWith(QLatin1String("Trace captured")) && limit.elapsed() < 60000) {
            if (status->currentMessage().startsWith(QLatin1String("Capture ")))
                break;
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        QApplication::processEvents();
        probe.stop();
        longest = std::max(longest, gap);
        points = model->rowCount();
        state.PauseTiming();
        clear->trigger();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    if (points < 100001)
        state.SkipWithError(qPrintable(QStringLiteral("no whole trace: %1 rows, status \"%2\"")
                                           .arg(points)
                                           .arg(status->currentMessage())));
    state.counters["longest_ms"] = longest;
    state.counters["points"] = points;
    window.closeWithoutQuestion();
}

BENCHMARK(BM_CaptureIntoWindow)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
