#pragma once
// A part of a sharded run answers for itself: beside each part written with
// --shard and --output lies its record, FILE.part, which says what made the part
// (the database's SHA-256, the command and its options, K of N, the version, the
// run) and whether it was finished, with the size and SHA-256 of its bytes. The
// join reads the records before it trusts a part: a part left by an earlier run,
// by another database or another N, or by a task that never finished is named
// and refused, and the whole is written only from the parts of one run.

#include "item_lists.h"
#include "outcome.h"
#include "study_provenance.h"

#include <QCryptographicHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace carvalis {

// What the parts of one run share, field by field, in the order written: the
// program and version, the run, the command and every option that changes its
// bytes, the database's SHA-256, the number of parts. Two parts whose fields
// differ were not made by one run.
using RunFields = std::vector<std::pair<std::string, std::string>>;
// The field that names the run (`--run`, or the Slurm array's job): the join
// may be told which run its parts must be of.
inline constexpr std::string_view kRunField = "Run";

enum class PartState {
    Running,    // the task began the part and has not finished it (or was stopped)
    Complete,   // every item of the part is in it
    Incomplete, // the task ended, but items of the part could not be calculated
};

struct PartRecord {
    RunFields run;
    Shard shard;
    std::string database; // the database file's name, for the reader
    PartState state = PartState::Running;
    std::uint64_t items = 0;       // the items of the part
    std::uint64_t failedItems = 0; // of those, the ones left out
    std::uint64_t headerBytes = 0; // the header row that every part starts with
    std::uint64_t bytes = 0;       // the part's size and SHA-256 as written
    std::string sha256;
};

// FILE.part, where the record of the part FILE lies.
QString partRecordPath(const QString &part);

// Writes the record of the part at `part`, whole or not at all.
Outcome writePartRecord(const QString &part, const PartRecord &record);
// Reads it back; fails, as a data problem, for a record that is missing or was
// not written by writePartRecord.
Expected<PartRecord> readPartRecord(const QString &part);

// The SHA-256 of the database file at `path`, opened earlier with the stamp
// `opened`: read in pieces, as the opened database is held meanwhile and a
// second whole copy would double a task's memory. Fails when the file is no
// longer the one that was opened.
Expected<std::string> openedDatabaseSha256(const QString &path, const FileStamp &opened);

// The record of a part as it is written: put in place as running before the
// first row, counting and hashing the bytes handed to the part, then rewritten
// once the part is whole (or its items have failed). A task stopped in between
// leaves a record that says the part was never finished.
class PartLog {
public:
    PartLog(const QString &part, PartRecord record);

    Outcome start() { return writePartRecord(m_part, m_record); }
    void add(std::string_view bytes);
    // The part is written whole (or, with every item failed, not at all).
    Outcome finish(std::uint64_t items, std::uint64_t failedItems);

private:
    QString m_part;
    PartRecord m_record;
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
};

// Begins the record of the part at `part`: the run's fields, with the SHA-256
// of the database opened from `database` (whose stamp was `opened`) added, and
// the part's number and header row, put in place as running.
Expected<std::unique_ptr<PartLog>> startPartLog(const QString &part, RunFields run, const Shard &shard,
                                                const QString &database, const FileStamp &opened,
                                                std::uint64_t headerBytes);

// What `join` is given: the part files, in any order, the number of parts, the
// run every part must be of (if said), and the file to write.
struct JoinRequest {
    std::vector<QString> parts;
    std::uint64_t count = 0;
    std::optional<std::string> run;
    QString output;
};

// Checks that the parts are the `count` parts of one run, each once and
// complete, and writes them as the output of the whole run: the first part
// whole, then each later one after its header row, in part order; so the
// output is that of the unsharded run byte for byte. Otherwise nothing is
// written and every problem found is returned, each naming its part: data
// problems for parts missing, unfinished, of another run or changed since they
// were written; file problems for a file that cannot be read or written.
std::vector<Problem> joinParts(const JoinRequest &request);

} // namespace carvalis
