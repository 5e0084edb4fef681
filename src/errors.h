#pragma once
// The wording of the eighteen faults that stop the saving of a new item, keyed by
// the error's name. Each table holds exactly the names of `errorNames`.

#include <array>
#include <map>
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

} // namespace carvalis
