// The window's own paths: "Open Database" from the click to the first result
// shown, and choosing another item, each with every nested handler, offscreen.

#include "AppWindow.h"
#include "bench_support.h"
#include "test_support.h"

#include <QComboBox>
#include <QFileInfo>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

void openInWindow(AppWindow &window, const QString &path)
{
    testsupport::chooseFileInNextDialog(path);
    window.ui->pushButton->click();
}

void BM_WindowOpenDatabase(benchmark::State &state)
{
    const QString path = benchsupport::exampleLikeDatabaseFile(static_cast<std::size_t>(state.range(0)));
    // A new window each time: what an opening holds is measured on its own,
    // not beside the database that a second opening replaces.
    double held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<AppWindow>(carvalis::ScaleRatios::fromScreenSize(1920, 1200));
        const double before = benchsupport::residentBytes();
        state.ResumeTiming();
        openInWindow(*window, path);
        state.PauseTiming();
        held = benchsupport::residentBytes() - before;
        if (window->facteurs.empty())
            state.SkipWithError("the first item was not shown");
        window.reset();
        state.ResumeTiming();
    }
    const double file = static_cast<double>(QFileInfo(path).size());
    state.counters["file_MB"] = file / 1e6;
    state.counters["held_MB"] = held / 1e6;
    state.counters["held_per_file"] = held / file;
    state.counters["peak_RSS_MB"] = benchsupport::peakResidentBytes() / 1e6;
}
BENCHMARK(BM_WindowOpenDatabase)->Arg(1000)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Choosing another breed refills the lists below it and shows the new item:
// Combobox7 runs twice (emptied, then the item), the chart included.
void BM_WindowChooseAnotherItem(benchmark::State &state)
{
    const QString path = benchsupport::exampleLikeDatabaseFile(static_cast<std::size_t>(state.range(0)));
    AppWindow window(carvalis::ScaleRatios::fromScreenSize(1920, 1200));
    openInWindow(window, path);
    QComboBox *breeds = window.ui->combobox2;
    int next = 1;
    for (auto _ : state) {
        breeds->setCurrentIndex(next);
        next = next == 1 ? 2 : 1;
    }
    if (window.facteurs.empty())
        state.SkipWithError("no item shown");
}
BENCHMARK(BM_WindowChooseAnotherItem)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
