#pragma once
// The records of one item read where they already are: a run of positions of the
// grouped database, or a list of records (the item the window shows). Copying an
// item out of the database costs 26 strings per co-product, more than the file's
// own bytes; a view costs nothing, so the command line computes and exports an
// item of any size from the database in place.

#include "Division_Database.h"
#include "coproduct_record.h"

#include <array>
#include <cstddef>
#include <iterator>
#include <string_view>
#include <vector>

namespace carvalis {

// The 26 fields of one record, viewing the texts of whatever holds it.
using RecordFields = std::array<std::string_view, kFieldCount>;

class ItemView {
public:
    // No records at all.
    ItemView() = default;
    // The records of `records`, which must outlive the view. Implicit, so that a
    // list of records goes wherever an item is read.
    ItemView(const std::vector<CoproductRecord> &records)
        : m_records(records.data()), m_size(records.size())
    {
    }
    // The records at positions `run` of `db`, which must outlive the view.
    ItemView(const GroupedDatabase &db, PositionRange run) : m_db(&db), m_begin(run.begin), m_size(run.end - run.begin)
    {
    }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    // Field `index` of record i; the text lives as long as what the view reads.
    std::string_view field(std::size_t i, int index) const
    {
        if (m_records)
            return m_records[i][static_cast<std::size_t>(index)];
        return m_db->field(m_begin + i, index);
    }
    // Every field of record i, read in one pass over the record.
    RecordFields fields(std::size_t i) const;

    // Walks the records in order, each as its fields.
    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = RecordFields;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = RecordFields;

        Iterator(const ItemView *view, std::size_t i) : m_view(view), m_i(i) {}
        RecordFields operator*() const { return m_view->fields(m_i); }
        Iterator &operator++()
        {
            ++m_i;
            return *this;
        }
        bool operator==(const Iterator &other) const { return m_i == other.m_i; }
        bool operator!=(const Iterator &other) const { return m_i != other.m_i; }

    private:
        const ItemView *m_view;
        std::size_t m_i;
    };
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, m_size}; }

private:
    const CoproductRecord *m_records = nullptr;
    const GroupedDatabase *m_db = nullptr;
    std::size_t m_begin = 0;
    std::size_t m_size = 0;
};

// The records of the item `key` of `db` in grouped order; empty where the
// database lacks the item.
inline ItemView itemView(const GroupedDatabase &db, const ItemKey &key) { return ItemView(db, db.itemRun(key)); }

} // namespace carvalis
