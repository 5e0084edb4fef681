/*
 * Sorts co-products into the places of a table by destination and reports the records whose
 * destination text is outside the vocabulary. A place comes from destinationIndex: the vocabulary
 * index, or kNoDestinationPlace for any other text, an empty one included.
 * visitRecordsInNoDestination scans the grouped database by position. recordsInNoDestination
 * drives that scan to keep the first records and count them all, and the message builders turn
 * that result into the window's summary and list.
 */
#include "destination_check.h"

#include "errors.h"
#include "item_results.h"
#include "number_format.h"

#include <tuple>
#include <type_traits>

namespace carvalis {

// Ties the ninth place to the vocabulary's size, so that the place never coincides with a real
// destination's index; if the vocabulary changed size, the build would stop here.
static_assert(kNoDestinationPlace == std::tuple_size_v<std::remove_cvref_t<decltype(destinations)>>);

bool inNoDestination(std::string_view destination) { return !destinationIndex(destination); }

std::size_t destinationPlace(std::string_view destination)
{
    return destinationIndex(destination).value_or(kNoDestinationPlace);
}

// Returns at the first co-product outside the vocabulary, so only one is needed for nine places;
// an item with no records gets the eight.
std::size_t destinationPlaceCount(const ItemView &records)
{
    for (std::size_t i = 0; i < records.size(); ++i)
        if (inNoDestination(records.field(i, Destination)))
            return kDestinationPlaces;
    return kNoDestinationPlace;
}

std::string_view destinationPlaceLabel(std::size_t place)
{
    // Any place from 8 upward takes the no-destination label, so the same label stands for 9, 10
    // and every index past the vocabulary.
    return place < kNoDestinationPlace ? alloc_fact_tri_destinations[place] : kInNoDestination;
}

std::string_view destinationPlaceName(std::size_t place)
{
    return place < kNoDestinationPlace ? destinations[place] : kInNoDestination;
}

void visitRecordsInNoDestination(const GroupedDatabase &db,
                                 const std::function<bool(const RecordInNoDestination &)> &visit)
{
    for (std::size_t pos = 0; pos < db.recordCount(); ++pos) {
        const std::string_view destination = db.field(pos, Destination);
        if (!inNoDestination(destination))
            continue;
        const RecordInNoDestination record{db.line(pos), db.itemKey(pos), std::string(db.field(pos, Coproduct)),
                                           std::string(destination)};
        // The record is built before the test and handed over by reference, so a visitor that
        // wants to keep it must copy it.
        if (!visit(record))
            return;
    }
}

RecordsInNoDestination recordsInNoDestination(const GroupedDatabase &db, std::size_t kept)
{
    RecordsInNoDestination found;
    // The visitor always returns true, so the scan runs to the end and every record is counted;
    // `kept` bounds only the stored list, and a `kept` of 0 gives a count with no records.
    visitRecordsInNoDestination(db, [&found, kept](const RecordInNoDestination &record) {
        if (found.first.size() < kept)
            found.first.push_back(record);
        ++found.count;
        return true;
    });
    return found;
}

std::string noDestinationWarning(const RecordInNoDestination &record)
{
    const ItemKey &k = record.item;
    return "co-product " + quotedForMessage(record.coproduct) + " of " + shortenedForMessage(k.species) + " / " +
           shortenedForMessage(k.breed) + " / " + shortenedForMessage(k.category) + " / " +
           shortenedForMessage(k.rearing) + " has the destination " + quotedForMessage(record.destination) +
           ", none of the eight: it is calculated, but its shares count in no destination";
}

std::string noDestinationSummary(const RecordsInNoDestination &found)
{
    const std::string records = found.count == 1 ? "1 record has" : withThousands(found.count) + " records have";
    return records + " a destination that is none of the eight. The database is open and these co-products are "
                     "calculated, but their shares count in no destination: the Allocation Factors tab leaves them "
                     "out of its sums, and the Analysis tab shows them as \"" + std::string(kInNoDestination) + "\".";
}

std::string noDestinationList(const RecordsInNoDestination &found)
{
    std::string list;
    for (const RecordInNoDestination &record : found.first)
        list += "line " + std::to_string(record.line) + ": " + noDestinationWarning(record) + "\n";
    // Example: 12 found with 5 kept gives five lines, then "and 7 more.".
    if (found.count > found.first.size())
        list += "and " + withThousands(found.count - found.first.size()) + " more.\n";
    // Drops the trailing newline so that the box ends on text; an empty list stays empty.
    if (!list.empty())
        list.pop_back();
    return list;
}

} // namespace carvalis
