#pragma once
// Opening a database file: the one read of the file that feeds both the raw view
// and the grouped database, with every check done before anything is handed out.

#include "Division_Database.h"
#include "outcome.h"
#include "parallel_runs.h"
#include "study_provenance.h"
#include "table_data.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class QString;

namespace carvalis {

struct OpenedDatabase {
    std::shared_ptr<const TableData> table; // the raw view's table
    GroupedDatabase liste_finale;
    std::vector<std::string> liste_especes;
    std::size_t recordCount = 0; // records after the header
    // The file as it was read, so that what cites it can tell a file changed since.
    FileStamp stamp;
};

// Reads the file once and applies both the table-data reader's rules and the
// grouping's (at least the header record, then 26 fields on every record, so no
// empty line after the header). On failure the problem carries the 1-based line
// where the faulty record starts, or 0 where no line applies; it does not name
// the file. The raw view's typing and the grouping run side by side on up to
// `jobs` threads.
Expected<OpenedDatabase> openDatabase(const QString &path, unsigned jobs = defaultJobCount());

// "FILE: line 4: 25 fields, 26 expected", or "FILE: what" when no line applies:
// the form for a message box.
std::string describeProblem(const QString &path, const Problem &problem);

// "FILE:4: 25 fields, 26 expected", or "FILE: what": the form for a terminal.
std::string describeProblemTerse(const QString &path, const Problem &problem);

} // namespace carvalis
