#pragma once
// The first sheet of the Analysis tab's workbook, "Study": what the tables that
// follow are of and what made them (the item, the database file by its name,
// size and SHA-256, the version, the date, the burden, the spread and the
// draws), and which sheets follow. Also the line above each later sheet's
// header that names the item, so that a sheet copied alone still says whose it is.

#include "allocation_keys.h"
#include "result_table.h"
#include "robustness_tables.h"
#include "study_provenance.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace carvalis {

// What the study's tables were made from; what is not there is said to be so.
struct StudyRecord {
    std::string item; // itemLabel of the item shown; empty when none is
    DatabaseIdentity database;
    std::string version;
    std::int64_t time = 0; // seconds since 1970, UTC
    std::optional<Burden> burden;
    // The spread of the sensitivity shown, and what made the draws shown.
    std::optional<double> sensitivitySpread;
    std::optional<DrawSettings> draws;
};

inline constexpr const char *kStudySheet = "Study";

// The "Study" table: one row per fact, numbers as numbers; the last row names
// the sheets of `following`, in order.
ResultTable studyTable(const StudyRecord &study, const std::vector<ResultTable> &following);

// The line above a sheet's header: its title and the item shown, e.g.
// "Sensitivity: Bovine / Charolaise / Jeune Bovin / Stall". A comparison is of
// the items ticked, which it lists itself.
std::string sheetCaption(const ResultTable &table, const std::string &item);

} // namespace carvalis
