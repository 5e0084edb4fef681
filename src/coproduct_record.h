#pragma once
// One database record: one co-product of one item, 26 texts. Numeric fields stay
// texts and are read as numbers only where a calculation needs them.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace carvalis {

constexpr int kFieldCount = 26;

// Rows of the window's co-product tables (the records, the factors per co-product
// and the new item's entries): none shows fewer, and a new item holds at most this
// many co-products.
constexpr int kCoproductRows = 70;

using CoproductRecord = std::array<std::string, kFieldCount>;

enum Field : int {
    Species = 0,
    Breed = 1,
    Category = 2,
    RearingMethod = 3,
    Coproduct = 4,
    Destination = 5,
    TissueGroup = 6,
    BW = 7,
    Water = 8,
    DryMatter = 9,
    Lipids = 10,
    Proteins = 11,
    GompertzCoeff = 12,
    EBW0 = 13,
    EBWm = 14,
    EBWsl = 15,
    FAT0 = 16,
    FATm = 17,
    FATsl = 18,
    Rwp = 19,
    Z1prot = 20,
    Z2lip = 21,
    ActCoeff = 22,
    EnergyForMaint = 23,
    Value = 24,
    CarcassYield = 25,
};

// The header row that the record writer puts first (`titres`); also the column
// headers of the records table and the Lexicon's abbreviations.
extern const std::array<const char *, kFieldCount> titres;

// Destination vocabulary, in the order of the editor's list after the placeholder.
extern const std::array<const char *, 8> destinations;
// Tissue-group vocabulary, in the order of the editor's list after the placeholder;
// index i is row i of the energy-for-maintenance table.
extern const std::array<const char *, 5> tissueGroups;

constexpr std::string_view kPlaceholder = "To be specified";
constexpr std::string_view kSpreading = "Spreading/Compost";
constexpr std::string_view kDisposal = "C1-C2 for disposal";
constexpr std::string_view kHumanFood = "Human food";
constexpr std::string_view kCarcassGroup = "Carcass";

// Index of `group` in tissueGroups, or -1 for a text outside the vocabulary.
int tissueGroupRow(std::string_view group);

// Index of `destination` in destinations, or nothing for a text outside the vocabulary.
std::optional<std::size_t> destinationIndex(std::string_view destination);

// The field whose title (in titres) is `title`, or nothing.
std::optional<Field> fieldTitled(std::string_view title);

// The item key is fields 0 to 3, the group key fields 0 to 2.
struct ItemKey {
    std::string species, breed, category, rearing;
    bool operator==(const ItemKey &) const = default;
};

} // namespace carvalis
