#pragma once
// The workbook export: the shown item's records, its results per co-product and
// its sums per destination with a bar chart, as an .xlsx file.

#include "coproduct_record.h"
#include "item_results.h"
#include "outcome.h"
#include "result_table.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QString;

namespace carvalis {

// Writes the three sheets "Données d'entrée", "AF by coproduct" and
// "AF by destination" to `path`, whole or not at all: on failure the returned
// problem says why, and a file already at `path` is left as it was.
std::optional<Problem> writeWorkbook(const QString &path, const std::vector<CoproductRecord> &data_individu,
                                     const std::vector<FacteursRow> &facteurs, const AllocFactTri &alloc_fact_tri);
std::optional<Problem> writeWorkbook(const QString &path, const ItemResults &results);

// A text as the workbook stores it: a character that XML cannot carry (a control
// character other than tab and LF, CR included as readers turn it into LF;
// U+FFFE; U+FFFF) in the escaped form
// _xHHHH_ that spreadsheets read back, and the underscore of every _xHHHH in the
// text itself escaped (_x005F_), so that no part of it reads as such a form.
std::string workbookText(std::string_view text);

// The workbook writer prints numbers with 16 significant digits, too few to tell
// every double from its neighbours (0.1 + 0.2 would come out as 0.3). writeWorkbook
// therefore writes each sum of `alloc_fact_tri` again, in its shortest exact
// form, into the XML of the destination sheet (cells B2:D9) and of the chart's
// cached copy of those cells, when the chart keeps one. A value that is not where
// the writer puts it gives the reason, naming the value; the XML may then be half
// rewritten, and writeWorkbook keeps no file.
std::optional<std::string> restoreExactSums(std::string &sheetXml, std::string &chartXml,
                                            const AllocFactTri &alloc_fact_tri);

// Writes one sheet per table, named by its title: the header row, then the rows,
// texts as text cells and numbers as number cells holding each double exactly
// (restored as for the sums above). Whole or not at all, as writeWorkbook.
std::optional<Problem> writeTablesWorkbook(const QString &path, const std::vector<ResultTable> &tables);

} // namespace carvalis
