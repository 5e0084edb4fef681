#pragma once
// What the item selection lists hold: the distinct breeds, categories and rearing
// methods under a choice, each once, in the order in which it first appears in
// the grouped database; and the records of one item.

#include "Division_Database.h"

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

} // namespace carvalis
