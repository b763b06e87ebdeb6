// Opening a long point file into the table and saving it again, through the
// window's own commands (file dialogs answered by a timer), plus the reader
// and the writer on their own.
//
// Counters: us_per_point (time per point); peak_bytes_per_point and
// kept_bytes_per_point (rise of the peak and of the resident size of the
// process over the first run of the command, per point).
//
// BM_OpenVsNumpy: Open Data of a million-line file, from the file chosen to the points
// in the table, on the plot and in the journal, beside numpy.loadtxt of the same file
// (Debian's python3-numpy, run by /usr/bin/python3, timed by itself without its start
// and imports); best repetition of each side, and the longest time the window did
// not answer meanwhile (longest_stall_ms: the longest gap between two turns of its
// event loop; longest_stall_filling_ms: the same while the rows went in, before the
// plot's refresh). BM_AddOnePoint: one point into a table of 1M or 6M rows, as a run adds
// it (add_ms: the row, its undo step and journal line, and the plot's redraw that every
// change brings), the longest of several, inside the X the table spans or past its last
// X (past_end 1, as a sweep goes on: the view widens for each point); plot_refresh_ms:
// Update Graph after it.

#include <QApplication>
#include <QBuffer>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QAbstractButton>
#include <QMessageBox>
#include <QProcess>
#include <QAbstractItemView>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "app/mainwindow.h"
#include "data/pointfile.h"
#include "data/pointfileloader.h"
#include "table/pointtable.h"

// The window's table and its commands, reached as the tests reach them.
class MainWindowProbe
{
public:
    static PointTableModel *model(MainWindow &w)
    {
        return qobject_cast<PointTableModel *>(w.findChild<QAbstractItemView *>("twData")->model());
    }
    static void clear(MainWindow &w) { model(w)->removeRows(0, model(w)->rowCount()); }
    static void addPoint(MainWindow &w, double x, double y, double dY)
    {
        QMetaObject::invokeMethod(&w, "addPoint", Q_ARG(double, x), Q_ARG(double, y), Q_ARG(double, dY));
    }
};

namespace {

constexpr int pointCount = 100000;
QTemporaryDir *workDir = nullptr;

QString pointFilePath() { return workDir->filePath("trace.txt"); }

// A trace as an analyser export would hold it: a frequency sweep, levels with
// all the digits a double has, and a spread.
QVector<cPoint> tracePoints()
{
    QVector<cPoint> points;
    points.reserve(pointCount);
    for (int i = 0; i < pointCount; ++i) {
        const double x = 1e6 + 250.0 * i;
        const double y = 10.0 - 10.0 * std::log10(1.0 + std::pow(x / 1.2e7, 2));
        points.append(cPoint{x, y, 0.01 + 1e-4 * (i % 97)});
    }
    return points;
}

// Resident memory of the process in KiB, from /proc/self/status ("VmRSS", "VmHWM").
long statusKiB(const char *key)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key)) + 1).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Peak and kept memory of one operation, per point: the peak resident size is
// reset before it (Linux: clear_refs 5), so earlier work does not hide it.
struct cMemoryProbe
{
    long base = 0;
    double peakPerPoint = 0;
    double keptPerPoint = 0;

    void start()
    {
        QFile clearRefs("/proc/self/clear_refs");
        if (clearRefs.open(QIODevice::WriteOnly))
            clearRefs.write("5");
        base = statusKiB("VmRSS:");
    }
    void stop()
    {
        peakPerPoint = (statusKiB("VmHWM:") - base) * 1024.0 / pointCount;
        keptPerPoint = (statusKiB("VmRSS:") - base) * 1024.0 / pointCount;
    }
};

void setCounters(benchmark::State &state, const cMemoryProbe &memory, qint64 elapsedNs)
{
    state.counters["us_per_point"] = elapsedNs * 1e-3 / double(state.iterations() * pointCount);
    state.counters["peak_bytes_per_point"] = memory.peakPerPoint;
    state.counters["kept_bytes_per_point"] = memory.keptPerPoint;
    state.SetItemsProcessed(state.iterations() * pointCount);
}

// Runs a window command whose file dialog picks `path`.
void runWithFile(MainWindow &window, const char *slot, const QString &path, int rows = pointCount)
{
    QTimer timer;
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // A question about the points in the table: they are the benchmark's own.
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            if (QAbstractButton *discard = box->button(QMessageBox::Discard))
                discard->click();
            else
                box->reject();
        }
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            dialog->selectFile(path);
            // selectFile() leaves the name field alone while it has the focus.
            if (auto *name = dialog->findChild<QLineEdit *>("fileNameEdit"))
                name->setText(path);
            static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
        }
    });
    timer.start();
    QMetaObject::invokeMethod(&window, slot);
    timer.stop();
    // Open reads on a worker thread and fills the table in batches after it returns.
    if (qstrcmp(slot, "on_actionOpen_triggered") == 0) {
        QElapsedTimer waited;
        waited.start();
        while (MainWindowProbe::model(window)->rowCount() < rows && waited.elapsed() < 600000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // The table and the plot catch up in the events that follow the command.
    QApplication::processEvents();
}

// The window as an operator has it: shown, with the table dock open.
std::unique_ptr<MainWindow> shownWindow()
{
    auto window = std::make_unique<MainWindow>();
    window->resize(1000, 700);
    window->show();
    window->findChild<QDockWidget *>("dwData")->show();
    QApplication::processEvents();
    if (!window->findChild<QWidget *>("twData")->isVisible())
        qFatal("the table is not on screen");
    return window;
}

void BM_OpenFile(benchmark::State &state)
{
    auto window = shownWindow();
    cMemoryProbe memory;
    QElapsedTimer clock;
    qint64 elapsed = 0;
    bool first = true;
    for (auto _ : state) {
        state.PauseTiming();
        MainWindowProbe::clear(*window);
        if (first)
            memory.start();
        state.ResumeTiming();
        clock.start();
        runWithFile(*window, "on_actionOpen_triggered", pointFilePath());
        elapsed += clock.nsecsElapsed();
        if (first) {
            memory.stop();
            first = false;
        }
    }
    if (MainWindowProbe::model(*window)->rowCount() != pointCount)
        state.SkipWithError("not every point was loaded");
    setCounters(state, memory, elapsed);
}

void BM_SaveFile(benchmark::State &state)
{
    auto window = shownWindow();
    runWithFile(*window, "on_actionOpen_triggered", pointFilePath());
    const QString out = workDir->filePath("saved.txt");
    cMemoryProbe memory;
    QElapsedTimer clock;
    qint64 elapsed = 0;
    bool first = true;
    for (auto _ : state) {
        if (first)
            memory.start();
        clock.start();
        runWithFile(*window, "on_actionSave_triggered", out);
        elapsed += clock.nsecsElapsed();
        if (first) {
            memory.stop();
            first = false;
        }
    }
    if (QFileInfo(out).size() != QFileInfo(pointFilePath()).size())
        state.SkipWithError("the saved file differs in size from the opened one");
    setCounters(state, memory, elapsed);
}

// addPoint alone, with the table on screen (1) or with its dock closed (0): what
// the view costs a row. (The window reads the table through its view, so the view
// cannot be detached from the model.)
void BM_AddPointRows(benchmark::State &state)
{
    auto window = shownWindow();
    auto *dock = window->findChild<QDockWidget *>("dwData");
    const QVector<cPoint> points = tracePoints();
    for (auto _ : state) {
        state.PauseTiming();
        MainWindowProbe::clear(*window);
        dock->setVisible(state.range(0) != 0);
        QApplication::processEvents();
        state.ResumeTiming();
        for (const cPoint &point : points)
            MainWindowProbe::addPoint(*window, point.x, point.y, point.dY);
        QApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * pointCount);
}

void BM_ReadPoints(benchmark::State &state)
{
    QFile file(pointFilePath());
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    for (auto _ : state) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(readPoints(buffer));
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.SetItemsProcessed(state.iterations() * pointCount);
}

void BM_WritePoints(benchmark::State &state)
{
    const QVector<cPoint> points = tracePoints();
    for (auto _ : state) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        writePoints(buffer, points);
        benchmark::DoNotOptimize(buffer.data().size());
    }
    state.SetItemsProcessed(state.iterations() * pointCount);
}

// A trace of `points` lines written once, as tracePoints() but as long as asked.
QString bigTrace(int points)
{
    const QString path = workDir->filePath(QStringLiteral("trace-%1.txt").arg(points));
    if (QFileInfo::exists(path))
        return path;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    QByteArray block;
    for (int i = 0; i < points; ++i) {
        const double x = 1e6 + 25.0 * i;
        block += pointLine(x, 10.0 - 10.0 * std::log10(1.0 + std::pow(x / 1.2e7, 2)), 0.01 + 1e-4 * (i % 97));
        if (block.size() > (1 << 20)) {
            file.write(block);
            block.clear();
        }
    }
    file.write(block);
    return path;
}

// The longest gap between two turns of the event loop while it lives, and the longest
// of those with filling() true at both ends (rows still going in: not the last one, which
// also holds the plot's refresh).
class StallWatch
{
public:
    explicit StallWatch(std::function<bool()> filling)
    {
        QObject::connect(&timer, &QTimer::timeout, [this, filling] {
            const bool stillFilling = filling();
            if (last.isValid()) {
                longest = std::max(longest, last.nsecsElapsed());
                if (wasFilling && stillFilling)
                    longestFilling = std::max(longestFilling, last.nsecsElapsed());
            }
            wasFilling = stillFilling;
            last.start();
        });
        timer.start(0);
    }
    double longestMs() const { return longest / 1e6; }
    double longestFillingMs() const { return longestFilling / 1e6; }

private:
    QTimer timer;
    QElapsedTimer last;
    qint64 longest = 0, longestFilling = 0;
    bool wasFilling = false;
};

// numpy.loadtxt of the file in a process of its own, timed by itself; 0 on failure.
double numpySeconds(const QString &path, std::string *error)
{
    static const char script[] = "import sys, time, numpy\n"
                                 "t = time.perf_counter()\n"
                                 "a = numpy.loadtxt(sys.argv[1])\n"
                                 "print(time.perf_counter() - t, a.shape[0])\n";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {"-c", QString::fromLatin1(script), path});
    if (!python.waitForFinished(600000) || python.exitCode() != 0) {
        *error = "numpy.loadtxt failed: " + python.readAllStandardError().toStdString();
        return 0;
    }
    return python.readAllStandardOutput().trimmed().split(' ').value(0).toDouble();
}

void BM_OpenVsNumpy(benchmark::State &state)
{
    const int points = int(state.range(0));
    const QString path = bigTrace(points);
    auto window = shownWindow();
    double best = 1e300, bestNumpy = 1e300, stall = 0, stallFilling = 0;
    PointTableModel *model = MainWindowProbe::model(*window);
    for (auto _ : state) {
        MainWindowProbe::clear(*window);
        QApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        {
            StallWatch watch([model, points] { return model->rowCount() < points; });
            runWithFile(*window, "on_actionOpen_triggered", path, points);
            stall = std::max(stall, watch.longestMs());
            stallFilling = std::max(stallFilling, watch.longestFillingMs());
        }
        const double seconds = clock.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        best = std::min(best, seconds);
        if (MainWindowProbe::model(*window)->rowCount() != points) {
            state.SkipWithError("not every point was loaded");
            return;
        }
        std::string error;
        const double numpy = numpySeconds(path, &error);
        if (numpy <= 0) {
            state.SkipWithError(error.c_str());
            return;
        }
        bestNumpy = std::min(bestNumpy, numpy);
    }
    state.counters["ours_s"] = best;
    state.counters["numpy_s"] = bestNumpy;
    state.counters["ours_per_numpy"] = best / bestNumpy;
    state.counters["longest_stall_ms"] = stall;
    state.counters["longest_stall_filling_ms"] = stallFilling;
}

void BM_AddOnePoint(benchmark::State &state)
{
    const int rows = int(state.range(0));
    const bool pastEnd = state.range(1) != 0;
    auto window = shownWindow();
    runWithFile(*window, "on_actionOpen_triggered", bigTrace(rows), rows);
    if (MainWindowProbe::model(*window)->rowCount() != rows) {
        state.SkipWithError("the table was not filled");
        return;
    }
    double longest = 0, longestPlot = 0;
    double lastX = MainWindowProbe::model(*window)->points().x.constLast();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        lastX *= 1.01;
        MainWindowProbe::addPoint(*window, pastEnd ? lastX : 2e6, -3.0, 0.1);
        const double added = clock.nsecsElapsed() / 1e6;
        QElapsedTimer plot;
        plot.start();
        QMetaObject::invokeMethod(window.get(), "updateGraph");
        QApplication::processEvents(); // the table's and the plot's repaint
        longestPlot = std::max(longestPlot, plot.nsecsElapsed() / 1e6);
        longest = std::max(longest, added);
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
    state.counters["add_ms"] = longest;
    state.counters["plot_refresh_ms"] = longestPlot;
}

// One batch of Open Data's size into a table of range(0) rows shown in a view: what a
// batch holds the window up for (the loader's batch size is chosen by it).
void BM_InsertBatch(benchmark::State &state)
{
    PointTableModel model;
    setupPointTable(&model);
    QTableView view;
    view.setModel(&model);
    view.show();
    const QVector<cPoint> batch = tracePoints().mid(0, PointFileLoader::batchSize);
    while (model.rowCount() < state.range(0))
        insertPoints(&model, model.rowCount(), tracePoints());
    model.removeRows(int(state.range(0)), model.rowCount() - int(state.range(0)));
    QApplication::processEvents();
    double longest = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        insertPoints(&model, model.rowCount(), batch);
        QApplication::processEvents(); // the view's relayout and repaint
        const double ms = clock.nsecsElapsed() / 1e6;
        longest = std::max(longest, ms);
        state.SetIterationTime(ms / 1e3);
        state.PauseTiming();
        model.removeRows(int(state.range(0)), batch.size());
        state.ResumeTiming();
    }
    state.counters["longest_ms"] = longest;
}

} // namespace

BENCHMARK(BM_InsertBatch)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime()->Arg(0)->Arg(1000000);
BENCHMARK(BM_OpenVsNumpy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime()->Arg(1000000);
BENCHMARK(BM_AddOnePoint)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime()
    ->ArgNames({"rows", "past_end"})
    ->ArgsProduct({{1000000, 6000000}, {0, 1}});
BENCHMARK(BM_OpenFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AddPointRows)->Unit(benchmark::kMillisecond)->Iterations(3)->ArgName("view")->Arg(0)->Arg(1);
BENCHMARK(BM_ReadPoints)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePoints)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    workDir = &dir;
    {
        QFile file(pointFilePath());
        if (!file.open(QIODevice::WriteOnly) || !writePoints(file, tracePoints()))
            return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
