#pragma once
// What every output a study may cite says about what produced it: the database
// file's bytes (name, size, SHA-256), the version of Carvalis and the time. The
// Analysis tab's workbook, the study report and the openLCA package all take
// these from here, so that they name the same things the same way.

#include "outcome.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class QString;

namespace carvalis {

// Which file a path named when it was read: a file changed or replaced since
// has another stamp.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0; // last modification, nanoseconds since 1970
    bool operator==(const FileStamp &) const = default;
};

// The stamp of the file at `path` (links followed); nothing when it cannot be had.
std::optional<FileStamp> fileStamp(const QString &path);

// The database file that results were calculated from.
struct DatabaseIdentity {
    std::string fileName; // the file's name, without its folder
    std::uint64_t size = 0;
    std::string sha256; // of its bytes, 64 lowercase hex digits
};

// The identity of the file at `path` as it is now. Fails, as readFileBytes
// does, for a file that cannot be read.
Expected<DatabaseIdentity> identifyDatabase(const QString &path);

// The identity of `bytes`, read from the file at `path`: for a file whose hash
// must name the very bytes that were used, read once.
DatabaseIdentity identifyBytes(const QString &path, std::string_view bytes);

// The identity of the database opened from `path`, whose stamp was `opened`:
// fails when the file is no longer the one that was opened, as its hash would
// then name bytes that were never calculated.
Expected<DatabaseIdentity> identifyOpenedDatabase(const QString &path, const FileStamp &opened);

// The version of Carvalis, e.g. "1.0.0".
std::string_view carvalisVersion();

// 9999-12-31 23:59:59 UTC: the last time that outputs, which write four-digit
// years, can tell.
inline constexpr std::int64_t kLastSecondOf9999 = 253402300799;

// SOURCE_DATE_EPOCH in seconds since 1970 when it is set and not empty, so that
// the same inputs give the same bytes; nothing when it is not set. Fails (a
// usage problem) when it is not a whole number of seconds (in the number syntax
// of the options) from 0 to kLastSecondOf9999.
Expected<std::optional<std::int64_t>> sourceDateEpoch();

// SOURCE_DATE_EPOCH where it is set, otherwise the time now: when an output was made.
Expected<std::int64_t> studyTime();

// "2026-12-17 16:49:33 UTC": a time as a study prints it.
std::string utcDateTime(std::int64_t secondsSince1970);

} // namespace carvalis
