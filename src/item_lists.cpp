/*
 * Answers the selection lists and sharding from a GroupedDatabase's runs. The breed, category and
 * rearing-method lists are the distinct values of one field within the run of a key prefix.
 * itemRecords copies the records of one item's run. listItems and itemSummary describe items by
 * their index in grouped order. parseShard and shardRange split a count of items into the K-th of
 * N contiguous ranges.
 */
#include "item_lists.h"

#include "number_format.h"

#include <algorithm>
#include <limits>

namespace carvalis {
namespace {

// Distinct values of field `depth` within the run of `key`: sorted order makes
// equal values adjacent, so each first appearance is a change from the previous.
std::vector<std::string> distinctBelow(const GroupedDatabase &db, std::initializer_list<std::string_view> key,
                                       int depth)
{
    const auto [begin, end] = db.runOf(key);
    std::vector<std::string> values;
    for (std::size_t pos = begin; pos < end; ++pos) {
        const std::string_view value = db.field(pos, depth);
        if (values.empty() || values.back() != value)
            values.emplace_back(value);
    }
    return values;
}

// floor(k * count / parts) without overflow, k <= parts.
std::size_t boundary(std::uint64_t k, std::size_t count, std::uint64_t parts)
{
    // k * count can exceed 64 bits when parts is large, so the product is taken in 128 bits; with
    // k <= parts the quotient is at most count and fits back. Example: count 10, parts 3 gives
    // boundaries 0, 3, 6, 10.
    __extension__ using Wide = unsigned __int128;
    return static_cast<std::size_t>(static_cast<Wide>(k) * count / parts);
}

} // namespace

std::vector<std::string> breedsOf(const GroupedDatabase &db, std::string_view species)
{
    return distinctBelow(db, {species}, Breed);
}

std::vector<std::string> categoriesOf(const GroupedDatabase &db, std::string_view species, std::string_view breed)
{
    return distinctBelow(db, {species, breed}, Category);
}

std::vector<std::string> rearingMethodsOf(const GroupedDatabase &db, std::string_view species,
                                          std::string_view breed, std::string_view category)
{
    return distinctBelow(db, {species, breed, category}, RearingMethod);
}

std::vector<CoproductRecord> itemRecords(const GroupedDatabase &db, const ItemKey &key)
{
    const auto [begin, end] = db.itemRun(key);
    std::vector<CoproductRecord> records;
    records.reserve(end - begin);
    for (std::size_t pos = begin; pos < end; ++pos)
        records.push_back(db.record(pos));
    return records;
}

std::vector<ItemSummary> listItems(const GroupedDatabase &db)
{
    std::vector<ItemSummary> items;
    items.reserve(db.itemCount());
    for (std::size_t i = 0; i < db.itemCount(); ++i)
        items.push_back(itemSummary(db, i));
    return items;
}

ItemSummary itemSummary(const GroupedDatabase &db, std::size_t item)
{
    // The key is read from the item's first record; the count is its end minus its begin.
    return {db.itemKey(db.itemBegin(item)), db.itemEnd(item) - db.itemBegin(item), db.itemBegin(item)};
}

std::optional<Shard> parseShard(std::string_view text)
{
    constexpr std::uint64_t kAny = std::numeric_limits<std::uint64_t>::max();
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    // parts is read first, from 1 up, so that part can be bounded by it: "0/3" and "4/3" give
    // nothing, and so does text without a slash.
    const std::optional<std::uint64_t> parts = wholeNumber(text.substr(slash + 1), 1, kAny);
    const std::optional<std::uint64_t> part = parts ? wholeNumber(text.substr(0, slash), 1, *parts) : std::nullopt;
    if (!part)
        return std::nullopt;
    return Shard{*part, *parts};
}

ItemRange shardRange(std::size_t count, const Shard &shard)
{
    // Shard 2 of 3 over 10 items is boundary(1) = 3 to boundary(2) = 6, items 3, 4 and 5.
    return {boundary(shard.part - 1, count, shard.parts), boundary(shard.part, count, shard.parts)};
}

} // namespace carvalis
