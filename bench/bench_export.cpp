/*
 * Builds one synthetic item of N co-products with every field filled and fixed factor strings,
 * then times writeWorkbook writing it to the same path in a temporary folder. The loop stops at
 * the first failed write and reports its message.
 */
#include "workbook_export.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

using namespace carvalis;

namespace {

struct ExportedItem {
    std::vector<CoproductRecord> records;
    std::vector<FacteursRow> facteurs;
    AllocFactTri sums{};
};

ExportedItem itemOf(int coproducts)
{
    ExportedItem item;
    for (int i = 0; i < coproducts; ++i) {
        CoproductRecord record;
        // Every field first gets "field.record", e.g. field 3 of record 2 reads "3.2". The named
        // fields below then overwrite theirs.
        for (int f = 0; f < kFieldCount; ++f)
            record[f] = std::to_string(f) + "." + std::to_string(i);
        record[Species] = "Bovine";
        record[Breed] = "Charolaise";
        record[Coproduct] = "Coproduct " + std::to_string(i + 1);
        // The destination cycles through the destinations list by the record's index modulo its
        // size.
        record[Destination] = destinations[std::size_t(i) % destinations.size()];
        item.records.push_back(record);
        item.facteurs.push_back({record[Coproduct], record[Destination], "0.0200", "0.0200", "0.0200", "1.2345",
                                 "1.0000", "0.8765"});
    }
    // Each sums row gets the same triple, its first value 0.12.
    for (auto &row : item.sums)
        row = {0.1 + 0.02, 0.125, 0.125};
    return item;
}

void BM_ExportWorkbook(benchmark::State &state)
{
    const ExportedItem item = itemOf(static_cast<int>(state.range(0)));
    // The folder and its workbook are removed when dir leaves scope, after every iteration has
    // overwritten the same file.
    QTemporaryDir dir;
    const QString path = dir.filePath("item.xlsx");
    for (auto _ : state) {
        const Outcome written = writeWorkbook(path, item.records, item.facteurs, item.sums);
        if (!written) {
            state.SkipWithError(written.problem().message.c_str());
            break;
        }
    }
}
BENCHMARK(BM_ExportWorkbook)->Arg(50)->Unit(benchmark::kMillisecond);

} // namespace
