/*
 * Builds a zip of JSON data sets that describe each item as one slaughtering unit process: a
 * live-animal input counted in items, one output flow in kg per co-product, and allocation factors
 * for every method. olcaItem and calculateOlcaItem turn an item's records and shares into an
 * OlcaItem with a chosen reference product. olcaPackage rejects repeated items, lists the schema
 * marker and then each item's flows and process, and zips them in memory with libzip.
 * writeOlcaPackage saves the result. Every @id is a name-based UUID of the item's key texts, so an
 * item keeps its ids from one export to the next.
 */
#include "olca_export.h"

#include "allocation_keys.h"
#include "errors.h"
#include "file_io.h"
#include "number_format.h"
#include "species.h"
#include "utf8_text.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string_view>

// Numbers go into the JSON as QJsonValue doubles: Qt writes them in their
// shortest form that reads back to the same double, so every digit of a share
// survives the trip through the package.

namespace carvalis {

namespace {

// ---- openLCA's reference data ---------------------------------------------------

// A flow property or unit of the reference data that openLCA puts in a new
// database, named by its @id there.
struct ReferenceEntity {
    const char *id;
    const char *name;
};

// A flow property and the unit in which the package gives amounts of it (the
// reference unit of its unit group).
struct Quantity {
    ReferenceEntity property;
    ReferenceEntity unit;
};

// Co-product outputs are in kg and the live animal is counted in items. Both ids and names are
// written as they stand into every reference.
const Quantity kMassInKg{{"93a60a56-a3c8-11da-a746-0800200b9a66", "Mass"},
                         {"20aadc24-a391-41cf-b340-3e4529f44bde", "kg"}};
const Quantity kCountInItems{{"01846770-4cfe-4a25-8ad9-919d8d378345", "Number of items"},
                             {"6dabe201-aaac-4509-92f0-d00c26cb72ab", "Item(s)"}};

// ---- Stable @ids ------------------------------------------------------------------

// The namespace of every @id: the name-based UUID of the URL below under the URL
// namespace of RFC 4122.
const QUuid &idNamespace()
{
    // The static locals build each UUID once, on first use.
    static const QUuid urlNamespace(QStringLiteral("6ba7b811-9dad-11d1-80b4-00c04fd430c8"));
    static const QUuid carvalis = QUuid::createUuidV5(urlNamespace, QByteArray("https://carvalis.org/olca"));
    return carvalis;
}

// A name-based (version 5) UUID of a kind of data set and its texts. Each text is
// preceded by its length in bytes, so that no two lists of texts give one name
// whatever characters they hold.
QString nameBasedId(std::string_view kind, std::initializer_list<std::string_view> texts)
{
    // Two lists of texts such as ("a b", "c") and ("a", "b c") give "process 3:a b 1:c" and
    // "process 1:a 3:b c", so they get different ids.
    QByteArray name(kind.data(), static_cast<int>(kind.size()));
    for (std::string_view text : texts) {
        name += ' ';
        name += QByteArray::number(static_cast<qulonglong>(text.size()));
        name += ':';
        name.append(text.data(), static_cast<int>(text.size()));
    }
    return QUuid::createUuidV5(idNamespace(), name).toString(QUuid::WithoutBraces);
}

QString processId(const ItemKey &key)
{
    return nameBasedId("process", {key.species, key.breed, key.category, key.rearing});
}

QString liveAnimalId(const ItemKey &key)
{
    return nameBasedId("live-animal", {key.species, key.breed, key.category, key.rearing});
}

// `occurrence` tells apart co-products of one name within an item: 0 for the
// first of that name, 1 for the second...
QString coproductId(const ItemKey &key, std::string_view coproduct, std::size_t occurrence)
{
    // The occurrence is added as decimal text, so two co-products named "Liver" in one item get
    // the ids of occurrences 0 and 1.
    const std::string nth = std::to_string(occurrence);
    return nameBasedId("coproduct", {key.species, key.breed, key.category, key.rearing, coproduct, nth});
}

// ---- The data sets ------------------------------------------------------------------

QString text(std::string_view utf8) { return toQString(utf8); }

QJsonObject ref(const char *type, const QString &id, const QString &name)
{
    // This is the short reference object that every data set uses to point at another one.
    return QJsonObject{{"@type", type}, {"@id", id}, {"name", name}};
}

QJsonObject ref(const char *type, const ReferenceEntity &entity)
{
    return ref(type, QString::fromLatin1(entity.id), QString::fromLatin1(entity.name));
}

// A flow of the package: its @id and name, and the quantity of its amounts.
struct FlowOfItem {
    QString id;
    QString name;
    QString description;
    const Quantity *quantity;
};

// The process and flows of one item.
struct ItemDataSets {
    QString processId;
    QString processName;
    QString category;
    FlowOfItem liveAnimal;
    std::vector<FlowOfItem> coproducts;
};

QString joinedKey(const ItemKey &key, const QString &separator)
{
    return text(key.species) + separator + text(key.breed) + separator + text(key.category) + separator
           + text(key.rearing);
}

ItemDataSets dataSetsOf(const OlcaItem &item)
{
    ItemDataSets sets;
    sets.processId = processId(item.key);
    sets.processName = QStringLiteral("Slaughtering, ") + joinedKey(item.key, QStringLiteral(", "));
    // The key texts become a path of nested categories, so each item's process and flows sit in a
    // category of their own.
    sets.category = QStringLiteral("Carvalis/") + joinedKey(item.key, QStringLiteral("/"));
    sets.liveAnimal = {liveAnimalId(item.key), QStringLiteral("Live animal, ") + joinedKey(item.key, QStringLiteral(", ")),
                       QStringLiteral("One live animal, the input of the process \"%1\".").arg(sets.processName),
                       &kCountInItems};
    // The keys are views of the item's names, which outlive this loop. operator[] starts a new
    // name at 0.
    std::map<std::string_view, std::size_t> seen; // co-products of each name so far
    for (const OlcaCoproduct &coproduct : item.coproducts) {
        const std::size_t occurrence = seen[coproduct.name]++;
        sets.coproducts.push_back({coproductId(item.key, coproduct.name, occurrence), text(coproduct.name),
                                   QStringLiteral("A co-product of the process \"%1\", per animal.").arg(sets.processName),
                                   &kMassInKg});
    }
    return sets;
}

QJsonObject flowRef(const FlowOfItem &flow) { return ref("Flow", flow.id, flow.name); }

void addLastChange(QJsonObject &dataSet, const OlcaSettings &settings)
{
    // Without a timestamp, no lastChange is written, so the data sets do not depend on the clock.
    if (settings.timestamp)
        dataSet.insert("lastChange", QDateTime::fromSecsSinceEpoch(*settings.timestamp, Qt::UTC).toString(Qt::ISODate));
}

QJsonObject flowJson(const FlowOfItem &flow, const QString &category, const OlcaSettings &settings)
{
    // Each flow has one flow property, with factor 1.0, and it is the reference property.
    const QJsonObject factor{{"@type", "FlowPropertyFactor"},
                             {"isRefFlowProperty", true},
                             {"conversionFactor", 1.0},
                             {"flowProperty", ref("FlowProperty", flow.quantity->property)}};
    QJsonObject json{{"@type", "Flow"},           {"@id", flow.id},
                     {"name", flow.name},         {"description", flow.description},
                     {"category", category},      {"flowType", "PRODUCT_FLOW"},
                     {"flowProperties", QJsonArray{factor}}};
    addLastChange(json, settings);
    return json;
}

// The live animal is exchange 1, co-product i is exchange i + 2.
constexpr int kLiveAnimalExchange = 1;
// With three co-products, the internal ids are 2, 3 and 4, and lastInternalId is 4.
int coproductExchange(std::size_t i) { return kLiveAnimalExchange + 1 + static_cast<int>(i); }
int lastExchange(const OlcaItem &item) { return kLiveAnimalExchange + static_cast<int>(item.coproducts.size()); }

QJsonObject exchangeJson(int internalId, const FlowOfItem &flow, double amount, bool input, bool reference)
{
    return QJsonObject{{"@type", "Exchange"},
                       {"internalId", internalId},
                       {"flow", flowRef(flow)},
                       {"flowProperty", ref("FlowProperty", flow.quantity->property)},
                       {"unit", ref("Unit", flow.quantity->unit)},
                       {"amount", amount},
                       {"isInput", input},
                       {"isQuantitativeReference", reference},
                       {"isAvoidedProduct", false}};
}

QJsonArray exchangesJson(const OlcaItem &item, const ItemDataSets &sets)
{
    // The live animal enters with amount 1.0 and is never the quantitative reference.
    QJsonArray exchanges{exchangeJson(kLiveAnimalExchange, sets.liveAnimal, 1.0, true, false)};
    for (std::size_t i = 0; i < item.coproducts.size(); ++i) {
        QJsonObject exchange = exchangeJson(coproductExchange(i), sets.coproducts[i], item.coproducts[i].mass,
                                            false, i == item.reference);
        exchange.insert("description", QStringLiteral("Destination: ") + text(item.coproducts[i].destination));
        exchanges.append(exchange);
    }
    return exchanges;
}

// Pointer subtraction is valid only when `method` points into kMethods. The result indexes each
// co-product's shares.
std::size_t methodIndex(const AllocationMethod *method) { return static_cast<std::size_t>(method - kMethods.data()); }

QJsonArray allocationFactorsJson(const OlcaItem &item, const ItemDataSets &sets)
{
    QJsonArray factors;
    // One factor is made per allocation and per co-product, in that nesting, each taking the share
    // of the allocation's method.
    for (const OlcaAllocation &allocation : kOlcaAllocations) {
        const std::size_t method = methodIndex(allocation.method);
        for (std::size_t i = 0; i < item.coproducts.size(); ++i) {
            QJsonObject factor{{"@type", "AllocationFactor"},
                               {"allocationType", allocation.schemaName},
                               {"product", flowRef(sets.coproducts[i])},
                               {"value", item.coproducts[i].shares[method]}};
            // Causal factors name the live-animal input exchange, so they divide that input among
            // the products.
            if (allocation.onLiveAnimalInput)
                factor.insert("exchange", QJsonObject{{"@type", "ExchangeRef"}, {"internalId", kLiveAnimalExchange}});
            factors.append(factor);
        }
    }
    return factors;
}

QString methodsSentence()
{
    QStringList parts;
    for (const OlcaAllocation &allocation : kOlcaAllocations)
        parts << QStringLiteral("%1 = %2 shares").arg(allocation.schemaName, QString::fromLatin1(allocation.method->name).toLower());
    return parts.join(QStringLiteral(", "));
}

// Outputs of 0 kg (those spread or composted) that keep an economic factor: no
// product system asks for an amount of them, so that part of the burden reaches
// none of the products. Said where the user reads the process, or nothing.
QString weightlessEconomicSentence(const OlcaItem &item)
{
    const std::size_t economic = methodIndex(olcaAllocation(OlcaAllocationType::Economic).method);
    QStringList names;
    double share = 0.0;
    for (const OlcaCoproduct &coproduct : item.coproducts)
        if (coproduct.mass == 0.0 && coproduct.shares[economic] != 0.0) {
            names << QStringLiteral("\"%1\" (%2)").arg(text(coproduct.name), text(coproduct.destination));
            share += coproduct.shares[economic];
        }
    if (names.isEmpty())
        return {};
    // The sentence begins with a space because it is appended directly to the description.
    return QStringLiteral(" Outputs of 0 kg with an economic factor: %1, together %2 of the burden. With economic "
                          "allocation no product system can take that part, as none asks for an amount of a flow "
                          "of 0 kg: the other co-products carry the rest alone.")
        .arg(names.join(QStringLiteral(", ")), text(fourDecimals(share)));
}

QString processDescription(const OlcaItem &item, const OlcaSettings &settings)
{
    // The five arguments fill %1 to %5 in order. The fifth is empty when no 0 kg output keeps an
    // economic share.
    return QStringLiteral("Made by Carvalis %1 from the database file \"%2\" (SHA-256 %3). One animal slaughtered: "
                          "the live animal in, each co-product out in kg per animal (its part of the empty body "
                          "weight times the slaughter weight EBWsl). Allocation factors: %4; the causal factors "
                          "share the live-animal input.%5")
        .arg(text(settings.carvalisVersion), text(item.database.fileName), text(item.database.sha256),
             methodsSentence(), weightlessEconomicSentence(item));
}

QJsonObject processJson(const OlcaItem &item, const ItemDataSets &sets, const OlcaSettings &settings)
{
    QJsonObject json{{"@type", "Process"},
                     {"@id", sets.processId},
                     {"name", sets.processName},
                     {"description", processDescription(item, settings)},
                     {"category", sets.category},
                     {"processType", "UNIT_PROCESS"},
                     {"defaultAllocationMethod", olcaAllocation(settings.defaultAllocation).schemaName},
                     {"exchanges", exchangesJson(item, sets)},
                     {"lastInternalId", lastExchange(item)},
                     {"allocationFactors", allocationFactorsJson(item, sets)}};
    addLastChange(json, settings);
    return json;
}

// ---- The zip --------------------------------------------------------------------

struct Entry {
    std::string name;
    QByteArray bytes;
};

QByteArray jsonBytes(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Indented); }

Entry dataSetEntry(const char *folder, const QString &id, const QJsonObject &json)
{
    // Each data set is stored at "folder/id.json".
    return {std::string(folder) + "/" + id.toStdString() + ".json", jsonBytes(json)};
}

void addItemEntries(std::vector<Entry> &entries, const OlcaItem &item, const OlcaSettings &settings)
{
    const ItemDataSets sets = dataSetsOf(item);
    // The flows are added before the process that refers to them, and each item's entries stay
    // together in the order of the items.
    entries.push_back(dataSetEntry("flows", sets.liveAnimal.id, flowJson(sets.liveAnimal, sets.category, settings)));
    for (const FlowOfItem &flow : sets.coproducts)
        entries.push_back(dataSetEntry("flows", flow.id, flowJson(flow, sets.category, settings)));
    entries.push_back(dataSetEntry("processes", sets.processId, processJson(item, sets, settings)));
}

// The time of every entry in the zip's own form (MS-DOS date and time, which
// holds 1980 to 2107 in steps of two seconds), read as UTC.
struct DosTime {
    zip_uint16_t time = 0;
    // The date field is year offset << 9 | month << 5 | day, so 1980-01-01 is 0 | 32 | 1 = 33.
    zip_uint16_t date = (1 << 5) | 1; // 1980-01-01
};

DosTime dosTime(int year, int month, int day, const QTime &time)
{
    // The time 13:45:31 gives (13 << 11) | (45 << 5) | 15 = 28079. The odd second is lost in the
    // two-second steps.
    return {static_cast<zip_uint16_t>((time.hour() << 11) | (time.minute() << 5) | (time.second() / 2)),
            static_cast<zip_uint16_t>(((year - 1980) << 9) | (month << 5) | day)};
}

DosTime dosTime(const std::optional<std::int64_t> &timestamp)
{
    if (!timestamp)
        return {};
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(*timestamp, Qt::UTC);
    const QDate date = utc.date();
    // Times before the format's range fall back to its first moment, and times after it are
    // clamped to its last one.
    if (date.year() < 1980)
        return {};
    if (date.year() > 2107)
        return dosTime(2107, 12, 31, QTime(23, 59, 58));
    return dosTime(date.year(), date.month(), date.day(), utc.time());
}

Problem zipProblem(const std::string &what, zip_error_t *error)
{
    return Problem{"the package cannot be made: " + what + ": " + zip_error_strerror(error), 0, ProblemKind::File};
}

struct FreeSource {
    void operator()(zip_source_t *source) const { zip_source_free(source); }
};
struct DiscardArchive {
    // zip_discard frees the archive without writing anything. It is used on every return before
    // zip_close succeeds.
    void operator()(zip_t *archive) const { zip_discard(archive); }
};

// The archive's bytes, once zip_close has written them to `source`.
Expected<std::string> sourceBytes(zip_source_t *source)
{
    if (zip_source_open(source) != 0)
        return zipProblem("its bytes cannot be read", zip_source_error(source));
    std::string bytes;
    bool read = false;
    // The size is found by seeking to the end, and then everything is read back from the start in
    // one read.
    if (zip_source_seek(source, 0, SEEK_END) == 0) {
        const zip_int64_t size = zip_source_tell(source);
        if (size > 0 && zip_source_seek(source, 0, SEEK_SET) == 0) {
            bytes.resize(static_cast<std::size_t>(size));
            read = zip_source_read(source, bytes.data(), static_cast<zip_uint64_t>(size)) == size;
        }
    }
    // The source is closed before any error return, so it is not left open.
    zip_source_close(source);
    if (!read)
        return zipProblem("its bytes cannot be read", zip_source_error(source));
    return bytes;
}

Outcome addEntry(zip_t *archive, const Entry &entry, DosTime time)
{
    // With freep 0, libzip reads the entry's bytes in place at zip_close, so they must live until
    // then. The entries vector in zipped holds them.
    zip_source_t *data = zip_source_buffer(archive, entry.bytes.constData(), static_cast<zip_uint64_t>(entry.bytes.size()), 0);
    const zip_int64_t index = data ? zip_file_add(archive, entry.name.c_str(), data, 0) : -1;
    if (index < 0) {
        // zip_file_add does not take the source when it fails, so it is freed here.
        zip_source_free(data);
        return zipProblem(entry.name + " cannot be added", zip_get_error(archive));
    }
    if (zip_file_set_dostime(archive, static_cast<zip_uint64_t>(index), time.time, time.date, 0) != 0)
        return zipProblem(entry.name + " cannot be dated", zip_get_error(archive));
    return {};
}

// The entries, in their order, zipped in memory.
Expected<std::string> zipped(const std::vector<Entry> &entries, DosTime time)
{
    zip_error_t error;
    zip_error_init(&error);
    // The buffer source starts empty and grows as zip_close writes the archive into it.
    std::unique_ptr<zip_source_t, FreeSource> source(zip_source_buffer_create(nullptr, 0, 0, &error));
    std::unique_ptr<zip_t, DiscardArchive> archive(source ? zip_open_from_source(source.get(), ZIP_TRUNCATE, &error)
                                                          : nullptr);
    if (!archive) {
        // The problem text is built before zip_error_fini releases the error's message.
        const Problem problem = zipProblem("the archive cannot be opened", &error);
        zip_error_fini(&error);
        return problem;
    }
    zip_error_fini(&error);
    // The archive now owns one reference to the source; this keeps ours.
    zip_source_keep(source.get());
    for (const Entry &entry : entries)
        if (Outcome added = addEntry(archive.get(), entry, time); !added)
            return added.problem();
    // zip_close writes every entry into the source. If it fails, the archive stays open and its
    // deleter discards it.
    if (zip_close(archive.get()) != 0)
        return zipProblem("the archive cannot be written", zip_get_error(archive.get()));
    // After zip_close succeeds, the archive is already freed, so the pointer is let go rather than
    // discarded.
    archive.release();
    return sourceBytes(source.get());
}

Outcome checkDistinctItems(const std::vector<OlcaItem> &items)
{
    std::set<QString> ids;
    for (const OlcaItem &item : items)
        if (!ids.insert(processId(item.key)).second)
            return Problem{"the item " + quotedForMessage(itemLabel(item.key)) + " is given twice", 0, ProblemKind::Usage};
    return {};
}

} // namespace

Expected<OlcaItem> olcaItem(const ItemView &records, const Alloc_fact &alloc, const DatabaseIdentity &database)
{
    if (records.empty())
        return Problem{"the item has no co-products"};
    OlcaItem item;
    // The key comes from the first record. The records of one item are taken to share it.
    item.key = ItemKey{std::string(records.field(0, Species)), std::string(records.field(0, Breed)),
                       std::string(records.field(0, Category)), std::string(records.field(0, RearingMethod))};
    item.database = database;
    const std::vector<double> masses = coproductMasses(records);
    std::optional<std::size_t> reference;
    for (std::size_t i = 0; i < records.size(); ++i) {
        OlcaCoproduct coproduct{std::string(records.field(i, Coproduct)), std::string(records.field(i, Destination)),
                                masses[i], {}};
        for (std::size_t m = 0; m < kMethods.size(); ++m)
            coproduct.shares[m] = (alloc.*kMethods[m].shares)[i];
        // The main product: the heaviest sent to "Human food" (the carcass meat,
        // not the first offal in grouped order); of equal masses, the first.
        if (coproduct.destination == kHumanFood && coproduct.mass > 0.0
            && (!reference || coproduct.mass > item.coproducts[*reference].mass))
            reference = i;
        item.coproducts.push_back(std::move(coproduct));
    }
    // Zero masses cannot be the reference, so an item whose food outputs all weigh 0 kg fails
    // here.
    if (!reference)
        return Problem{"no co-product is sent to \"" + std::string(kHumanFood)
                       + "\" with a mass above 0: the process needs one as its quantitative reference"};
    item.reference = *reference;
    return item;
}

Expected<OlcaItem> calculateOlcaItem(const ItemView &records, const DatabaseIdentity &database)
{
    const Expected<Alloc_fact> alloc = calculateBySpecies(records);
    if (!alloc)
        return alloc.problem();
    return olcaItem(records, *alloc, database);
}

const OlcaAllocation &olcaAllocation(OlcaAllocationType type)
{
    switch (type) {
    case OlcaAllocationType::Physical:
        // The positions in kOlcaAllocations follow this mapping, which olcaAllocationOf and the
        // factor order also rely on.
        return kOlcaAllocations[0];
    case OlcaAllocationType::Economic:
        return kOlcaAllocations[1];
    case OlcaAllocationType::Causal:
        return kOlcaAllocations[2];
    }
    return kOlcaAllocations[2]; // not reached: every type is a case above
}

const OlcaAllocation &olcaAllocationOf(std::size_t method)
{
    // The allocation is found by comparing its method pointer with the address of
    // kMethods[method].
    for (const OlcaAllocation &allocation : kOlcaAllocations)
        if (allocation.method == &kMethods[method])
            return allocation;
    return kOlcaAllocations[2]; // not reached: every method has its allocation
}

Expected<OlcaSettings> olcaSettingsFromEnvironment(std::string carvalisVersion)
{
    // A problem in reading the epoch is passed on. A missing epoch leaves the timestamp empty.
    const Expected<std::optional<std::int64_t>> epoch = sourceDateEpoch();
    if (!epoch)
        return epoch.problem();
    OlcaSettings settings(std::move(carvalisVersion));
    settings.timestamp = *epoch;
    return settings;
}

Expected<std::string> olcaPackage(const std::vector<OlcaItem> &items, const OlcaSettings &settings)
{
    if (Outcome distinct = checkDistinctItems(items); !distinct)
        return distinct.problem();
    // The schema marker is always the first entry of the zip.
    std::vector<Entry> entries{{"olca-schema.json", jsonBytes(QJsonObject{{"version", 2}})}};
    for (const OlcaItem &item : items)
        addItemEntries(entries, item, settings);
    // One time dates every entry, so a fixed timestamp gives the same dates in every export.
    return zipped(entries, dosTime(settings.timestamp));
}

Outcome writeOlcaPackage(const QString &path, const std::vector<OlcaItem> &items, const OlcaSettings &settings)
{
    // The whole package is built in memory first, so a failure while building writes nothing to
    // the file.
    const Expected<std::string> package = olcaPackage(items, settings);
    if (!package)
        return package.problem();
    return writeWholeFile(path, *package);
}

} // namespace carvalis
