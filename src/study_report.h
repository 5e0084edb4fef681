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

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace carvalis {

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
