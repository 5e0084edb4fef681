#pragma once
// The study report of one item: an A4 PDF that cites what produced it (the
// database file's name, size and SHA-256, the version, the time) and shows, in
// this order, the identification, the method of each allocation key, the
// inputs, the results, the sensitivity, the uncertainty when draws are asked
// for, and the carvalis-cli commands that give every table again with every
// digit. Its numbers come from the functions the Analysis tab and carvalis-cli
// call; nothing is calculated here a second time.
//
// Drawing needs a QGuiApplication (fonts); the window has one, carvalis-cli
// starts one on the offscreen platform for this report alone.

#include "allocation_keys.h"
#include "coproduct_record.h"
#include "database_file.h"
#include "outcome.h"
#include "parallel_runs.h"
#include "robustness_tables.h"
#include "sensitivity.h"
#include "uncertainty.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace carvalis {

// Studies of the item already made (those the Analysis tab shows), which the
// report takes instead of making them again where they answer its settings:
// made of the same records, the sensitivity at the report's spread, the draws
// with its spread, draws and seed and no ranges file. Taken or made again, they
// are the same bits: the runner's results never depend on the number of jobs.
struct ShownStudies {
    std::vector<CoproductRecord> records; // what both were made of
    std::shared_ptr<const SensitivityStudy> sensitivity; // by destination
    std::shared_ptr<const UncertaintyStudy> uncertainty; // by destination, each input uniform within the spread
    DrawSettings draws;                                  // what made `uncertainty`
};

// What the report is made with, as the Analysis tab or carvalis-cli's options set it.
struct StudyReportSettings {
    std::optional<Burden> burden; // per animal, with its unit
    double spread = 10.0;         // percent, of the sensitivity and of the draws
    std::size_t destination = 0;  // the tornado's destination, in summary order
    std::size_t method = 0;       // the tornado's and box plot's method, in kMethods
    std::optional<std::size_t> draws; // none: no uncertainty section
    std::uint64_t seed = 1;
    std::optional<QString> rangesFile; // factor ranges of the draws
    unsigned jobs = 1;                 // threads of the studies
    std::shared_ptr<const ShownStudies> shown; // studies to take rather than make, where they answer
    // Steers the studies from another thread: a stop requested ends the report
    // with a problem before its next run, and control.finished counts the runs
    // made (the sensitivity's, then the draws) of the number set in plannedRuns
    // before the first.
    RunControl control;
    std::atomic<std::size_t> *plannedRuns = nullptr;
};

// The database a report is of: its records as grouped when the file was opened,
// and the file's stamp then, so that a file changed since is refused.
struct ReportDatabase {
    const GroupedDatabase &grouped;
    FileStamp stamp;
};

// The report of `item` of the database opened from `databasePath` as `db`; the
// reproduction commands name the database by `databasePath` and the report by
// `reportName`. Fails, writing nothing, when the item is not in the database or
// cannot be calculated (a data problem), when the database file has changed
// since it was opened, or when the ranges file cannot be read or is refused.
Expected<QByteArray> buildStudyReport(const QString &databasePath, const ReportDatabase &db, const ItemKey &item,
                                      const StudyReportSettings &settings, const QString &reportName);

// Builds the report and writes it to `path`, whole or not at all.
Outcome writeStudyReport(const QString &path, const QString &databasePath, const ReportDatabase &db,
                         const ItemKey &item, const StudyReportSettings &settings);

// `word` as a shell reads it back: as it is when it holds only characters no
// shell treats specially, otherwise in single quotes; a word holding a byte
// that is not UTF-8 or a character that prints nothing (a control, U+202E) in
// ANSI-C quoting, $'c\x01t', which shows it and which bash reads back.
std::string shellQuoted(const std::string &word);

} // namespace carvalis
