#include "database_file.h"

#include "parallel_runs.h"
#include "utf8_text.h"

#include <QString>

#include <new>
#include <optional>
#include <stdexcept>

namespace carvalis {

namespace {

Problem outOfMemory() { return Problem{"not enough memory to open this database", 0, ProblemKind::File}; }

Expected<OpenedDatabase> readDatabase(const QString &path, unsigned jobs)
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
    // Taken once the bytes are in: a file replaced later has another stamp.
    const std::optional<FileStamp> stamp = fileStamp(path);
    // The raw view's typing and the grouping only read the records: they run
    // side by side. The table's problem, were there one, would come first.
    std::optional<Expected<std::shared_ptr<const TableData>>> table;
    std::optional<Expected<GroupedDatabase>> grouped;
    const Outcome ran = runSideBySide(jobs, {[&] { table.emplace(readTableData(*records)); },
                                             [&] { grouped.emplace(preparation_bdd(*records)); }});
    // The runner tells memory running out as a file problem.
    if (!ran)
        return ran.problem().kind == ProblemKind::File ? outOfMemory() : ran.problem();
    if (!*table)
        return table->problem();
    if (!*grouped)
        return grouped->problem();

    OpenedDatabase opened;
    opened.table = std::move(**table);
    opened.liste_finale = std::move(**grouped);
    opened.liste_especes = liste_especes(opened.liste_finale);
    opened.recordCount = opened.liste_finale.recordCount();
    opened.stamp = stamp.value_or(FileStamp{});
    return opened;
}

} // namespace

Expected<OpenedDatabase> openDatabase(const QString &path, unsigned jobs)
{
    // Memory running out while the file is split, sorted or grouped refuses the
    // file like any other fault, and leaves what was open before as it was.
    try {
        return readDatabase(path, jobs);
    } catch (const std::bad_alloc &) {
    } catch (const std::length_error &) {
    }
    return outOfMemory();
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
