#include "database_file.h"

#include "utf8_text.h"

#include <QString>

namespace carvalis {

Expected<OpenedDatabase> openDatabase(const QString &path)
{
    // Both readers' rules are applied as each record is read: the file is refused
    // at its first faulty line, whichever rule that line breaks, before the rest
    // of it is split. The raw view's rules come first on one line, as the view is
    // filled before the grouping.
    TableShape shape;
    RecordRule rule;
    rule.leastFields = kFieldCount;
    rule.check = [&shape](const RecordStore &store, std::size_t record) -> std::optional<Problem> {
        if (const Expected<TableShape::Row> row = shape.take(store, record); !row)
            return row.problem();
        return fieldCountFault(store, record);
    };
    Expected<std::shared_ptr<const RecordStore>> records = readRecordFile(path, rule);
    if (!records)
        return records.problem();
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
