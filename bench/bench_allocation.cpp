/*
 * Times the allocation of one synthetic 50 co-product item and, for comparison, a bare loop over
 * kGrowthDays days of the growth formula. Both benchmarks set up their inputs once before the
 * timed loop, so only computeAllocation, or the two exponentials and square root per day, are
 * measured.
 */
#include "allocation.h"
#include "number_format.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace carvalis;

// A 50 co-product item of realistic figures; its slaughter day is 576.
std::vector<CoproductRecord> fiftyCoproductItem()
{
    // These eleven values fill, in order, the fields from GompertzCoeff on, the same in every
    // record.
    const std::array<const char *, 11> growth = {"0.012", "50", "1000", "742", "0.06", "0.3",
                                                 "0.45", "3", "55.352", "49.167", "0.17"};
    const std::array<const char *, 8> destinations = {
        "Human food", "Pet food", "PAP C3", "Gelatin C3",
        "Skin tannery C3", "Fat and greaves C3", "Spreading/Compost", "C1-C2 for disposal"};
    std::vector<CoproductRecord> records;
    for (int i = 0; i < 50; ++i) {
        CoproductRecord r;
        r[Species] = "Bovine";
        r[Breed] = "Charolais";
        r[Category] = "Young bull";
        r[RearingMethod] = "Indoor";
        r[Coproduct] = "Part " + std::to_string(i);
        // Destinations cycle by i modulo 8, so record 9 is "Pet food" again.
        r[Destination] = destinations[static_cast<std::size_t>(i) % destinations.size()];
        r[TissueGroup] = "Carcass";
        // BW rises by 0.0531 a record: record 0 gets 0.37 and record 49 gets 2.9719, both turned
        // to text by shortestRoundTrip.
        r[BW] = shortestRoundTrip(0.37 + 0.0531 * i);
        r[Water] = "61.5";
        r[DryMatter] = "38.5";
        // The modulo spreads lipids over 23 levels out of order: record 4 gives 28 % 23 = 5, so
        // 1.3 + 14.5 = 15.8.
        r[Lipids] = shortestRoundTrip(1.3 + (i * 7 % 23) * 2.9);
        r[Proteins] = shortestRoundTrip(4.1 + (i * 11 % 17) * 1.7);
        for (std::size_t p = 0; p < growth.size(); ++p)
            r[GompertzCoeff + p] = growth[p];
        r[EnergyForMaint] = shortestRoundTrip(0.11 + (i % 9) * 0.07);
        // Record 7 gives 35 % 31 = 4, so a value of 13 + 389.2 = 402.2.
        r[Value] = shortestRoundTrip(13.0 + (i * 5 % 31) * 97.3);
        r[CarcassYield] = "0.55";
        records.push_back(r);
    }
    return records;
}

void BM_AllocationFiftyCoproducts(benchmark::State &state)
{
    const std::vector<CoproductRecord> records = fiftyCoproductItem();
    for (auto _ : state) {
        Expected<Alloc_fact> result = computeAllocation(records);
        benchmark::DoNotOptimize(result);
        if (!result)
            state.SkipWithError(result.problem().message.c_str());
    }
}
BENCHMARK(BM_AllocationFiftyCoproducts)->Unit(benchmark::kMicrosecond);

// The floor under the calculation: the 10,000 days with only their two
// exponentials and their square root.
void BM_BareGrowthLoop(benchmark::State &state)
{
    double coefficient = 0.012;
    double gompertz = 0.012 / std::log(14.894);
    double protein0 = 10.575;
    // Passing the inputs through DoNotOptimize keeps the compiler from folding the constants and
    // working out the loop ahead of time.
    benchmark::DoNotOptimize(coefficient);
    benchmark::DoNotOptimize(gompertz);
    benchmark::DoNotOptimize(protein0);
    for (auto _ : state) {
        double sum = 0.0;
        for (int d = 0; d < kGrowthDays; ++d) {
            const double decay = std::exp(-gompertz * d);
            const double protein = protein0 * std::exp(coefficient * (1 - decay) / gompertz);
            sum += std::sqrt(protein);
        }
        // The sum is consumed so the loop is not dropped as dead code.
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_BareGrowthLoop)->Unit(benchmark::kMicrosecond);

} // namespace
