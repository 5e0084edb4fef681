#pragma once
#include "allocation.h"

namespace carvalis {

Expected<Alloc_fact> calcul_bovin(const std::vector<CoproductRecord> &records);

} // namespace carvalis
