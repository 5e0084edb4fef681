#pragma once
// Co-products whose destination is none of the eight of the vocabulary (a typo,
// or "Pet Food" where the vocabulary says "Pet food"). They take part in the
// calculation, but their shares are added to no destination: the Allocation
// Factors tab leaves them out of its sums, as it always has, while every other
// table by destination gives them a place of their own after the eight, "In no
// destination", so that each key adds up to 1. Opening a database names each
// such record, with its line, as a warning.

#include "Division_Database.h"
#include "coproduct_record.h"
#include "item_view.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace carvalis {

// The places of a table by destination: the eight destinations in vocabulary
// order, then the shares in no destination.
inline constexpr std::size_t kNoDestinationPlace = 8;
inline constexpr std::size_t kDestinationPlaces = kNoDestinationPlace + 1;
inline constexpr std::string_view kInNoDestination = "In no destination";
// The colour of that place in a chart, apart from every destination's.
inline constexpr const char *kNoDestinationColour = "#9E9E9E";

bool inNoDestination(std::string_view destination);

// A destination's place: its index in the vocabulary, or kNoDestinationPlace.
std::size_t destinationPlace(std::string_view destination);

// The places an item's tables by destination show: the eight, and the ninth
// only when one of its co-products is in no destination, so that the tables of
// every other item stay as they were.
std::size_t destinationPlaceCount(const ItemView &records);

// A place as the window and the report label it ("Pet Food"), and as the
// command line writes it, in the database's spelling ("Pet food").
std::string_view destinationPlaceLabel(std::size_t place);
std::string_view destinationPlaceName(std::size_t place);

// One record in no destination, as opening the database knows it.
struct RecordInNoDestination {
    std::uint32_t line = 0; // 1-based line of the file
    ItemKey item;
    std::string coproduct;
    std::string destination;
};

// Hands each record in no destination to `visit`, in grouped order, holding
// none of them; stops when `visit` returns false.
void visitRecordsInNoDestination(const GroupedDatabase &db,
                                 const std::function<bool(const RecordInNoDestination &)> &visit);

// The first `kept` of them, and how many there are in all.
struct RecordsInNoDestination {
    std::vector<RecordInNoDestination> first;
    std::size_t count = 0;
};
RecordsInNoDestination recordsInNoDestination(const GroupedDatabase &db, std::size_t kept);

// What the warning says of one record, without its line: the co-product, its
// item and its destination, quoted for a message.
std::string noDestinationWarning(const RecordInNoDestination &record);

// The window's box of them: what it means, with their count, then the records
// kept, one line each ("line 12: co-product ..."), and how many more there are.
std::string noDestinationSummary(const RecordsInNoDestination &found);
std::string noDestinationList(const RecordsInNoDestination &found);

} // namespace carvalis
