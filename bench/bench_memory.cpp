// Peak memory of carvalis-cli's check, compute and export, as a multiple of the
// database's size: each runs in a child process of its own, whose largest
// resident size the system reports when it ends.

#include "bench_support.h"
#include "file_io.h"
#include "record_io.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The header, then `records` records of 26 empty fields.
std::string emptyFields(std::size_t records)
{
    // The header comes from an example-like database of no records; only empty records follow it.
    std::string text = benchsupport::exampleLikeDatabase(0);
    for (std::size_t i = 0; i < records; ++i)
        text += std::string(carvalis::kFieldCount - 1, ';') + "\r\n";
    return text;
}

enum class Kind { Example, LargeItem, EmptyFields };

QString databaseFile(Kind kind, std::size_t size)
{
    // The cache, keyed by kind and size, writes each database once per process, so BM_MemoryCheck
    // and BM_MemoryCompute share the same example files at each size.
    static std::map<std::pair<Kind, std::size_t>, QString> written;
    if (auto it = written.find({kind, size}); it != written.end())
        return it->second;
    // Example databases are written by benchsupport; only their path is cached here.
    if (kind == Kind::Example)
        return written[{kind, size}] = benchsupport::exampleLikeDatabaseFile(size);
    const QString path = QDir::temp().filePath(
        QString("carvalis-bench-%1-%2.csv").arg(kind == Kind::LargeItem ? "item" : "empty").arg(size));
    if (!carvalis::writeWholeFile(path, kind == Kind::LargeItem ? benchsupport::oneLargeItem(size) : emptyFields(size)))
        throw std::runtime_error("cannot write a benchmark database");
    return written[{kind, size}] = path;
}

void measure(benchmark::State &state, Kind kind, const QStringList &command, const QStringList &options = {})
{
    const QString database = databaseFile(kind, static_cast<std::size_t>(state.range(0)));
    const QString output = QDir::temp().filePath("carvalis-bench-output");
    const QStringList arguments = command + QStringList{database} + options;
    benchsupport::CliProcessEnd end;
    for (auto _ : state)
        end = benchsupport::runCliProcess(QStringList(arguments).replaceInStrings("OUTPUT", output));
    // Every benchmark is registered with Iterations(1), so end holds the single run's figures.
    const double peak = end.peakBytes;
    QFile::remove(output);
    QFile::remove(output + ".xlsx");
    const double size = static_cast<double>(QFileInfo(database).size());
    state.counters["file_MB"] = size / 1e6;
    state.counters["peak_MB"] = peak / 1e6;
    // For example, a 100 MB file whose run peaks at 300 MB reports 3.
    state.counters["peak_per_file_byte"] = peak / size;
    // The exit status is reported as a counter rather than skipping the benchmark, so a failed run
    // still shows its memory.
    state.counters["exit_status"] = end.status;
}

void BM_MemoryCheck(benchmark::State &state) { measure(state, Kind::Example, {"check"}); }
void BM_MemoryCompute(benchmark::State &state) { measure(state, Kind::Example, {"compute"}, {"--output", "OUTPUT"}); }
void BM_MemoryComputeEmptyFields(benchmark::State &state)
{
    measure(state, Kind::EmptyFields, {"compute"}, {"--output", "OUTPUT"});
}
void BM_MemoryExportLargeItem(benchmark::State &state)
{
    // The export runs on one item of the given number of co-products, with the options that large
    // item needs.
    measure(state, Kind::LargeItem, {"export"}, benchsupport::oneLargeItemOptions() + QStringList{"--output", "OUTPUT.xlsx"});
}

} // namespace

BENCHMARK(BM_MemoryCheck)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryCompute)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryComputeEmptyFields)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryExportLargeItem)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
