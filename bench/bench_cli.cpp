// The phases of `carvalis-cli compute` over a database of 3,000 items: reading
// (both readers, the grouping, the item list), the calculation of every item, and
// writing the result rows to a file. The calculation should take nearly all the
// time; BM_CliCompute runs the three phases in a row, as the command does.
// BM_CliComputeJobs/J computes and writes every item as `compute --jobs J` does,
// in item order, the database already read; BM_CliComputeCommandJobs/J
// reads it too; BM_CliComputeProcessJobs/J runs the command itself in a process
// of its own (start, reading, calculation, the file written and synced), on
// 3,000 items of 10 co-products. All in wall-clock time: on two idle cores, /2
// should take at most 1/1.8 of /1.

#include "bench_support.h"
#include "database_file.h"
#include "file_io.h"
#include "item_lists.h"
#include "item_results.h"
#include "item_view.h"
#include "parallel_runs.h"
#include "record_io.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace carvalis;

namespace {

constexpr int kItems = 3000;

struct ComputedItem {
    ItemKey key;
    ItemView records; // in place in the database, as the command reads them
    Alloc_fact alloc;
};

// The demo database's items, repeated under numbered breed names up to `items`,
// each kept to its first `coproducts` records.
Expected<std::string> largeDatabase(int items, std::size_t coproducts)
{
    const Expected<OpenedDatabase> demo = openDatabase(QStringLiteral(CARVALIS_SOURCE_DIR "/examples/demo-database.csv"));
    if (!demo)
        return demo.problem();
    const std::vector<ItemSummary> templates = listItems(demo->liste_finale);
    if (templates.empty())
        return Problem{"the demo database holds no item"};
    RecordWriter out;
    out.addRecord(std::vector<std::string_view>(titres.begin(), titres.end()));
    for (int i = 0; i < items; ++i) {
        const ItemSummary &model = templates[static_cast<std::size_t>(i) % templates.size()];
        const std::string breed = model.key.breed + " " + std::to_string(i / templates.size());
        std::vector<CoproductRecord> records = itemRecords(demo->liste_finale, model.key);
        records.resize(std::min(records.size(), coproducts));
        for (CoproductRecord &record : records) {
            record[Breed] = breed;
            out.addRecord(record);
        }
    }
    return out.takeBytes();
}

// A large database, written once into a temporary folder.
struct Fixture {
    explicit Fixture(std::size_t coproducts)
    {
        Expected<std::string> bytes = largeDatabase(kItems, coproducts);
        if (!bytes)
            problem = bytes.problem().message;
        else if (const Outcome written = writeWholeFile(database, *bytes); !written)
            problem = written.problem().message;
    }
    QTemporaryDir dir;
    QString database = dir.filePath("large.csv");
    QString output = dir.filePath("results.csv");
    std::string problem;
};

// The demo database's items whole.
const Fixture &fixture()
{
    static const Fixture f(SIZE_MAX);
    return f;
}

const Fixture &tenCoproductFixture()
{
    static const Fixture f(10);
    return f;
}

Expected<std::vector<ItemSummary>> readPhase(OpenedDatabase &db)
{
    Expected<OpenedDatabase> opened = openDatabase(fixture().database);
    if (!opened)
        return opened.problem();
    db = std::move(opened).value();
    return listItems(db.liste_finale);
}

Expected<std::vector<ComputedItem>> calculationPhase(const OpenedDatabase &db, const std::vector<ItemSummary> &items)
{
    std::vector<ComputedItem> computed;
    computed.reserve(items.size());
    for (const ItemSummary &item : items) {
        const ItemView records = itemView(db.liste_finale, item.key);
        Expected<Alloc_fact> alloc = calculateBySpecies(records);
        if (!alloc)
            return alloc.problem();
        computed.push_back({item.key, records, std::move(alloc).value()});
    }
    return computed;
}

// The rows of the command, written by the same code.
Outcome writingPhase(const std::vector<ComputedItem> &computed)
{
    RecordWriter out;
    addResultTableHeader(out);
    for (const ComputedItem &item : computed)
        addResultTableRows(out, item.key, item.records, item.alloc);
    return writeWholeFile(fixture().output, out.bytes());
}

bool fixtureReady(benchmark::State &state, const Fixture &f = fixture())
{
    if (!f.problem.empty())
        state.SkipWithError(f.problem.c_str());
    return f.problem.empty();
}

template <class T>
bool failed(benchmark::State &state, const Expected<T> &outcome)
{
    if (!outcome)
        state.SkipWithError(outcome.problem().message.c_str());
    return !outcome;
}

// The database read and its items listed before a benchmark of a later phase;
// nothing when the benchmark is skipped.
std::optional<std::vector<ItemSummary>> itemsRead(benchmark::State &state, OpenedDatabase &db)
{
    if (!fixtureReady(state))
        return std::nullopt;
    Expected<std::vector<ItemSummary>> items = readPhase(db);
    if (failed(state, items))
        return std::nullopt;
    return std::move(items).value();
}

void BM_CliReadPhase(benchmark::State &state)
{
    if (!fixtureReady(state))
        return;
    for (auto _ : state) {
        OpenedDatabase db;
        const Expected<std::vector<ItemSummary>> items = readPhase(db);
        if (failed(state, items))
            break;
        benchmark::DoNotOptimize(items->data());
    }
}
BENCHMARK(BM_CliReadPhase)->Unit(benchmark::kMillisecond);

void BM_CliCalculationPhase(benchmark::State &state)
{
    OpenedDatabase db;
    const std::optional<std::vector<ItemSummary>> items = itemsRead(state, db);
    if (!items)
        return;
    for (auto _ : state) {
        const Expected<std::vector<ComputedItem>> computed = calculationPhase(db, *items);
        if (failed(state, computed))
            break;
        benchmark::DoNotOptimize(computed->data());
    }
}
BENCHMARK(BM_CliCalculationPhase)->Unit(benchmark::kMillisecond);

void BM_CliWritingPhase(benchmark::State &state)
{
    OpenedDatabase db;
    const std::optional<std::vector<ItemSummary>> items = itemsRead(state, db);
    if (!items)
        return;
    const Expected<std::vector<ComputedItem>> computed = calculationPhase(db, *items);
    if (failed(state, computed))
        return;
    for (auto _ : state)
        if (failed(state, writingPhase(*computed)))
            break;
}
BENCHMARK(BM_CliWritingPhase)->Unit(benchmark::kMillisecond);

void BM_CliCompute(benchmark::State &state)
{
    if (!fixtureReady(state))
        return;
    for (auto _ : state) {
        OpenedDatabase db;
        const Expected<std::vector<ItemSummary>> items = readPhase(db);
        if (failed(state, items))
            break;
        const Expected<std::vector<ComputedItem>> computed = calculationPhase(db, *items);
        if (failed(state, computed) || failed(state, writingPhase(*computed)))
            break;
    }
}
BENCHMARK(BM_CliCompute)->Unit(benchmark::kMillisecond);

// The items' rows written to the output file in item order, computed on `jobs`
// threads; false when an item fails or the file cannot be written.
bool computeAndWrite(const OpenedDatabase &db, const std::vector<ItemSummary> &items, unsigned jobs)
{
    WholeFileWriter out(fixture().output);
    const Expected<RunEnd> end = runInOrder(
        items.size(), jobs, [&](std::size_t i) { return computeResultTableRows(db.liste_finale, items[i].key); },
        [&](std::size_t, Expected<std::string> rows) { return rows && out.append(*rows); });
    return end && *end == RunEnd::Complete && out.commit();
}

void BM_CliComputeJobs(benchmark::State &state)
{
    OpenedDatabase db;
    const std::optional<std::vector<ItemSummary>> items = itemsRead(state, db);
    if (!items)
        return;
    for (auto _ : state) {
        if (!computeAndWrite(db, *items, static_cast<unsigned>(state.range(0)))) {
            state.SkipWithError("an item could not be computed or written");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_CliComputeJobs)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CliComputeCommandJobs(benchmark::State &state)
{
    if (!fixtureReady(state))
        return;
    for (auto _ : state) {
        OpenedDatabase db;
        const Expected<std::vector<ItemSummary>> items = readPhase(db);
        if (failed(state, items))
            break;
        if (!computeAndWrite(db, *items, static_cast<unsigned>(state.range(0)))) {
            state.SkipWithError("an item could not be computed or written");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_CliComputeCommandJobs)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CliComputeProcessJobs(benchmark::State &state)
{
    const Fixture &f = tenCoproductFixture();
    if (!fixtureReady(state, f))
        return;
    const QStringList command = {"compute", f.database, "--jobs", QString::number(state.range(0)), "--output", f.output};
    for (auto _ : state) {
        if (benchsupport::runCliProcess(command).status != 0) {
            state.SkipWithError("carvalis-cli compute failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_CliComputeProcessJobs)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
