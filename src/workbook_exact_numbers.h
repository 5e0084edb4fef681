#pragma once
// Exact numbers in a finished workbook. The workbook library (libxlsxwriter)
// prints numbers with 16 significant digits, too few to tell every double from
// its neighbours (0.1 + 0.2 would come out as 0.3), and has no setting for more.
// So the export reopens the package it finished and writes each number again in
// its shortest exact form. That rewriting relies on how the library lays out its
// XML, so it runs only with the library version it was written for.
// Used by the workbook export only; not part of its interface.

#include "item_results.h"
#include "outcome.h"
#include "result_table.h"

#include <cstdint>
#include <string>
#include <vector>

namespace carvalis {

// Fails, saying why, unless the workbook library is the version whose output
// the rewriting below was written for.
Outcome checkWorkbookLibraryVersion();

// Writes each sum of `alloc_fact_tri` again, exactly, into the package at `file`
// (the destination sheet's cells B2:D9 and the chart's cached copy of them); the
// package is rewritten in one step, or not at all.
Outcome restoreExactSumsInPackage(const std::string &file, const AllocFactTri &alloc_fact_tri);

// Writes every number cell of `tables` again, exactly, into the package at
// `file`, whose sheets are the tables in order.
Outcome restoreExactTablesInPackage(const std::string &file, const std::vector<ResultTable> &tables);

// The step of restoreExactSumsInPackage on the two parts' XML. A value that is
// not where the library puts it gives the reason, naming the value; the XML may
// then be half rewritten, and the export keeps no file.
Outcome restoreExactSums(std::string &sheetXml, std::string &chartXml, const AllocFactTri &alloc_fact_tri);

// Where the export puts what the rewriting must find again (defined by the export).
extern const char *const kDestinationSheet;
std::string cellName(std::uint32_t row, std::uint16_t col);
// The cells B to D of a destination's row, the values of its chart series.
std::string seriesValues(std::uint32_t row);
// A range of the destination sheet as the chart's formulas name it.
std::string destinationRange(const std::string &cells);

} // namespace carvalis
