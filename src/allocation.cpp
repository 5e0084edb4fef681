#include "allocation.h"

namespace carvalis {

Expected<Alloc_fact> computeAllocation(const std::vector<CoproductRecord> &)
{
    return Problem{"not implemented yet"};
}

} // namespace carvalis
