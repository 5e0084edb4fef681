#pragma once
// Whole-file reading and writing of ordinary files; a folder, a pipe or a device
// is refused without being waited on or replaced. A file is written whole or not
// at all: the bytes go to a new file beside the target, which replaces it once
// every byte is on the disk. Problems are told in English whatever the locale.

#include "outcome.h"

#include <optional>
#include <string>
#include <string_view>

class QString;

namespace carvalis {

Expected<std::string> readWholeFile(const QString &path);

// Returns the problem, in words for the user, when the file could not be written;
// the target is then left as it was.
std::optional<Problem> writeWholeFile(const QString &path, std::string_view bytes);

} // namespace carvalis
