#include "item_lists.h"

#include <algorithm>

namespace carvalis {
namespace {

// Positions [begin, end) of the records whose first `depth` key fields equal
// `key`. The grouped order sorts by these fields first, so they are one run.
std::pair<std::size_t, std::size_t> runOf(const GroupedDatabase &db, const std::string_view *key, int depth)
{
    const auto less = [&](std::size_t pos, bool keyFirst) {
        for (int f = 0; f < depth; ++f) {
            const int c = db.field(pos, f).compare(key[f]);
            if (c != 0)
                return keyFirst ? c > 0 : c < 0;
        }
        return false;
    };
    std::size_t lo = 0, hi = db.recordCount();
    while (lo < hi) { // first position not below the key
        const std::size_t mid = lo + (hi - lo) / 2;
        if (less(mid, false))
            lo = mid + 1;
        else
            hi = mid;
    }
    const std::size_t begin = lo;
    hi = db.recordCount();
    while (lo < hi) { // first position above the key
        const std::size_t mid = lo + (hi - lo) / 2;
        if (!less(mid, true))
            lo = mid + 1;
        else
            hi = mid;
    }
    return {begin, lo};
}

// Distinct values of field `depth` within the run of `key`: sorted order makes
// equal values adjacent, so each first appearance is a change from the previous.
std::vector<std::string> distinctBelow(const GroupedDatabase &db, const std::string_view *key, int depth)
{
    const auto [begin, end] = runOf(db, key, depth);
    std::vector<std::string> values;
    for (std::size_t pos = begin; pos < end; ++pos) {
        const std::string_view value = db.field(pos, depth);
        if (values.empty() || values.back() != value)
            values.emplace_back(value);
    }
    return values;
}

} // namespace

std::vector<std::string> breedsOf(const GroupedDatabase &db, std::string_view species)
{
    const std::string_view key[] = {species};
    return distinctBelow(db, key, Breed);
}

std::vector<std::string> categoriesOf(const GroupedDatabase &db, std::string_view species, std::string_view breed)
{
    const std::string_view key[] = {species, breed};
    return distinctBelow(db, key, Category);
}

std::vector<std::string> rearingMethodsOf(const GroupedDatabase &db, std::string_view species,
                                          std::string_view breed, std::string_view category)
{
    const std::string_view key[] = {species, breed, category};
    return distinctBelow(db, key, RearingMethod);
}

std::vector<CoproductRecord> itemRecords(const GroupedDatabase &db, const ItemKey &key)
{
    const std::string_view k[] = {key.species, key.breed, key.category, key.rearing};
    const auto [begin, end] = runOf(db, k, 4);
    std::vector<CoproductRecord> records;
    records.reserve(end - begin);
    for (std::size_t pos = begin; pos < end; ++pos)
        records.push_back(db.record(pos));
    return records;
}

std::vector<ItemSummary> listItems(const GroupedDatabase &db)
{
    std::vector<ItemSummary> items;
    for (std::size_t pos = 0; pos < db.recordCount(); ++pos) {
        const bool sameItem = !items.empty() && db.field(pos, Species) == items.back().key.species &&
                              db.field(pos, Breed) == items.back().key.breed &&
                              db.field(pos, Category) == items.back().key.category &&
                              db.field(pos, RearingMethod) == items.back().key.rearing;
        if (sameItem) {
            ++items.back().recordCount;
            continue;
        }
        items.push_back({ItemKey{std::string(db.field(pos, Species)), std::string(db.field(pos, Breed)),
                                 std::string(db.field(pos, Category)), std::string(db.field(pos, RearingMethod))},
                         1, pos});
    }
    return items;
}

} // namespace carvalis
