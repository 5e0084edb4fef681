// carvalis-cli on inventories shaped to cost more than their size: one item of
// a million co-products (its rows must not be held as one text), a million items
// of one record each (no list of a million item names), and 100,000 items that
// fail at once under more jobs than cores (threads that only wait cost time).
// Each run is a process of its own, whose largest resident size the system
// reports when it ends.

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

enum class Inventory { OneLargeItem, OneRecordItems, ShortOneRecordItems, FailingItems };

// `count` items of one record each, of species "B", a number as breed and every
// other field empty, about 34 bytes a record: what the database holds besides
// the file's bytes weighs most against such a file.
std::string shortOneRecordItems(std::size_t count)
{
    std::string text = benchsupport::exampleLikeDatabase(0);
    for (std::size_t i = 0; i < count; ++i)
        text += "B;" + std::to_string(i) + std::string(carvalis::kFieldCount - 2, ';') + "\r\n";
    return text;
}

// `count` items of one record each, a copy of the first example record under a
// breed of its own; failing ones are of a species that has no calculation.
std::string oneRecordItems(std::size_t count, bool failing)
{
    return benchsupport::firstExampleRecordCopies(count, [failing](std::vector<std::string> &record, std::size_t i) {
        if (failing)
            record[carvalis::Species] = "Porcine";
        record[carvalis::Breed] = "Breed " + std::to_string(i);
    });
}

QString inventoryFile(Inventory kind, std::size_t size)
{
    static std::map<std::pair<Inventory, std::size_t>, QString> written;
    if (auto it = written.find({kind, size}); it != written.end())
        return it->second;
    const char *names[] = {"large-item", "one-record-items", "short-one-record-items", "failing-items"};
    const QString path =
        QDir::temp().filePath(QString("carvalis-bench-%1-%2.csv").arg(names[static_cast<int>(kind)]).arg(size));
    const std::string bytes = kind == Inventory::OneLargeItem          ? benchsupport::oneLargeItem(size)
                              : kind == Inventory::ShortOneRecordItems ? shortOneRecordItems(size)
                                                                        : oneRecordItems(size, kind == Inventory::FailingItems);
    if (!carvalis::writeWholeFile(path, bytes))
        throw std::runtime_error("cannot write a benchmark database");
    return written[{kind, size}] = path;
}

// Runs `command DATABASE options` (OUTPUT standing for a scratch file) and
// reports its peak memory against the file's size, and its wall-clock time.
void measure(benchmark::State &state, Inventory kind, std::size_t size, const QStringList &command,
             const QStringList &options)
{
    const QString database = inventoryFile(kind, size);
    const QString output = QDir::temp().filePath("carvalis-bench-large-output");
    const QStringList arguments =
        (command + QStringList{database} + options).replaceInStrings("OUTPUT", output);
    benchsupport::CliProcessEnd end;
    for (auto _ : state) {
        end = benchsupport::runCliProcess(arguments);
        state.SetIterationTime(end.seconds);
    }
    QFile::remove(output);
    const double bytes = static_cast<double>(QFileInfo(database).size());
    state.counters["file_MB"] = bytes / 1e6;
    state.counters["peak_MB"] = end.peakBytes / 1e6;
    state.counters["peak_per_file_byte"] = end.peakBytes / bytes;
    state.counters["exit_status"] = end.status;
}

void BM_LargeItemCompute(benchmark::State &state)
{
    measure(state, Inventory::OneLargeItem, static_cast<std::size_t>(state.range(0)), {"compute"},
            {"--output", "OUTPUT"});
}

void BM_LargeItemKeys(benchmark::State &state)
{
    measure(state, Inventory::OneLargeItem, static_cast<std::size_t>(state.range(0)), {"keys"},
            {"--output", "OUTPUT"});
}

void BM_OneRecordItemsCheck(benchmark::State &state)
{
    measure(state, Inventory::OneRecordItems, static_cast<std::size_t>(state.range(0)), {"check"}, {});
}

void BM_ShortOneRecordItemsCheck(benchmark::State &state)
{
    measure(state, Inventory::ShortOneRecordItems, static_cast<std::size_t>(state.range(0)), {"check"}, {});
}

// 100,000 items that fail at once, on the jobs given (capped at the cores).
void BM_FailingItemsJobs(benchmark::State &state)
{
    measure(state, Inventory::FailingItems, 100'000, {"compute"},
            {"--jobs", QString::number(state.range(0)), "--output", "OUTPUT"});
}

} // namespace

BENCHMARK(BM_LargeItemCompute)->Arg(1'000'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeItemKeys)->Arg(1'000'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneRecordItemsCheck)->Arg(1'000'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShortOneRecordItemsCheck)->Arg(1'000'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FailingItemsJobs)->Arg(2)->Arg(1024)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
