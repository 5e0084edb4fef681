#pragma once
// What the results display shows for one item, and what the export writes: the
// item's records, its six allocation lists, the per co-product rows `facteurs`
// and the per destination sums `alloc_fact_tri`.

#include "allocation.h"
#include "coproduct_record.h"
#include "item_lists.h"
#include "item_view.h"
#include "outcome.h"
#include "record_io.h"
#include "species.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace carvalis {

// One row of `facteurs`: co-product, destination, then the three shares and the
// three factors per kg as four-decimal texts.
using FacteursRow = std::array<std::string, 8>;

// Eight rows (destinations in display order) of biophysical, mass and economic sums.
using AllocFactTri = std::array<std::array<double, kMethods.size()>, 8>;

// Display labels of the eight destinations, in summary order ("Pet Food" first).
extern const std::array<const char *, 8> alloc_fact_tri_destinations;
// The colours of the eight destinations, in summary order: every chart, on
// screen and in print, shows a destination in its colour.
extern const std::array<const char *, 8> destinationColours;
// The colours of the robustness charts, on screen and in print alike: the
// tornado's bar of a parameter lowered, then raised (its legend lists them in
// this order), and the box plot's box and its outline, whiskers and median.
struct RobustnessColours {
    const char *lowered;
    const char *raised;
    const char *boxFill;
    const char *boxLine;
};
extern const RobustnessColours robustnessColours;
// The display label of a destination of the vocabulary ("Pet food" is shown
// "Pet Food"); a text outside the vocabulary marked as in no destination ("Pet
// Food (in no destination)"), so that it never passes for a destination's
// label. The window shows and exports the labels; the command line writes the
// vocabulary.
std::string destinationLabel(std::string_view destination);

struct ItemResults {
    std::vector<CoproductRecord> data_individu;
    Alloc_fact alloc;
    std::vector<FacteursRow> facteurs;
    AllocFactTri alloc_fact_tri{};
};

// Row i of `facteurs`, and all of them.
FacteursRow facteursRow(const ItemView &records, const Alloc_fact &alloc, std::size_t i);
std::vector<FacteursRow> buildFacteurs(const ItemView &records, const Alloc_fact &alloc);

// Sums of the four-decimal share texts per destination; a destination outside
// the vocabulary counts nowhere. Row by row, for results too many to hold as texts.
AllocFactTri sumByDestination(const std::vector<FacteursRow> &facteurs);
void addToDestinationSums(AllocFactTri &sums, const FacteursRow &row);

// The whole results of one item, or why they cannot be computed.
Expected<ItemResults> computeItemResults(std::vector<CoproductRecord> records);

// The results of many items as a table in the database format, one row per
// co-product: the item's four texts, co-product, destination, then the three
// shares and the three factors per kg at full precision.
void addResultTableHeader(TableSink &out);
void addResultTableRows(TableSink &out, const ItemKey &key, const ItemView &records, const Alloc_fact &alloc);

// The rows of one item of the database, or why it cannot be computed; safe to
// call for several items at once.
Expected<std::string> computeResultTableRows(const GroupedDatabase &db, const ItemKey &key);

} // namespace carvalis
