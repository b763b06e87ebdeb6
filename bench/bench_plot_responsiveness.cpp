// How long the window leaves its events unanswered with many points on the plot, at
// 100,000 and 1,000,000 points: a right-click on the plot (press, release and its
// context menu), one wheel step of zoom, one drag of the plot (press, a move of 40
// pixels, release), and the redraw after one cell edited in place, without a fit and
// with a current one (the band fitted by "LM" first; each edit is undone afterwards,
// which makes the fit current again). The redraws start from a view that shows all
// points and follows them, as after Update Graph. Each interval runs from the event
// sent to the event loop being free again (queued replots and paints done). Counter
// longest_ms: the longest interval, which a window that answers keeps under 100 ms; the
// iteration time is its mean.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>

#include <qcustomplot.h>

#include "app/mainwindow.h"
#include "table/pointtable.h"

namespace {

struct Window
{
    std::unique_ptr<MainWindow> window;
    QCustomPlot *plot = nullptr;
    PointTableModel *model = nullptr;
};

// One window per size, filled once: a band of noisy points over 1 kHz to 1 GHz.
Window &windowWith(int points)
{
    static std::map<int, Window> windows;
    Window &w = windows[points];
    if (w.window)
        return w;
    w.window = std::make_unique<MainWindow>();
    w.window->resize(1366, 740);
    w.plot = w.window->findChild<QCustomPlot *>(QStringLiteral("wPlot"));
    w.model = qobject_cast<PointTableModel *>(w.window->findChild<QTableView *>(QStringLiteral("twData"))->model());
    QVector<cPoint> band;
    band.reserve(points);
    for (int row = 0; row < points; ++row) {
        const double x = 1e3 * std::pow(1e6, double(row) / points);
        const double y = -30 - 10 * std::log10(1 + x * x / 25e12) + 0.1 * ((row * 7919) % 13 - 6);
        band.append({x, y, 0.2 + 0.01 * (row % 17)});
    }
    insertPoints(w.model, 0, band);
    w.window->updateGraph();
    w.window->show();
    QApplication::processEvents();
    return w;
}

// From the action to the event loop free again.
double unanswered(const std::function<void()> &action)
{
    QElapsedTimer clock;
    clock.start();
    action();
    QApplication::sendPostedEvents();
    QApplication::processEvents();
    return clock.nsecsElapsed() / 1e6;
}

void measure(benchmark::State &state, const std::function<void(Window &, int)> &action,
             const std::function<void(Window &)> &after = nullptr)
{
    Window &w = windowWith(int(state.range(0)));
    double longest = 0.0;
    int step = 0;
    for (auto _ : state) {
        const double ms = unanswered([&] { action(w, step++); });
        longest = std::max(longest, ms);
        state.SetIterationTime(ms / 1e3);
        if (after)
            after(w);
    }
    state.counters["longest_ms"] = longest;
}

void BM_RightClick(benchmark::State &state)
{
    measure(
        state,
        [](Window &w, int) {
            const QPoint at = w.plot->axisRect()->center();
            QMouseEvent press(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
            QApplication::sendEvent(w.plot, &press);
            QMouseEvent release(QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(w.plot, &release);
            QContextMenuEvent menu(QContextMenuEvent::Mouse, at, w.plot->mapToGlobal(at));
            QApplication::sendEvent(w.plot, &menu);
        },
        [](Window &w) {
            if (auto *menu = w.window->findChild<QMenu *>(QStringLiteral("plotMenu")))
                menu->hide();
        });
}

void BM_ZoomStep(benchmark::State &state)
{
    measure(state, [](Window &w, int step) {
        const QPoint at = w.plot->axisRect()->center();
        // In and out in turn, so that every step sees about as many points.
        QWheelEvent wheel(at, w.plot->mapToGlobal(at), QPoint(), QPoint(0, step % 2 ? -120 : 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w.plot, &wheel);
    });
}

void BM_PanStep(benchmark::State &state)
{
    measure(state, [](Window &w, int step) {
        // Left and right in turn, so that every step sees about as many points.
        const QPoint from = w.plot->axisRect()->center();
        const QPoint to = from + QPoint(step % 2 ? -40 : 40, 0);
        QMouseEvent press(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.plot, &press);
        QMouseEvent move(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.plot, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w.plot, &release);
    });
}

// An edit in place, as the cell editor commits it: a step on the undo stack (a value
// of its own, since an unchanged cell makes none).
void editCell(Window &w, int step)
{
    const int row = (step * 7907) % w.model->rowCount();
    w.model->setData(w.model->index(row, 1), w.model->points().y[row] - 1.0 - step % 5);
}

void BM_RedrawAfterEdit(benchmark::State &state)
{
    windowWith(int(state.range(0))).window->updateGraph();
    measure(state, editCell);
}

void BM_RedrawAfterEditWithFit(benchmark::State &state)
{
    Window &w = windowWith(int(state.range(0)));
    w.window->updateGraph();
    if (!w.window->lastFit() || !w.window->fitIsCurrent()) {
        auto *methods = w.window->findChild<QComboBox *>(QStringLiteral("cbCalculationType"));
        methods->setCurrentIndex(methods->findData(QStringLiteral("lm")));
        w.window->findChild<QPushButton *>(QStringLiteral("pbCalculate"))->click();
        QApplication::processEvents();
    }
    if (!w.window->lastFit() || !w.window->fitIsCurrent()) {
        state.SkipWithError("the band was not fitted");
        return;
    }
    auto *undo = w.window->findChild<QAction *>(QStringLiteral("actionUndo"));
    bool current = true;
    measure(state, editCell, [&](Window &fitted) {
        undo->trigger();
        QApplication::processEvents();
        current = current && fitted.window->fitIsCurrent();
    });
    if (!current)
        state.SkipWithError("undoing the edit did not make the fit current again");
}

} // namespace

BENCHMARK(BM_RightClick)->Arg(100000)->Arg(1000000)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomStep)->Arg(100000)->Arg(1000000)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanStep)->Arg(100000)->Arg(1000000)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawAfterEdit)->Arg(100000)->Arg(1000000)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawAfterEditWithFit)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
