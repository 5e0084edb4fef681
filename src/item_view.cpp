#include "item_view.h"

namespace carvalis {

RecordFields ItemView::fields(std::size_t i) const
{
    // The one place that reads a whole record: from the database, its fields are
    // found in one pass over the record.
    RecordFields out;
    if (m_db) {
        m_db->splitFields(m_begin + i, out);
        return out;
    }
    for (int f = 0; f < kFieldCount; ++f)
        out[static_cast<std::size_t>(f)] = field(i, f);
    return out;
}

} // namespace carvalis
