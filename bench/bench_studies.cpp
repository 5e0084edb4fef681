// Peak memory of carvalis-cli's studies on one large item, each in a child
// process of its own: sensitivity, whose output grows with the square of the
// co-products while its rows are written as they are made, and uncertainty,
// whose peak is set against the estimate it refuses a run by.

#include "bench_support.h"
#include "file_io.h"
#include "uncertainty.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <map>
#include <stdexcept>

namespace {

// The item of `coproducts` co-products (bench_support), written once per size.
QString largeItemFile(std::size_t coproducts)
{
    static std::map<std::size_t, QString> written;
    if (auto it = written.find(coproducts); it != written.end())
        return it->second;
    const QString path = QDir::temp().filePath(QString("carvalis-bench-study-item-%1.csv").arg(coproducts));
    if (!carvalis::writeWholeFile(path, benchsupport::oneLargeItem(coproducts)))
        throw std::runtime_error("cannot write a benchmark database");
    return written[coproducts] = path;
}

// Runs `command` on the item with --output and the options given; the output's
// size and the child's peak go to the counters.
benchsupport::CliProcessEnd runStudy(benchmark::State &state, const QString &command, std::size_t coproducts,
                                     const QStringList &options)
{
    const QString output = QDir::temp().filePath("carvalis-bench-study-output.csv");
    const QStringList arguments = QStringList{command, largeItemFile(coproducts)} + benchsupport::oneLargeItemOptions()
                                  + options + QStringList{"--output", output};
    const benchsupport::CliProcessEnd end = benchsupport::runCliProcess(arguments);
    state.counters["output_MB"] = static_cast<double>(QFileInfo(output).size()) / 1e6;
    QFile::remove(output);
    state.counters["peak_MB"] = end.peakBytes / 1e6;
    state.counters["exit_status"] = end.status;
    return end;
}

// Held whole, 300 co-products' table (262 MB) took a 524 MB peak; written as
// made, the peak stays near that of the item and the runs under way.
void BM_MemorySensitivityLargeItem(benchmark::State &state)
{
    for (auto _ : state)
        runStudy(state, "sensitivity", static_cast<std::size_t>(state.range(0)), {});
}
BENCHMARK(BM_MemorySensitivityLargeItem)->Arg(100)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond);

// The peak of a run of range(1) draws against the estimate of its memory
// (uncertaintyBytes), over the peak of one draw, which holds everything else:
// estimate_ratio = (peak - one draw's peak) / estimate, near 1 when the estimate
// counts what grows with the draws.
void BM_MemoryUncertaintyEstimate(benchmark::State &state)
{
    const auto coproducts = static_cast<std::size_t>(state.range(0));
    const QString draws = QString::number(state.range(1));
    double rise = 0;
    for (auto _ : state) {
        const double oneDraw = runStudy(state, "uncertainty", coproducts, {"--draws", "1"}).peakBytes;
        rise = runStudy(state, "uncertainty", coproducts, {"--draws", draws}).peakBytes - oneDraw;
    }
    const double estimate =
        static_cast<double>(carvalis::uncertaintyBytes(coproducts, static_cast<std::uint64_t>(state.range(1))));
    state.counters["estimate_MB"] = estimate / 1e6;
    state.counters["rise_MB"] = rise / 1e6;
    state.counters["estimate_ratio"] = rise / estimate;
}
BENCHMARK(BM_MemoryUncertaintyEstimate)
    ->Args({22, 100000})
    ->Args({300, 20000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
