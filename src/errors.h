#pragma once
// The wording of the eighteen faults that stop the saving of a new item, keyed by
// the error's name. Each table holds exactly the names of `errorNames`.

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace carvalis {

// The faults in the order in which they are checked: the first raised one is the
// one reported. Each indexes its flag (errorFlags) and its name in `errorNames`.
enum class NewItemError {
    // The item's name and its first co-product.
    ExistingItem, Species, Breed, Category, Rearing, Coproduct,
    // The twelve item parameters, in table order.
    Gompertz, EBW0, EBWm, EBWsl, FAT0, FATm, FATmax, Rwp, Z1, Z2, ActCoeff, CarcassYield,
    Count
};

constexpr int kErrorCount = static_cast<int>(NewItemError::Count);
static_assert(kErrorCount == 18);

constexpr std::size_t indexOf(NewItemError error) { return static_cast<std::size_t>(error); }

// The error of the item parameter in row `row` of the parameter table.
constexpr NewItemError parameterError(std::size_t row)
{
    return static_cast<NewItemError>(indexOf(NewItemError::Gompertz) + row);
}

// The name of each error, which keys the tables below, indexed by NewItemError.
extern const std::array<std::string_view, kErrorCount> errorNames;
inline std::string_view errorName(NewItemError error) { return errorNames[indexOf(error)]; }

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
