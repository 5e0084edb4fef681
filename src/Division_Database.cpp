#include "Division_Database.h"

#include <algorithm>
#include <array>
#include <optional>
#include <cstring>
#include <random>

namespace carvalis {
namespace {

// Sorting compares records field by field, and most neighbours in a database
// share their first five fields (one item's co-products). So the distinct item
// keys (fields 0 to 3) and the distinct co-product names (field 4) are ranked
// once, and the records are sorted by these two ranks; only records equal in
// fields 0 to 4 are compared as texts, from field 5 on.

// The hash of the table of distinct values is keyed by a number drawn once per
// process: a file cannot be made of names that all fall on one slot, which would
// make every lookup walk the whole table.
std::uint64_t hashKey()
{
    static const std::uint64_t key = [] {
        std::random_device device;
        return (std::uint64_t{device()} << 32) ^ device();
    }();
    return key;
}

std::uint64_t mix(std::uint64_t h, std::uint64_t key)
{
    h = (h + key) * 0x9E3779B97F4A7C15ULL;
    return h ^ (h >> 29);
}

std::uint64_t hashSpan(std::string_view text)
{
    const std::uint64_t key = hashKey();
    std::uint64_t h = text.size() ^ key;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        h = mix(h ^ word, key);
    }
    std::uint64_t tail = 0;
    for (; i < text.size(); ++i)
        tail = (tail << 8) | static_cast<unsigned char>(text[i]);
    h = mix(h ^ tail, key);
    // The slot is taken from the high bits: fold every bit into them.
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    return h ^ (h >> 33);
}

// The distinct values of fields [first, last] among records, numbered in order
// of first appearance, then ranked in ascending order of their texts. Each value
// keeps its text, so that a record is compared with it without finding the
// representative's fields again.
// Plain model: a sort by all fields, checked by checkOpened (fuzz/properties.h).
class DistinctValues {
public:
    DistinctValues(const RecordStore &store, int first, int last) : m_store(store), m_first(first), m_last(last)
    {
        m_slots.assign(64, 0);
    }

    // `text` is fieldSpan(record, first, last).
    std::uint32_t idOf(std::uint32_t record, std::string_view text)
    {
        const std::uint64_t h = hashSpan(text);
        const bool split = m_store.separatorsSplitFields(record);
        for (std::size_t s = slotOf(h);; s = (s + 1) & (m_slots.size() - 1)) {
            if (m_slots[s] == 0) {
                const auto id = static_cast<std::uint32_t>(m_values.size());
                m_values.push_back({text, h, record, split});
                m_slots[s] = id + 1;
                if (2 * m_values.size() > m_slots.size())
                    grow();
                return id;
            }
            const std::uint32_t id = m_slots[s] - 1;
            const Value &v = m_values[id];
            if (v.hash != h)
                continue;
            if (split && v.split ? v.text == text
                                 : m_store.compareFields(v.representative, record, m_first, m_last) == 0)
                return id;
        }
    }

    std::size_t count() const { return m_values.size(); }
    std::uint32_t representative(std::uint32_t id) const { return m_values[id].representative; }

    // rank[id]: the place of value `id` among all values in ascending order.
    std::vector<std::uint32_t> ranks() const
    {
        std::vector<std::uint32_t> byRank(count());
        for (std::uint32_t id = 0; id < byRank.size(); ++id)
            byRank[id] = id;
        std::sort(byRank.begin(), byRank.end(),
                  [this](std::uint32_t a, std::uint32_t b) { return compare(a, b) < 0; });
        std::vector<std::uint32_t> rank(count());
        for (std::uint32_t r = 0; r < byRank.size(); ++r)
            rank[byRank[r]] = r;
        return rank;
    }

private:
    struct Value {
        std::string_view text;
        std::uint64_t hash;
        std::uint32_t representative;
        bool split; // every ';' of the representative separates fields
    };

    int compare(std::uint32_t a, std::uint32_t b) const
    {
        const Value &x = m_values[a], &y = m_values[b];
        if (x.split && y.split)
            return RecordStore::compareSpans(x.text, y.text);
        return m_store.compareFields(x.representative, y.representative, m_first, m_last);
    }

    std::size_t slotOf(std::uint64_t h) const { return (h >> 17) & (m_slots.size() - 1); }

    void grow()
    {
        std::vector<std::uint32_t> slots(2 * m_slots.size(), 0);
        m_slots.swap(slots);
        for (std::uint32_t id = 0; id < m_values.size(); ++id) {
            std::size_t s = slotOf(m_values[id].hash);
            while (m_slots[s] != 0)
                s = (s + 1) & (m_slots.size() - 1);
            m_slots[s] = id + 1;
        }
    }

    const RecordStore &m_store;
    int m_first, m_last;
    std::vector<std::uint32_t> m_slots; // id + 1 of the value in each slot, 0 when free
    std::vector<Value> m_values;
};

struct SortEntry {
    std::uint32_t item;      // rank of fields 0 to 3
    std::uint32_t coproduct; // rank of field 4
    std::uint32_t record;
};

Outcome checkFieldCounts(const RecordStore &store)
{
    for (std::size_t r = 1; r < store.recordCount(); ++r)
        if (Outcome checked = checkFieldCount(store, r); !checked)
            return checked;
    return {};
}

// The records after the header, ranked by item key and co-product.
std::vector<SortEntry> rankedRecords(const RecordStore &store, std::vector<bool> &itemStartsGroup)
{
    DistinctValues items(store, Species, RearingMethod);
    DistinctValues coproducts(store, Coproduct, Coproduct);
    std::vector<SortEntry> entries(store.recordCount() - 1);
    for (std::uint32_t r = 1; r < store.recordCount(); ++r) {
        // The co-product is the field after the item key: found from where the key ends.
        const std::string_view key = store.fieldSpan(r, Species, RearingMethod);
        const std::string_view coproduct = store.fieldAfterSpan(r, key, RearingMethod);
        entries[r - 1] = {items.idOf(r, key), coproducts.idOf(r, coproduct), r};
    }

    const std::vector<std::uint32_t> itemRank = items.ranks();
    const std::vector<std::uint32_t> coproductRank = coproducts.ranks();
    for (SortEntry &e : entries)
        e = {itemRank[e.item], coproductRank[e.coproduct], e.record};

    // A group is a run of items of equal species, breed and category.
    std::vector<std::uint32_t> itemByRank(items.count());
    for (std::uint32_t id = 0; id < items.count(); ++id)
        itemByRank[itemRank[id]] = items.representative(id);
    itemStartsGroup.assign(items.count(), true);
    for (std::size_t k = 1; k < itemByRank.size(); ++k)
        itemStartsGroup[k] = store.compareFields(itemByRank[k - 1], itemByRank[k], Species, Category) != 0;
    return entries;
}

} // namespace

Outcome checkFieldCount(const RecordStore &store, std::size_t record)
{
    if (record == 0)
        return {};
    const int count = store.fieldCount(record);
    if (count == 0)
        return Problem{"empty line, " + std::to_string(kFieldCount) + " fields expected", store.line(record)};
    if (count != kFieldCount)
        return Problem{std::to_string(count) + (count == 1 ? " field, " : " fields, ") + std::to_string(kFieldCount) +
                           " expected",
                       store.line(record)};
    return {};
}

PositionRange GroupedDatabase::runOf(std::initializer_list<std::string_view> key) const
{
    const auto less = [&](std::size_t pos, bool keyFirst) {
        int f = 0;
        for (std::string_view value : key) {
            const int c = field(pos, f++).compare(value);
            if (c != 0)
                return keyFirst ? c > 0 : c < 0;
        }
        return false;
    };
    std::size_t lo = 0, hi = recordCount();
    while (lo < hi) { // first position not below the key
        const std::size_t mid = lo + (hi - lo) / 2;
        if (less(mid, false))
            lo = mid + 1;
        else
            hi = mid;
    }
    const std::size_t begin = lo;
    hi = recordCount();
    while (lo < hi) { // first position above the key
        const std::size_t mid = lo + (hi - lo) / 2;
        if (!less(mid, true))
            lo = mid + 1;
        else
            hi = mid;
    }
    return {begin, lo};
}

PositionRange GroupedDatabase::itemRun(const ItemKey &key) const
{
    return runOf({key.species, key.breed, key.category, key.rearing});
}

ItemKey GroupedDatabase::itemKey(std::size_t pos) const
{
    return ItemKey{std::string(field(pos, Species)), std::string(field(pos, Breed)), std::string(field(pos, Category)),
                   std::string(field(pos, RearingMethod))};
}

CoproductRecord GroupedDatabase::record(std::size_t pos) const
{
    std::array<std::string_view, kFieldCount> fields;
    splitFields(pos, fields);
    CoproductRecord out;
    for (int f = 0; f < kFieldCount; ++f)
        out[static_cast<std::size_t>(f)] = std::string(fields[static_cast<std::size_t>(f)]);
    return out;
}

Expected<GroupedDatabase> preparation_bdd(std::shared_ptr<const RecordStore> records)
{
    const RecordStore &store = *records;
    // Opening a database file meets an empty file in the raw view's reader first;
    // this refuses it for a caller that groups records it read itself.
    if (store.recordCount() == 0)
        return noHeaderRow();
    if (const Outcome checked = checkFieldCounts(store); !checked)
        return checked.problem();

    std::vector<bool> itemStartsGroup;
    std::vector<SortEntry> entries = rankedRecords(store, itemStartsGroup);
    std::sort(entries.begin(), entries.end(), [&store](const SortEntry &a, const SortEntry &b) {
        if (a.item != b.item)
            return a.item < b.item;
        if (a.coproduct != b.coproduct)
            return a.coproduct < b.coproduct;
        return store.compareFields(a.record, b.record, Coproduct + 1, kFieldCount - 1) < 0;
    });

    GroupedDatabase db;
    db.m_store = std::move(records);
    db.m_order.reserve(entries.size());
    for (std::size_t pos = 0; pos < entries.size(); ++pos) {
        db.m_order.push_back(entries[pos].record);
        const bool itemStarts = pos == 0 || entries[pos].item != entries[pos - 1].item;
        if (itemStarts)
            db.m_itemStart.push_back(static_cast<std::uint32_t>(pos));
        if (pos == 0 || (itemStarts && itemStartsGroup[entries[pos].item]))
            db.m_groupStart.push_back(static_cast<std::uint32_t>(pos));
    }
    db.m_itemStart.push_back(static_cast<std::uint32_t>(db.m_order.size()));
    db.m_groupStart.push_back(static_cast<std::uint32_t>(db.m_order.size()));
    return db;
}

std::vector<std::string> liste_especes(const GroupedDatabase &database)
{
    // Records are sorted by species first, so each species is one run of groups.
    std::vector<std::string> species;
    for (std::size_t g = 0; g < database.groupCount(); ++g) {
        const std::string_view s = database.field(database.groupBegin(g), Species);
        if (species.empty() || species.back() != s)
            species.emplace_back(s);
    }
    return species;
}

} // namespace carvalis
