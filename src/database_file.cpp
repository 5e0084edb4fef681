#include "database_file.h"

#include "utf8_text.h"

#include <QString>

#include <new>
#include <stdexcept>

namespace carvalis {

namespace {

Expected<OpenedDatabase> readDatabase(const QString &path)
{
    // Both readers' rules are applied as each record is read: the file is refused
    // at its first faulty line, whichever rule that line breaks, before the rest
    // of it is split. The raw view's rules come first on one line, as the view is
    // filled before the grouping.
    TableShape shape;
    RecordRule rule;
    rule.leastFields = kFieldCount;
    rule.check = [&shape](const RecordStore &store, std::size_t record) -> Outcome {
        if (const Expected<TableShape::Row> row = shape.take(store, record); !row)
            return row.problem();
        return checkFieldCount(store, record);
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

} // namespace

Expected<OpenedDatabase> openDatabase(const QString &path)
{
    // Memory running out while the file is split, sorted or grouped refuses the
    // file like any other fault, and leaves what was open before as it was.
    try {
        return readDatabase(path);
    } catch (const std::bad_alloc &) {
    } catch (const std::length_error &) {
    }
    return Problem{"not enough memory to open this database", 0, ProblemKind::File};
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
