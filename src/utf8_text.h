#pragma once
// Strict UTF-8 decoding: no overlong forms, no surrogates, nothing past U+10FFFF.

#include <cstddef>
#include <string>
#include <string_view>

class QString;

namespace carvalis {

// Decodes the sequence at `pos` into `cp` and advances `pos`; false on a
// malformed sequence (pos is then unchanged).
bool decodeUtf8(std::string_view s, std::size_t &pos, char32_t &cp);

// Offset of the first byte that is not part of valid UTF-8, or npos.
std::size_t firstInvalidUtf8(std::string_view s);

// Length in Unicode code points of valid UTF-8 text.
std::size_t codePointCount(std::string_view s);

// The one conversion between record texts and Qt's: lossless both ways, a
// leading U+FEFF included, so that a text shown and read back equals its record.
QString toQString(std::string_view utf8);
std::string toUtf8(const QString &text);

} // namespace carvalis
