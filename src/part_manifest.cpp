/*
 * Keeps the small record that sits beside each part file and joins parts into one output. A
 * PartLog hashes and counts the bytes handed to it while a part is written, then writes the record
 * with the part's state, item counts and SHA-256. startPartLog first hashes the opened database
 * and adds that digest to the run's rows. readPartRecord parses a record back, checking its
 * signature row, format, that no name repeats and that every part field is there. joinParts reads
 * every part's record and gathers every problem first; only when there are none does it copy the
 * parts in part order, checking each part's bytes against its record as it goes.
 */
#include "part_manifest.h"

#include "database_file.h"
#include "errors.h"
#include "file_io.h"
#include "number_format.h"
#include "record_io.h"
#include "utf8_text.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <limits>
#include <map>

namespace carvalis {

namespace {

// The first row of every record: a file that does not start so is no record.
constexpr std::string_view kSignature = "Carvalis part record";
// The second field of the signature row; readRows refuses a record holding any other value here.
constexpr std::string_view kFormat = "1";

// The words of the State row, looked up both ways by readState and stateName; any other word fails
// the read.
constexpr std::array<std::pair<PartState, std::string_view>, 3> kStates = {{
    {PartState::Running, "running"},
    {PartState::Complete, "complete"},
    {PartState::Incomplete, "incomplete"},
}};

// The upper bound given to wholeNumber, so any value a 64-bit unsigned field holds is accepted.
constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();

// Leaves `into` as it was when the text is not a whole number within 0 to kMost.
bool readWhole(std::string_view text, std::uint64_t &into)
{
    const std::optional<std::uint64_t> value = wholeNumber(text, 0, kMost);
    if (value)
        into = *value;
    return value.has_value();
}

// Only an exact match of a listed word is taken; case and spaces are not forgiven.
bool readState(std::string_view text, PartRecord &record)
{
    for (const auto &[state, name] : kStates)
        if (text == name) {
            record.state = state;
            return true;
        }
    return false;
}

// Gives an empty view for a state not in kStates.
std::string_view stateName(PartState state)
{
    for (const auto &[s, name] : kStates)
        if (s == state)
            return name;
    return {};
}

// The rows that belong to one part alone, after the run's: each written from the
// record and read back into it.
struct PartField {
    // The row's first field, both when written and when looked up on reading.
    std::string_view name;
    // Turns the record's member into the row's second field.
    std::string (*write)(const PartRecord &);
    // Parses the row's second field into the record; false refuses the row.
    bool (*read)(std::string_view text, PartRecord &);
};
// Written in this order after the run's rows. Database and Part SHA-256 take any text, and the
// rest must be whole numbers. The 9 must equal the number of entries: with fewer, the rest would
// be value-initialised with null functions.
constexpr std::array<PartField, 9> kPartFields = {{
    {"Part", [](const PartRecord &r) { return std::to_string(r.shard.part); },
     [](std::string_view t, PartRecord &r) { return readWhole(t, r.shard.part); }},
    {"Parts", [](const PartRecord &r) { return std::to_string(r.shard.parts); },
     [](std::string_view t, PartRecord &r) { return readWhole(t, r.shard.parts); }},
    {"Database", [](const PartRecord &r) { return r.database; },
     [](std::string_view t, PartRecord &r) { return r.database = t, true; }},
    {"State", [](const PartRecord &r) { return std::string(stateName(r.state)); }, readState},
    {"Items", [](const PartRecord &r) { return std::to_string(r.items); },
     [](std::string_view t, PartRecord &r) { return readWhole(t, r.items); }},
    {"Failed items", [](const PartRecord &r) { return std::to_string(r.failedItems); },
     [](std::string_view t, PartRecord &r) { return readWhole(t, r.failedItems); }},
    {"Header bytes", [](const PartRecord &r) { return std::to_string(r.headerBytes); },
     [](std::string_view t, PartRecord &r) { return readWhole(t, r.headerBytes); }},
    {"Part bytes", [](const PartRecord &r) { return std::to_string(r.bytes); },
     [](std::string_view t, PartRecord &r) { return readWhole(t, r.bytes); }},
    {"Part SHA-256", [](const PartRecord &r) { return r.sha256; },
     [](std::string_view t, PartRecord &r) { return r.sha256 = t, true; }},
}};

// Null for any name not listed; readRows then keeps that row as one of the run's.
const PartField *findPartField(std::string_view name)
{
    for (const PartField &field : kPartFields)
        if (field.name == name)
            return &field;
    return nullptr;
}

std::string nameOf(const QString &path) { return toUtf8(path); }

// Data problems are about what a file holds, file problems about reading or writing it.
Problem dataProblem(std::string message) { return Problem{std::move(message), 0, ProblemKind::Data}; }
Problem fileProblem(std::string message) { return Problem{std::move(message), 0, ProblemKind::File}; }

// Reads the record's rows into `record`; on failure, what is wrong with them.
std::optional<std::string> readRows(const RecordStore &rows, PartRecord &record)
{
    // Row 0 must hold exactly two fields: the signature, then the format.
    if (rows.recordCount() == 0 || rows.fieldCount(0) != 2 || rows.field(0, 0) != kSignature)
        return "it does not start with \"" + std::string(kSignature) + "\"";
    if (rows.field(0, 1) != kFormat)
        return "its format " + quotedForMessage(rows.field(0, 1)) + " is not known to this version";
    // Every name met so far, run rows included, so a name given twice is refused; std::less<> lets
    // the final check look names up by string_view.
    std::map<std::string, bool, std::less<>> seen;
    for (std::size_t r = 1; r < rows.recordCount(); ++r) {
        const std::string where = "line " + std::to_string(rows.line(r)) + ": ";
        if (rows.fieldCount(r) != 2)
            return where + std::to_string(rows.fieldCount(r)) + " fields, 2 expected";
        const std::string_view name = rows.field(r, 0), value = rows.field(r, 1);
        // exchange sets the flag and returns its former value, so true means this name was already
        // seen.
        if (std::exchange(seen[std::string(name)], true))
            return where + quotedForMessage(name) + " given twice";
        if (const PartField *field = findPartField(name)) {
            if (!field->read(value, record))
                return where + quotedForMessage(name) + " cannot be " + quotedForMessage(value);
        } else {
            // Any name that is not a part field belongs to the run and is kept in the order read.
            record.run.emplace_back(name, value);
        }
    }
    // Every part field must appear once; the run's rows may be any set of names.
    for (const PartField &field : kPartFields)
        if (!seen.count(field.name))
            return "it has no " + quotedForMessage(field.name);
    // Checked only after all rows are read, since Part and Parts may come in either order; part 0,
    // or part 3 of 2, is refused.
    if (record.shard.part < 1 || record.shard.part > record.shard.parts)
        return "part " + std::to_string(record.shard.part) + " of " + std::to_string(record.shard.parts) +
               " is no part: K must be from 1 to N";
    return std::nullopt;
}

} // namespace

// part-3.csv has its record in part-3.csv.part.
QString partRecordPath(const QString &part) { return part + QStringLiteral(".part"); }

// Writes the signature row, then the run's rows in their order, then every part field, as one
// whole file; a failure is prefixed with the record's path.
Outcome writePartRecord(const QString &part, const PartRecord &record)
{
    RecordWriter rows;
    rows.addRecord(std::vector<std::string_view>{kSignature, kFormat});
    for (const auto &[name, value] : record.run)
        rows.addRecord(std::vector<std::string_view>{name, value});
    for (const PartField &field : kPartFields) {
        const std::string value = field.write(record);
        rows.addRecord(std::vector<std::string_view>{field.name, value});
    }
    const QString path = partRecordPath(part);
    if (const Outcome written = writeWholeFile(path, rows.bytes()); !written)
        return Problem{nameOf(path) + ": " + written.problem().message, 0, written.problem().kind};
    return {};
}

// A missing record is a Data problem saying how parts are made; a record that cannot be read keeps
// the reader's problem kind.
Expected<PartRecord> readPartRecord(const QString &part)
{
    const QString path = partRecordPath(part);
    if (!QFileInfo::exists(path))
        return dataProblem(nameOf(part) + ": no record of the run that made it (" + nameOf(path) +
                           "): it was not written by carvalis-cli with --shard and --output, or its task never began");
    const Expected<std::shared_ptr<const RecordStore>> rows = readRecordFile(path);
    if (!rows)
        return Problem{describeProblemTerse(path, rows.problem()), 0, rows.problem().kind};
    PartRecord record;
    if (const std::optional<std::string> wrong = readRows(**rows, record))
        return dataProblem(nameOf(path) + ": not a record of a part: " + *wrong);
    return record;
}

// The stamp is compared both before and after hashing, so the digest is of the file as it was
// opened; either mismatch gives the same File problem.
Expected<std::string> openedDatabaseSha256(const QString &path, const FileStamp &opened)
{
    const Problem changed = fileProblem(nameOf(path) + ": the database file has changed since it was opened");
    if (fileStamp(path) != opened)
        return changed;
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return fileProblem(nameOf(path) + ": cannot be read: " + toUtf8(file.errorString()));
    // A write while the file was hashed shows in its stamp afterwards.
    if (fileStamp(path) != opened)
        return changed;
    // The digest as 64 hex digits, the form the Part SHA-256 and Database SHA-256 rows hold.
    return hash.result().toHex().toStdString();
}

// The database digest becomes a run row, so the join compares it among parts like any other run
// field; only the database's file name is kept, not its directory.
Expected<std::unique_ptr<PartLog>> startPartLog(const QString &part, RunFields run, const Shard &shard,
                                                const QString &database, const FileStamp &opened,
                                                std::uint64_t headerBytes)
{
    const Expected<std::string> sha256 = openedDatabaseSha256(database, opened);
    if (!sha256)
        return sha256.problem();
    PartRecord record;
    record.run = std::move(run);
    record.run.emplace_back("Database SHA-256", *sha256);
    record.shard = shard;
    record.database = toUtf8(QFileInfo(database).fileName());
    record.headerBytes = headerBytes;
    auto log = std::make_unique<PartLog>(part, std::move(record));
    // When the log cannot start, the problem is returned and the log is dropped.
    if (const Outcome started = log->start(); !started)
        return started.problem();
    return log;
}

PartLog::PartLog(const QString &part, PartRecord record) : m_part(part), m_record(std::move(record)) {}

// Hashes in pieces of 1 << 24 bytes so each length fits an int: a 40 MiB write goes as 16, 16 and
// 8 MiB. The byte count takes every byte handed in.
void PartLog::add(std::string_view bytes)
{
    // QCryptographicHash counts in int: a piece may be larger.
    constexpr std::size_t kPiece = std::size_t{1} << 24;
    for (std::size_t at = 0; at < bytes.size(); at += kPiece)
        m_hash.addData(bytes.data() + at, static_cast<int>(std::min(kPiece, bytes.size() - at)));
    m_record.bytes += bytes.size();
}

// A single failed item makes the part Incomplete, which the join refuses. The record is rewritten
// with the digest of every byte given to add.
Outcome PartLog::finish(std::uint64_t items, std::uint64_t failedItems)
{
    m_record.items = items;
    m_record.failedItems = failedItems;
    m_record.state = failedItems == 0 ? PartState::Complete : PartState::Incomplete;
    m_record.sha256 = m_hash.result().toHex().toStdString();
    return writePartRecord(m_part, m_record);
}

namespace {

// A part given to the join, with its record.
struct GivenPart {
    QString path;
    PartRecord record;
};

// Tells an absent field from an empty one: "(none)" versus "(empty)".
std::string shown(const std::optional<std::string> &value)
{
    if (!value)
        return "(none)";
    return value->empty() ? "(empty)" : shortenedForMessage(*value);
}

// The first row of that name, or nullopt when the part has none, which differs from an empty
// value.
std::optional<std::string> fieldOf(const PartRecord &record, std::string_view name)
{
    for (const auto &[field, value] : record.run)
        if (field == name)
            return value;
    return std::nullopt;
}

// What each field of the run must hold: the run asked for, or else the value
// that most parts hold (of a tie, the earliest part's), so that the odd part
// out is the one named.
using ExpectedFields = std::vector<std::pair<std::string, std::optional<std::string>>>;
// First gathers every run field any part has, in the order first met, so a field only some parts
// carry is still compared.
ExpectedFields expectedFields(const std::vector<GivenPart> &parts, const JoinRequest &request)
{
    ExpectedFields expected;
    for (const GivenPart &part : parts)
        for (const auto &[field, value] : part.record.run)
            if (std::none_of(expected.begin(), expected.end(), [&](const auto &e) { return e.first == field; }))
                expected.emplace_back(field, std::nullopt);
    for (auto &[field, value] : expected) {
        // With --run given, the run field must be that value whatever the parts hold.
        if (field == kRunField && request.run) {
            value = *request.run;
            continue;
        }
        // Each distinct value, absence included, with how many parts hold it, in the order parts
        // show them.
        std::vector<std::pair<std::optional<std::string>, std::size_t>> counts;
        for (const GivenPart &part : parts) {
            const std::optional<std::string> own = fieldOf(part.record, field);
            const auto counted = std::find_if(counts.begin(), counts.end(), [&](const auto &c) { return c.first == own; });
            if (counted == counts.end())
                counts.emplace_back(own, 1);
            else
                ++counted->second;
        }
        // max_element keeps the first of equal counts, and parts are sorted by number: Run 17, 18
        // for parts 1 and 2 expects 17; 18, 17, 18 expects 18.
        value = std::max_element(counts.begin(), counts.end(),
                                 [](const auto &a, const auto &b) { return a.second < b.second; })->first;
    }
    return expected;
}

std::string partName(const GivenPart &part)
{
    return nameOf(part.path) + ": part " + std::to_string(part.record.shard.part);
}

// "part-3.csv: part 3 is of another run: Run 17, not 18 as --run says"
std::optional<Problem> otherRun(const GivenPart &part, const ExpectedFields &expected, const JoinRequest &request)
{
    std::string differences;
    for (const auto &[field, value] : expected) {
        const std::optional<std::string> own = fieldOf(part.record, field);
        // Both absent counts as equal; absent against present is a difference.
        if (own == value)
            continue;
        // Differences are joined with "; ", so a part is named once however many of its fields
        // differ.
        differences += (differences.empty() ? "" : "; ") + field + " " + shown(own) + ", not " + shown(value) +
                       (field == kRunField && request.run ? " as --run says" : " as in the other parts");
    }
    if (differences.empty())
        return std::nullopt;
    return dataProblem(partName(part) + " is of another run: " + differences);
}

// Whether the part was finished, and is still the file that was finished.
std::optional<Problem> unfinished(const GivenPart &part)
{
    const PartRecord &record = part.record;
    switch (record.state) {
    // finish always rewrites the state as Complete or Incomplete, so a Running record means finish
    // never wrote it.
    case PartState::Running:
        return dataProblem(partName(part) +
                           " was never finished: its task was stopped or could not write it (its log says why)");
    case PartState::Incomplete:
        return dataProblem(partName(part) + " is incomplete: " + std::to_string(record.failedItems) + " of " +
                           std::to_string(record.items) + " items could not be calculated (its log names them)");
    case PartState::Complete:
        break;
    }
    // Only a Complete part is looked for on disk. The size is a cheap check; its hash is checked
    // while copying.
    const QFileInfo file(part.path);
    if (!file.isFile())
        return dataProblem(partName(part) + " is missing: its record is there, the part is not");
    if (static_cast<std::uint64_t>(file.size()) != record.bytes)
        return dataProblem(partName(part) + " has changed since it was written: " + std::to_string(file.size()) +
                           " bytes, its record says " + std::to_string(record.bytes));
    return std::nullopt;
}

// Every problem of the parts taken one at a time, in part order.
void checkEachPart(const std::vector<GivenPart> &parts, const JoinRequest &request, std::vector<Problem> &problems)
{
    // Computed once over all parts, so each part is measured against the same values.
    const ExpectedFields expected = expectedFields(parts, request);
    for (const GivenPart &part : parts) {
        // A part can add several problems: the checks below all run whatever this one finds.
        if (part.record.shard.parts != request.count)
            problems.push_back(dataProblem(partName(part) + " of " + std::to_string(part.record.shard.parts) +
                                           ", not of " + std::to_string(request.count) +
                                           " as --parts says: a part of another number of parts"));
        if (std::optional<Problem> run = otherRun(part, expected, request))
            problems.push_back(std::move(*run));
        if (std::optional<Problem> notDone = unfinished(part))
            problems.push_back(std::move(*notDone));
    }
}

// Each part number from 1 to N given once: gaps are told as ranges, so that a
// count far above the parts given does not make a line per number.
void checkEveryNumberOnce(const std::vector<GivenPart> &parts, const JoinRequest &request,
                          std::vector<Problem> &problems)
{
    const std::string of = " of " + std::to_string(request.count);
    const auto missing = [&](std::uint64_t first, std::uint64_t last) {
        problems.push_back(dataProblem(
            first == last ? "part " + std::to_string(first) + of + " is missing: no part given is part " +
                                std::to_string(first)
                          : "parts " + std::to_string(first) + " to " + std::to_string(last) + of + " are missing"));
    };
    // The lowest part number not yet seen among parts of the requested count.
    std::uint64_t next = 1;
    const GivenPart *previous = nullptr;
    for (const GivenPart &part : parts) {
        const std::uint64_t k = part.record.shard.part;
        // A part of another count was already reported by checkEachPart and takes no place in the
        // numbering.
        if (part.record.shard.parts != request.count)
            continue;
        // Parts are sorted by number, so a repeat sits right after its first.
        if (previous && previous->record.shard.part == k)
            problems.push_back(dataProblem(partName(part) + of + " is given twice: " + nameOf(previous->path) +
                                           " is part " + std::to_string(k) + " too"));
        else if (k > next)
            missing(next, k - 1);
        // Parts 1, 2 and 5 of 6: at 5, next is 3, so "parts 3 to 4" are missing. next becomes 6,
        // and the final check reports "part 6 of 6".
        next = std::max(next, k + 1);
        previous = &part;
    }
    if (next <= request.count)
        missing(next, request.count);
}

// The parts with their records, in part order; a part that cannot be read, or
// has no record, is a problem.
std::vector<GivenPart> readParts(const JoinRequest &request, std::vector<Problem> &problems)
{
    std::vector<GivenPart> parts;
    for (const QString &path : request.parts) {
        // "No such part" only when neither the part nor its record exists; a part without its
        // record goes on to readPartRecord's fuller message.
        if (!QFileInfo::exists(path) && !QFileInfo::exists(partRecordPath(path))) {
            problems.push_back(dataProblem(nameOf(path) + ": no such part"));
            continue;
        }
        Expected<PartRecord> record = readPartRecord(path);
        if (record)
            parts.push_back(GivenPart{path, std::move(record).value()});
        else
            problems.push_back(record.problem());
    }
    // stable_sort keeps the given order among equal numbers, so the later-given copy is the one
    // called given twice.
    std::stable_sort(parts.begin(), parts.end(),
                     [](const GivenPart &a, const GivenPart &b) { return a.record.shard.part < b.record.shard.part; });
    return parts;
}

// The output must be none of the files the join reads.
std::optional<Problem> outputIsAPart(const JoinRequest &request)
{
    // Compares the output against every part and its record by isSameFile; a match is a Usage
    // problem.
    for (const QString &path : request.parts)
        for (const QString &read : {path, partRecordPath(path)})
            if (isSameFile(request.output, read))
                return Problem{nameOf(request.output) + ": this is " + nameOf(read) +
                                   ", which the join reads: pick another file",
                               0, ProblemKind::Usage};
    return std::nullopt;
}

// Hands the part's bytes to `out`, without its header row unless it is the
// first; they must be the bytes its record names. A problem of the output is
// `stop`ped on, one of the part told and gone past.
std::optional<Problem> appendPart(const GivenPart &part, bool first, WholeFileWriter &out, const QString &output,
                                  bool &stop)
{
    QFile file(part.path);
    if (!file.open(QIODevice::ReadOnly))
        return fileProblem(nameOf(part.path) + ": cannot be read: " + toUtf8(file.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> piece(std::size_t{1} << 16);
    std::uint64_t at = 0;
    // Every part after the first drops its header bytes, so the output holds the header once.
    const std::uint64_t skip = first ? 0 : part.record.headerBytes;
    // `at` counts the bytes read before the current piece.
    for (qint64 got; (got = file.read(piece.data(), static_cast<qint64>(piece.size()))) != 0; at += got) {
        if (got < 0)
            return fileProblem(nameOf(part.path) + ": cannot be read: " + toUtf8(file.errorString()));
        // The hash covers the whole part, header included, as the recorded digest does.
        hash.addData(piece.data(), static_cast<int>(got));
        // With 70000 header bytes and 65536-byte pieces, the first piece is skipped whole and the
        // second loses its first 4464 bytes.
        const std::uint64_t skipped = std::min<std::uint64_t>(got, skip > at ? skip - at : 0);
        const std::string_view kept(piece.data() + skipped, static_cast<std::size_t>(got) - skipped);
        // An output failure sets stop; joinParts then reads no further part.
        if (const Outcome added = out.append(kept); !added) {
            stop = true;
            return Problem{nameOf(output) + ": " + added.problem().message, 0, added.problem().kind};
        }
    }
    // Checked after copying, so a changed part's bytes are already in the output; its problem then
    // keeps joinParts from committing.
    if (at != part.record.bytes || hash.result().toHex().toStdString() != part.record.sha256)
        return dataProblem(partName(part) + " has changed since it was written: its bytes are not those its record names");
    return std::nullopt;
}

} // namespace

std::vector<Problem> joinParts(const JoinRequest &request)
{
    // Returned alone, before any part is read.
    if (std::optional<Problem> same = outputIsAPart(request))
        return {std::move(*same)};
    std::vector<Problem> problems;
    const std::vector<GivenPart> parts = readParts(request, problems);
    checkEachPart(parts, request, problems);
    checkEveryNumberOnce(parts, request, problems);
    // Every problem of every part is gathered before any output is written.
    if (!problems.empty())
        return problems;
    WholeFileWriter out(request.output);
    bool stop = false;
    // A part's own problem does not stop the loop, so every changed part gets named; only an
    // output failure ends it.
    for (std::size_t k = 0; k < parts.size() && !stop; ++k)
        if (std::optional<Problem> problem = appendPart(parts[k], k == 0, out, request.output, stop))
            problems.push_back(std::move(*problem));
    // The output is committed only when no part had a problem.
    if (problems.empty())
        if (const Outcome written = out.commit(); !written)
            problems.push_back(Problem{nameOf(request.output) + ": " + written.problem().message, 0,
                                       written.problem().kind});
    return problems;
}

} // namespace carvalis
