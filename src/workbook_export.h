#pragma once
// The workbook export: the shown item's records, its results per co-product and
// its sums per destination with a bar chart, as an .xlsx file.

#include "coproduct_record.h"
#include "item_results.h"
#include "item_view.h"
#include "outcome.h"
#include "result_table.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class QString;

namespace carvalis {

// Writes the three sheets "Données d'entrée", "AF by coproduct" and
// "AF by destination" to `path`, whole or not at all: on failure the returned
// problem says why, and a file already at `path` is left as it was. Numbers are
// stored exactly (see workbook_exact_numbers.h), which needs a workbook library
// that writes them where that rewriting finds them, as a scratch workbook shows:
// with one that does not, nothing is written.
Outcome writeWorkbook(const QString &path, const std::vector<CoproductRecord> &data_individu,
                      const std::vector<FacteursRow> &facteurs, const AllocFactTri &alloc_fact_tri);
Outcome writeWorkbook(const QString &path, const ItemResults &results);

// Items of more co-products than this are written row by row: the workbook
// library then holds one row of each large sheet at a time, and stores the
// texts inline in their cells instead of in one table of shared strings. The
// cells are the same; the bytes of the package are not.
constexpr std::size_t kStreamedWorkbookRows = 1000;

// The same workbook as writeWorkbook of computeItemResults(records), for an
// item calculated as `alloc`, without holding its results as texts: each row is
// made as it is written. Written row by row above `streamedAbove` co-products.
Outcome writeWorkbook(const QString &path, const ItemView &records, const Alloc_fact &alloc,
                      std::size_t streamedAbove = kStreamedWorkbookRows);

// A text as the workbook stores it: a character that XML cannot carry (a control
// character other than tab and LF, CR included as readers turn it into LF;
// U+FFFE; U+FFFF) in the escaped form
// _xHHHH_ that spreadsheets read back, and the underscore of every _xHHHH in the
// text itself escaped (_x005F_), so that no part of it reads as such a form.
std::string workbookText(std::string_view text);

// Writes one sheet per table, named by its title: the header row, then the rows,
// texts as text cells and numbers as number cells holding each double exactly
// (see workbook_exact_numbers.h), shown with four decimals, four significant
// digits where four decimals would show zero, or none for a whole number. Whole
// or not at all, as writeWorkbook.
Outcome writeTablesWorkbook(const QString &path, const std::vector<ResultTable> &tables);
// The same, each sheet's header under a line of its own, captions[i] for
// tables[i] (none where a caption is empty).
Outcome writeTablesWorkbook(const QString &path, const std::vector<ResultTable> &tables,
                            const std::vector<std::string> &captions);

} // namespace carvalis
