// The recovery journal's cost: the time one measured point takes to reach the disk
// (one record written and fdatasync'ed), and what journalling a 100,000-line file
// adds to opening it (one record of every row, written and synced). The journal is
// kept in the working folder, so that it goes to the disk the tool's data folder is
// on rather than to a RAM-backed /tmp.

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "data/pointjournal.h"

namespace {

void BM_MeasuredPointToDisk(benchmark::State &state)
{
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("bench-journal-XXXXXX")));
    PointJournal journal(dir.path());
    if (!journal.isOpen()) {
        state.SkipWithError(qPrintable(journal.errorString()));
        return;
    }
    int row = 0;
    for (auto _ : state) {
        journal.inserted(row++, {{1.25e6 + row, -20.000000000000004, 0.0625}});
        journal.sync();
    }
}
BENCHMARK(BM_MeasuredPointToDisk)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_OpenedFileJournalled(benchmark::State &state)
{
    const int rows = int(state.range(0));
    QVector<cPoint> points;
    for (int i = 0; i < rows; ++i)
        points.append({1e6 + 100.0 * i, -20.0 - i / 3.0, 0.01 * i});
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("bench-journal-XXXXXX")));
    PointJournal journal(dir.path());
    if (!journal.isOpen()) {
        state.SkipWithError(qPrintable(journal.errorString()));
        return;
    }
    for (auto _ : state) {
        journal.inserted(0, points);
        journal.sync();
    }
}
BENCHMARK(BM_OpenedFileJournalled)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
