#pragma once
// Whole-file reading and writing. A file is written whole or not at all: the
// bytes go to a temporary file beside the target, which then replaces it.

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
