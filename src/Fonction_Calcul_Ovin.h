#pragma once
#include "allocation.h"

namespace carvalis {

Expected<Alloc_fact> calcul_ovin(const ItemView &records);

} // namespace carvalis
