#include "database_file.h"

#include "utf8_text.h"

#include <QString>

namespace carvalis {

Expected<OpenedDatabase> openDatabase(const QString &path)
{
    Expected<std::shared_ptr<const RecordStore>> records = readRecordFile(path);
    if (!records)
        return records.problem();
    // The raw view's rules come first, as the view is filled before the grouping.
    Expected<std::shared_ptr<const TableData>> table = readTableData(records.value());
    if (!table)
        return table.problem();
    Expected<GroupedDatabase> grouped = preparation_bdd(std::move(records).value());
    if (!grouped)
        return grouped.problem();

    OpenedDatabase opened;
    opened.table = std::move(table).value();
    opened.liste_finale = std::move(grouped).value();
    opened.liste_especes = liste_especes(opened.liste_finale);
    opened.recordCount = opened.liste_finale.recordCount();
    return opened;
}

std::string describeProblem(const QString &path, const Problem &problem)
{
    std::string out = toUtf8(path) + ": ";
    if (problem.line != 0)
        out += "line " + std::to_string(problem.line) + ": ";
    return out + problem.message;
}

std::string describeProblemTerse(const QString &path, const Problem &problem)
{
    std::string out = toUtf8(path);
    if (problem.line != 0)
        out += ':' + std::to_string(problem.line);
    return out + ": " + problem.message;
}

} // namespace carvalis
