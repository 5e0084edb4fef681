#pragma once
// What the item selection lists hold: the distinct breeds, categories and rearing
// methods under a choice, each once, in the order in which it first appears in
// the grouped database; the records of one item; and the contiguous parts of a
// list of items, so that several runs (on one host or many) can share a large
// inventory.

#include "Division_Database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace carvalis {

std::vector<std::string> breedsOf(const GroupedDatabase &db, std::string_view species);
std::vector<std::string> categoriesOf(const GroupedDatabase &db, std::string_view species, std::string_view breed);
std::vector<std::string> rearingMethodsOf(const GroupedDatabase &db, std::string_view species,
                                          std::string_view breed, std::string_view category);

// The records whose fields 0 to 3 equal the key, in grouped order (`data_individu`).
std::vector<CoproductRecord> itemRecords(const GroupedDatabase &db, const ItemKey &key);

// Every item of the database in grouped order, with its number of records.
struct ItemSummary {
    ItemKey key;
    std::size_t recordCount = 0;
    std::size_t firstPosition = 0;
};
std::vector<ItemSummary> listItems(const GroupedDatabase &db);
// Item `item` of the database, counted in grouped order from 0.
ItemSummary itemSummary(const GroupedDatabase &db, std::size_t item);

// The K-th of N contiguous parts of a list of items.
struct Shard {
    std::uint64_t part = 1;  // K, from 1 to parts
    std::uint64_t parts = 1; // N
};

// "K/N" in decimal digits only, with 1 <= K <= N; nothing otherwise.
std::optional<Shard> parseShard(std::string_view text);

// Items [begin, end) of `count`.
struct ItemRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The items a shard keeps: floor((K - 1) * count / N) to floor(K * count / N) - 1.
// Consecutive shards meet without gap or overlap, their sizes differ by one at
// most, and a shard may be empty when there are fewer items than parts.
ItemRange shardRange(std::size_t count, const Shard &shard);

} // namespace carvalis
