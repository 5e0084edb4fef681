#include "Division_Database.h"

#include <algorithm>
#include <numeric>

namespace carvalis {

CoproductRecord GroupedDatabase::record(std::size_t pos) const
{
    CoproductRecord out;
    for (int f = 0; f < kFieldCount; ++f)
        out[static_cast<std::size_t>(f)] = std::string(field(pos, f));
    return out;
}

Expected<GroupedDatabase> preparation_bdd(std::shared_ptr<const RecordStore> records)
{
    const RecordStore &store = *records;
    if (store.recordCount() == 0)
        return Problem{"the file is empty: it has no header row"};
    for (std::size_t r = 1; r < store.recordCount(); ++r) {
        const int count = store.fieldCount(r);
        if (count == 0)
            return Problem{"empty line, " + std::to_string(kFieldCount) + " fields expected", store.line(r)};
        if (count != kFieldCount)
            return Problem{std::to_string(count) + (count == 1 ? " field, " : " fields, ") +
                               std::to_string(kFieldCount) + " expected",
                           store.line(r)};
    }

    GroupedDatabase db;
    db.m_order.resize(store.recordCount() - 1);
    std::iota(db.m_order.begin(), db.m_order.end(), std::uint32_t{1});
    // string_view compares bytes as unsigned char: UTF-8 byte order is code point order.
    std::sort(db.m_order.begin(), db.m_order.end(), [&store](std::uint32_t a, std::uint32_t b) {
        for (int f = 0; f < kFieldCount; ++f) {
            const int c = store.field(a, f).compare(store.field(b, f));
            if (c != 0)
                return c < 0;
        }
        return false;
    });
    db.m_store = std::move(records);

    for (std::size_t pos = 0; pos < db.m_order.size(); ++pos) {
        const bool newGroup = pos == 0 || db.field(pos, Species) != db.field(pos - 1, Species) ||
                              db.field(pos, Breed) != db.field(pos - 1, Breed) ||
                              db.field(pos, Category) != db.field(pos - 1, Category);
        if (newGroup)
            db.m_groupStart.push_back(static_cast<std::uint32_t>(pos));
    }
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
