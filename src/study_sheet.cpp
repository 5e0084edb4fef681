/*
 * Builds the "Study" table that heads the workbook and the caption above each later sheet.
 * studyTable turns a StudyRecord into one row per fact, putting a text that says why wherever a
 * value is absent. sheetCaption names the item shown, or "none shown" when the item is empty.
 */
#include "study_sheet.h"

namespace carvalis {

namespace {

constexpr const char *kNoItem = "none shown";

// A row of one fact: a number when there is one, otherwise why not.
std::vector<TableCell> fact(const char *what, const std::optional<double> &value, const char *missing)
{
    if (value)
        return {std::string(what), *value};
    return {std::string(what), std::string(missing)};
}

std::vector<TableCell> fact(const char *what, std::string value) { return {std::string(what), std::move(value)}; }

std::string sheetList(const std::vector<ResultTable> &following)
{
    std::string names;
    // A separator goes only between titles: "Sensitivity" and "Uncertainty" give "Sensitivity,
    // Uncertainty", and no tables give an empty string.
    for (const ResultTable &table : following)
        names += (names.empty() ? "" : ", ") + table.title;
    return names;
}

} // namespace

ResultTable studyTable(const StudyRecord &study, const std::vector<ResultTable> &following)
{
    ResultTable table{kStudySheet, {"Of the study", "Value"}, {}};
    // Reads one member of the draw settings through a pointer to member, as a double. With no
    // draws, all three draw rows fall back to "no draws shown" together.
    const auto drawn = [&](auto member) -> std::optional<double> {
        if (!study.draws)
            return std::nullopt;
        return static_cast<double>((*study.draws).*member);
    };
    const std::optional<double> burden =
        study.burden ? std::optional<double>(study.burden->perAnimal) : std::nullopt;
    table.rows = {
        fact("Item", study.item.empty() ? std::string(kNoItem) : study.item),
        fact("Database file", study.database.fileName),
        fact("Database size (bytes)", static_cast<double>(study.database.size), ""),
        fact("Database SHA-256", study.database.sha256),
        fact("Carvalis version", study.version),
        fact("Date", utcDateTime(study.time)),
        fact("Burden of one animal", burden, "none typed"),
        fact("Burden unit", study.burden ? study.burden->unit : std::string()),
        fact("Sensitivity spread (%)", study.sensitivitySpread, "no sensitivity shown"),
        fact("Uncertainty draws", drawn(&DrawSettings::draws), "no draws shown"),
        fact("Uncertainty spread (%)", drawn(&DrawSettings::spread), "no draws shown"),
        fact("Uncertainty seed", drawn(&DrawSettings::seed), "no draws shown"),
        fact("Sheets that follow", sheetList(following)),
    };
    return table;
}

std::string sheetCaption(const ResultTable &table, const std::string &item)
{
    // rfind at 0 tests that the title starts with "Comparison". Such a sheet lists its own items,
    // so the item shown is only added in parentheses, and not at all when empty.
    if (table.title.rfind("Comparison", 0) == 0)
        return table.title + " of the items ticked" + (item.empty() ? "" : " (item shown: " + item + ")");
    return table.title + ": " + (item.empty() ? std::string(kNoItem) : item);
}

} // namespace carvalis
