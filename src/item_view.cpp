#include "item_view.h"

namespace carvalis {

RecordFields ItemView::fields(std::size_t i) const
{
    // The one place that reads a whole record of the database: the fields in
    // their order, so that a store that finds a field by walking the record
    // from its start walks it once per field at most.
    RecordFields out;
    for (int f = 0; f < kFieldCount; ++f)
        out[static_cast<std::size_t>(f)] = field(i, f);
    return out;
}

} // namespace carvalis
