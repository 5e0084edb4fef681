#pragma once
// Exact numbers in a finished workbook. The workbook library (libxlsxwriter)
// prints numbers with 16 significant digits, too few to tell every double from
// its neighbours (0.1 + 0.2 would come out as 0.3), and has no setting for more.
// So the export reopens the package it finished and writes each number again in
// its shortest exact form. That rewriting relies on how the library lays out its
// XML; before the first export a scratch workbook shows whether it still does.
// Used by the workbook export only; not part of its interface.

#include "item_results.h"
#include "outcome.h"
#include "result_table.h"
#include "workbook_layout.h"

#include <string>
#include <vector>

namespace carvalis {

// Fails, saying why, unless the workbook library writes numbers where the
// rewriting below finds them: it writes numbers that 16 digits do not tell
// apart, in the destination sheet's place and in a chart of them, to a scratch
// workbook in `scratchFolder`, and looks for them in what the library wrote.
// Looked at once a process; a scratch workbook that cannot be written is not a
// verdict, and is tried again next time.
Outcome checkWorkbookLibrary(const std::string &scratchFolder);

// How the check's scratch workbook is written to `file`: laid out as an item's
// workbook, unless replaced. A test puts in its place a writer that stores the
// numbers otherwise, as another library might; replacing the writer forgets the
// verdict kept. Returns the writer it replaces.
using LibraryCheckWriter = Outcome (*)(const std::string &file, const std::string &scratchFolder);
LibraryCheckWriter replaceLibraryCheckWriter(LibraryCheckWriter writer);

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

} // namespace carvalis
