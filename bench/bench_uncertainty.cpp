// The cost of a Monte Carlo draw against one calculation of the same item, and
// how the draws of a study spread over the cores: in the process, and as
// `carvalis-cli uncertainty --jobs J` in a process of its own.

#include "bench_support.h"
#include "database_file.h"
#include "item_lists.h"
#include "item_parameters.h"
#include "uncertainty.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

namespace {

using namespace carvalis;

// The 22-co-product item of the example database.
std::vector<CoproductRecord> exampleItem()
{
    const Expected<OpenedDatabase> db =
        openDatabase(QStringLiteral(CARVALIS_SOURCE_DIR "/examples/demo-database.csv"));
    if (!db)
        return {};
    return itemRecords(db->liste_finale, ItemKey{"Bovine", "Charolaise", "Jeune Bovin", "Stall"});
}

void BM_UncertaintyOneCalculation22(benchmark::State &state)
{
    const std::vector<CoproductRecord> records = exampleItem();
    for (auto _ : state) {
        Expected<Alloc_fact> result = computeAllocation(records);
        benchmark::DoNotOptimize(result);
        if (!result)
            state.SkipWithError(result.problem().message.c_str());
    }
}
BENCHMARK(BM_UncertaintyOneCalculation22)->Unit(benchmark::kMicrosecond);

// One draw of the default study (uniform ±10 %), shares by co-product included.
void BM_UncertaintyOneDraw22(benchmark::State &state)
{
    const std::vector<CoproductRecord> records = exampleItem();
    const ResultLayout layout(records, ResultGrouping::ByCoproduct);
    const std::vector<ItemParameter> parameters = itemParameters(records.size());
    const DrawSetup setup{*calculableItem(records), parameters, uniformRanges(parameters.size(), 10.0)};
    std::uint64_t draw = 0;
    for (auto _ : state) {
        Expected<std::vector<MethodShares>> result = computeDraw(setup, 1, draw++, layout);
        benchmark::DoNotOptimize(result);
        if (!result)
            state.SkipWithError(result.problem().message.c_str());
    }
}
BENCHMARK(BM_UncertaintyOneDraw22)->Unit(benchmark::kMicrosecond);

// 10,000 draws of the 22-co-product item on 1 and 2 jobs; wall-clock time.
void BM_UncertaintyTenThousandDraws(benchmark::State &state)
{
    const std::vector<CoproductRecord> records = exampleItem();
    const ResultLayout layout(records, ResultGrouping::ByCoproduct);
    const std::vector<FactorRange> ranges = uniformRanges(itemParameters(records.size()).size(), 10.0);
    for (auto _ : state) {
        Expected<UncertaintyStudy> study =
            runUncertainty(records, ranges, 10000, 1, layout, static_cast<unsigned>(state.range(0)));
        benchmark::DoNotOptimize(study);
        if (!study)
            state.SkipWithError(study.problem().message.c_str());
    }
}
BENCHMARK(BM_UncertaintyTenThousandDraws)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// 3,000 draws of the example database's Texel lamb (15 co-products) as the
// command runs them, start, reading and the file written included, on 1 and 2
// jobs; wall-clock time.
void BM_UncertaintyProcessJobs(benchmark::State &state)
{
    const QTemporaryDir folder;
    const QStringList command = {"uncertainty", QStringLiteral(CARVALIS_SOURCE_DIR "/examples/demo-database.csv"),
                                 "--species", "Ovine", "--breed", "Texel", "--category", "Agneau", "--rearing",
                                 "Pasture", "--draws", "3000", "--jobs", QString::number(state.range(0)),
                                 "--output", folder.filePath("uncertainty.csv")};
    for (auto _ : state) {
        if (benchsupport::runCliProcess(command).status != 0) {
            state.SkipWithError("carvalis-cli uncertainty failed");
            break;
        }
    }
}
BENCHMARK(BM_UncertaintyProcessJobs)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
