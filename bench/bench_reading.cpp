// Reading and grouping databases of 1,000, 100,000 and 1,000,000 records: the
// time of the record reader and of preparation_bdd, and the peak memory that an
// opening needs against the size of the file.

#include "bench_support.h"
#include "Division_Database.h"
#include "coproduct_record.h"
#include "number_format.h"
#include "record_io.h"

#include <benchmark/benchmark.h>


#include <array>
#include <cstdint>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// A small linear congruential generator: the same database on every run.
class Sequence {
public:
    explicit Sequence(std::uint32_t seed) : m_state(seed) {}
    std::uint32_t next()
    {
        m_state = 1664525u * m_state + 1013904223u;
        return m_state >> 8;
    }
    std::size_t below(std::size_t n) { return next() % n; }
    double uniform(double low, double high) { return low + (high - low) * (next() / 16777216.0); }

private:
    std::uint32_t m_state;
};

struct Coproduct {
    const char *name, *destination, *group;
};

// Co-products like those of the example database, one per destination and tissue group at least.
constexpr std::array<Coproduct, 20> kCoproducts{{
    {"Meat", "Human food", "Carcass"},
    {"Carcass fat", "Fat and greaves C3", "Carcass"},
    {"Bones", "PAP C3", "Carcass"},
    {"Trimmings", "Pet food", "Carcass"},
    {"Bones for gelatin", "Gelatin C3", "Carcass"},
    {"Spinal cord", "C1-C2 for disposal", "Carcass"},
    {"Hide", "Skin tannery C3", "whole body"},
    {"Blood", "PAP C3", "whole body"},
    {"Rumen content", "Spreading/Compost", "GIT"},
    {"Tripe", "Human food", "GIT"},
    {"Intestines", "C1-C2 for disposal", "GIT"},
    {"Mesenteric fat", "Fat and greaves C3", "GIT"},
    {"Liver", "Human food", "Liver"},
    {"Head", "C1-C2 for disposal", "Others"},
    {"Tongue", "Human food", "Others"},
    {"Heart", "Human food", "Others"},
    {"Lungs", "Pet food", "Others"},
    {"Kidneys", "Human food", "Others"},
    {"Feet", "Gelatin C3", "Others"},
    {"Tail", "Human food", "Others"},
}};

constexpr std::array<const char *, 3> kSpecies{"Bovine", "Ovine", "Calf"};
constexpr std::array<const char *, 8> kBreeds{"Charolaise", "Limousine", "Blonde d'Aquitaine", "Prim'Holstein",
                                              "Lacaune", "Texel", "Île-de-France", "Aubrac"};
constexpr std::array<const char *, 5> kCategories{"Jeune Bovin", "Vache de réforme", "Boeuf", "Agneau",
                                                  "Veau sous la mère"};
constexpr std::array<const char *, 3> kRearing{"Pasture", "Stall", "Feedlot"};

std::string decimals(double x, int places) { return carvalis::fixedDecimals(x, places); }

// Record `index` of the database: co-product index % 20 of item index / 20. The
// item-wide fields come from the item's own sequence, so that they agree on all
// 20 records of an item; items are told apart by a farm number in the category,
// as a large database would.
void writeRecord(carvalis::RecordWriter &writer, std::size_t index)
{
    const std::size_t item = index / kCoproducts.size();
    const Coproduct &c = kCoproducts[index % kCoproducts.size()];
    Sequence itemRandom(static_cast<std::uint32_t>(item * 2654435761u));
    Sequence random(static_cast<std::uint32_t>(index * 40503u + 17u));

    writer.addText(kSpecies[item % kSpecies.size()]);
    writer.addText(kBreeds[(item / 3) % kBreeds.size()]);
    writer.addText(std::string(kCategories[(item / 24) % kCategories.size()]) + " " + std::to_string(item / 360));
    writer.addText(kRearing[(item / 120) % kRearing.size()]);
    writer.addText(c.name);
    writer.addText(c.destination);
    writer.addText(c.group);
    const double water = random.uniform(20, 88);
    writer.addText(decimals(random.uniform(0.1, 30), 2));
    writer.addText(decimals(water, 1));
    writer.addText(decimals(100 - water, 1));
    writer.addText(decimals(random.uniform(0, 20), 1));
    writer.addText(decimals(random.uniform(2, 30), 1));
    writer.addText(decimals(itemRandom.uniform(0.011, 0.013), 4));
    writer.addText(std::to_string(45 + itemRandom.below(10)));
    writer.addText("1000");
    writer.addText(std::to_string(700 + itemRandom.below(80)));
    writer.addText("0.06");
    writer.addText("0.3");
    writer.addText(decimals(itemRandom.uniform(0.4, 0.5), 2));
    writer.addText("3");
    writer.addText("55.352");
    writer.addText("49.167");
    writer.addText("0.17");
    writer.addText(decimals(random.uniform(0.3, 4.1), 3));
    writer.addText(std::to_string(random.below(6000)));
    writer.addText(decimals(itemRandom.uniform(0.5, 0.6), 2));
    writer.endRecord();
}

// The bytes of a database of `recordCount` records, in shuffled order: the
// reader and the sort get no help from the file.
const std::string &databaseText(std::size_t recordCount)
{
    static std::map<std::size_t, std::string> cache;
    if (const auto found = cache.find(recordCount); found != cache.end())
        return found->second;

    std::vector<std::uint32_t> order(recordCount);
    std::iota(order.begin(), order.end(), 0u);
    Sequence random(12345);
    for (std::size_t i = order.size(); i > 1; --i)
        std::swap(order[i - 1], order[random.below(i)]);

    carvalis::RecordWriter writer;
    for (const char *title : carvalis::titres)
        writer.addText(title);
    writer.endRecord();
    for (std::uint32_t index : order)
        writeRecord(writer, index);
    return cache.emplace(recordCount, writer.takeBytes()).first->second;
}

// The text as reading its file gives it.
carvalis::FileBytes fileBytes(const std::string &text)
{
    carvalis::FileBytes bytes = carvalis::FileBytes::ofSize(text.size());
    std::copy(text.begin(), text.end(), bytes.data());
    return bytes;
}

std::shared_ptr<const carvalis::RecordStore> readStore(carvalis::FileBytes bytes)
{
    auto store = carvalis::readRecordBytes(std::move(bytes));
    if (!store)
        std::abort();
    return *store;
}

// The most memory that opening the text takes, in bytes: the file's bytes as
// read, the record store and the grouped database.
double peakOpeningBytes(const std::string &text)
{
    static std::map<std::size_t, double> cache;
    if (const auto found = cache.find(text.size()); found != cache.end())
        return found->second;
    return cache[text.size()] = benchsupport::peakRiseOf([&text] {
               const auto db = carvalis::preparation_bdd(readStore(fileBytes(text)));
               benchmark::DoNotOptimize(db.ok());
           });
}

void reportSizes(benchmark::State &state, const std::string &text)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
}

void BM_ReadRecords(benchmark::State &state)
{
    const std::string &text = databaseText(static_cast<std::size_t>(state.range(0)));
    std::shared_ptr<const carvalis::RecordStore> store;
    for (auto _ : state) {
        state.PauseTiming();
        store.reset(); // freeing the previous store is no part of reading
        carvalis::FileBytes bytes = fileBytes(text);
        state.ResumeTiming();
        store = readStore(std::move(bytes));
    }
    reportSizes(state, text);
}

void BM_GroupRecords(benchmark::State &state)
{
    const std::string &text = databaseText(static_cast<std::size_t>(state.range(0)));
    const auto store = readStore(fileBytes(text));
    std::optional<carvalis::Expected<carvalis::GroupedDatabase>> db;
    for (auto _ : state) {
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
        db.emplace(carvalis::preparation_bdd(store));
    }
    reportSizes(state, text);
}

void BM_ReadAndGroup(benchmark::State &state)
{
    const std::string &text = databaseText(static_cast<std::size_t>(state.range(0)));
    std::optional<carvalis::Expected<carvalis::GroupedDatabase>> db;
    for (auto _ : state) {
        state.PauseTiming();
        db.reset();
        carvalis::FileBytes bytes = fileBytes(text);
        state.ResumeTiming();
        db.emplace(carvalis::preparation_bdd(readStore(std::move(bytes))));
    }
    reportSizes(state, text);
    const double peak = peakOpeningBytes(text);
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["peak_per_file_byte"] = peak / static_cast<double>(text.size());
}

} // namespace

BENCHMARK(BM_ReadRecords)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupRecords)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndGroup)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
