#pragma once
// Items as a package that openLCA imports (File > Import > JSON-LD): the
// olca-schema 2 layout, a zip holding `olca-schema.json` and one
// `<folder>/<@id>.json` per flow and process. Each item is one unit process of
// slaughtering one animal: the live animal in, every co-product out in kg per
// animal, and the three allocations of the calculation as openLCA's physical
// (mass), economic and causal (biophysical) allocation factors.
//
// The units and flow properties are not in the package: exchanges and flows name
// openLCA's reference data (Mass / kg, Number of items / Item(s)) by their @ids,
// which every database made with reference data holds. The @ids of processes and
// flows are name-based UUIDs of the item's texts, so that exporting an item again
// gives the same @ids and an import updates what an earlier one made.

#include "allocation.h"
#include "coproduct_record.h"
#include "item_view.h"
#include "outcome.h"
#include "study_provenance.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QString;

namespace carvalis {

// One co-product as the package writes it.
struct OlcaCoproduct {
    std::string name;
    std::string destination;
    // kg per animal: what its factors per kg divide by (coproductMasses); 0 for
    // "Spreading/Compost".
    double mass = 0.0;
    // Its shares by the methods of kMethods, in their order.
    std::array<double, kMethods.size()> shares{};
};

// One calculated item, ready to be written.
struct OlcaItem {
    ItemKey key;
    std::vector<OlcaCoproduct> coproducts; // in record order
    // The co-product that is the process's quantitative reference: of those sent
    // to "Human food" with a mass above 0, the one of largest mass (the first of
    // equal ones).
    std::size_t reference = 0;
    DatabaseIdentity database;
};

// The item whose records are `records` and whose calculation gave `alloc`. Fails
// for an item without a co-product that can be its quantitative reference.
Expected<OlcaItem> olcaItem(const ItemView &records, const Alloc_fact &alloc, const DatabaseIdentity &database);
// The same, running the item's calculation (calculateBySpecies) first.
Expected<OlcaItem> calculateOlcaItem(const ItemView &records, const DatabaseIdentity &database);

// openLCA's allocation types, each filled with the shares of one method.
enum class OlcaAllocationType { Physical, Economic, Causal };

struct OlcaAllocation {
    OlcaAllocationType type;
    const char *schemaName;         // the AllocationType value of olca-schema
    const AllocationMethod *method; // whose shares the factors are
    // Causal factors belong to a product and an exchange that it takes a part
    // of: here the live-animal input, the process's only one that is not a product.
    bool onLiveAnimalInput;
};

// In the order in which a process lists its factors.
inline constexpr std::array<OlcaAllocation, 3> kOlcaAllocations = {{
    {OlcaAllocationType::Physical, "PHYSICAL_ALLOCATION", &kMethods[1], false},
    {OlcaAllocationType::Economic, "ECONOMIC_ALLOCATION", &kMethods[2], false},
    {OlcaAllocationType::Causal, "CAUSAL_ALLOCATION", &kMethods[0], true},
}};

const OlcaAllocation &olcaAllocation(OlcaAllocationType type);
// The allocation whose factors are the shares of method `method` (an index of
// kMethods): what `olca --method` and the window's choice make openLCA's default.
const OlcaAllocation &olcaAllocationOf(std::size_t method);

struct OlcaSettings {
    // The version of Carvalis that the processes say made them.
    explicit OlcaSettings(std::string version) : carvalisVersion(std::move(version)) {}

    std::string carvalisVersion;
    // The method that openLCA applies where a calculation asks for the default one.
    OlcaAllocationType defaultAllocation = OlcaAllocationType::Causal;
    // Seconds since 1970 (UTC): the entries' modification time and every data
    // set's lastChange. Without it nothing in the package tells when it was made
    // (the entries carry 1980-01-01 00:00, the earliest time a zip can hold).
    std::optional<std::int64_t> timestamp;
};

// Settings whose timestamp is SOURCE_DATE_EPOCH where that is set and not empty;
// fails (a usage problem) when it is not a whole number of seconds.
Expected<OlcaSettings> olcaSettingsFromEnvironment(std::string carvalisVersion);

// The package's bytes: the same for the same items and settings. Fails for an
// item given twice (its @ids would clash).
Expected<std::string> olcaPackage(const std::vector<OlcaItem> &items, const OlcaSettings &settings);

// The package written to `path` whole or not at all (writeWholeFile).
Outcome writeOlcaPackage(const QString &path, const std::vector<OlcaItem> &items, const OlcaSettings &settings);

} // namespace carvalis
