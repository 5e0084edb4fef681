#pragma once
#include "allocation.h"

namespace carvalis {

Expected<Alloc_fact> calcul_bovin(const ItemView &records);

} // namespace carvalis
