#pragma once
// The wording of the eighteen faults that stop the saving of a new item, keyed by
// the error's name. Each table holds exactly the names of `errorNames`.

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace carvalis {

constexpr int kErrorCount = 18;

// The error names in the order in which they are checked: the first raised one
// is the one reported.
extern const std::array<std::string_view, kErrorCount> errorNames;

// Window title, text and detailed text of the box of each error.
extern const std::map<std::string_view, std::string_view> Title;
extern const std::map<std::string_view, std::string_view> Text;
extern const std::map<std::string_view, std::string_view> Details;

// How texts from files stand in messages, so that none can split a message line,
// reach a terminal as a command or be cut at a NUL: control characters (C0, DEL
// and C1) are written as \n, \r, \t, \0 or \xHH, and bytes that are not UTF-8 as
// \xHH too. Escaping an escaped text changes nothing.
std::string escapedForMessage(std::string_view text);

// A text from a file inside a message: escaped and, when longer than `longest`
// bytes, cut at a character boundary with its length said; quotedForMessage puts
// it between double quotes.
inline constexpr std::size_t kLongestQuotedText = 200;
std::string shortenedForMessage(std::string_view text, std::size_t longest = kLongestQuotedText);
std::string quotedForMessage(std::string_view text, std::size_t longest = kLongestQuotedText);

} // namespace carvalis
