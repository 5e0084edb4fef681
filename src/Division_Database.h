#pragma once
// The grouped database `liste_finale`: the records of a file sorted by all 26
// fields (Unicode code point order) and cut into groups of equal species, breed
// and category.

#include "coproduct_record.h"
#include "outcome.h"
#include "record_io.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace carvalis {

// Positions [begin, end) of a run of records in grouped order.
struct PositionRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool empty() const { return begin == end; }
};

class GroupedDatabase {
public:
    GroupedDatabase() = default;

    std::size_t recordCount() const { return m_order.size(); }
    std::size_t groupCount() const { return m_groupStart.empty() ? 0 : m_groupStart.size() - 1; }
    // Positions [groupBegin(g), groupEnd(g)) of the records of group g.
    std::size_t groupBegin(std::size_t group) const { return m_groupStart[group]; }
    std::size_t groupEnd(std::size_t group) const { return m_groupStart[group + 1]; }
    std::size_t itemCount() const { return m_itemStart.empty() ? 0 : m_itemStart.size() - 1; }
    // Positions [itemBegin(i), itemEnd(i)) of the records of item i, items in grouped order.
    std::size_t itemBegin(std::size_t item) const { return m_itemStart[item]; }
    std::size_t itemEnd(std::size_t item) const { return m_itemStart[item + 1]; }

    // Field of the record at position `pos` in grouped order.
    std::string_view field(std::size_t pos, int index) const { return m_store->field(m_order[pos], index); }
    CoproductRecord record(std::size_t pos) const;
    // All fields of the record at `pos`, found in one pass, into `out` (26 views).
    void splitFields(std::size_t pos, std::span<std::string_view> out) const { m_store->splitFields(m_order[pos], out); }
    // 1-based line of the file that held the record.
    std::uint32_t line(std::size_t pos) const { return m_store->line(m_order[pos]); }

    // The records of an item are those whose fields 0 to 3 equal its key, byte
    // for byte. The grouped order sorts by these fields first, so they are one
    // run, found by binary search; it is empty where the database lacks the item.
    PositionRange itemRun(const ItemKey &key) const;
    // The run of the records whose first key fields (species, then breed, then
    // category; at most four) equal `key`.
    PositionRange runOf(std::initializer_list<std::string_view> key) const;
    ItemKey itemKey(std::size_t pos) const;

private:
    friend Expected<GroupedDatabase> preparation_bdd(std::shared_ptr<const RecordStore> records);

    std::shared_ptr<const RecordStore> m_store;
    std::vector<std::uint32_t> m_order;      // store index of each record, in grouped order
    std::vector<std::uint32_t> m_groupStart; // one per group, then the record count
    std::vector<std::uint32_t> m_itemStart;  // one per item, then the record count
};

// Drops the header (the first record), refuses any record whose field count is
// not 26 (saying on which line and how many fields), sorts and groups the rest.
Expected<GroupedDatabase> preparation_bdd(std::shared_ptr<const RecordStore> records);

// The grouping's rule for one record, as preparation_bdd applies it: the first
// record passes whatever it holds, every other one needs 26 fields.
Outcome checkFieldCount(const RecordStore &store, std::size_t record);

// The distinct species, in the order in which each first appears in the grouped
// database (so the first species is that of the first item).
std::vector<std::string> liste_especes(const GroupedDatabase &database);

} // namespace carvalis
