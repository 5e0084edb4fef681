#pragma once
// The workbook export: the shown item's records, its results per co-product and
// its sums per destination with a bar chart, as an .xlsx file.

#include "coproduct_record.h"
#include "item_results.h"
#include "outcome.h"

#include <optional>
#include <vector>

class QString;

namespace carvalis {

// Writes the three sheets "Données d'entrée", "AF by coproduct" and
// "AF by destination" to `path`, whole or not at all: on failure the returned
// problem says why, and a file already at `path` is left as it was.
std::optional<Problem> writeWorkbook(const QString &path, const std::vector<CoproductRecord> &data_individu,
                                     const std::vector<FacteursRow> &facteurs, const AllocFactTri &alloc_fact_tri);
std::optional<Problem> writeWorkbook(const QString &path, const ItemResults &results);

} // namespace carvalis
