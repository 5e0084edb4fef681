// The six allocation keys of an item: the physical keys on small items worked by
// hand, the calculation's three keys taken over bit for bit, destination sums,
// and burdens that are exactly share × burden.

#include "allocation_keys.h"
#include "database_file.h"
#include "item_lists.h"
#include "item_results.h"
#include "sensitivity.h"
#include "test_support.h"

#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <bit>
#include <map>
#include <cstdint>
#include <string>
#include <vector>

using namespace carvalis;

// The co-products of each destination, by their places in the records.
using CoproductsByDestination = std::array<std::vector<std::size_t>, 8>;

Q_DECLARE_METATYPE(std::vector<carvalis::CoproductRecord>)
Q_DECLARE_METATYPE(CoproductsByDestination)

namespace {

// One co-product of the reference animal (Z1prot 55.352, Z2lip 49.167, EBWsl 742).
CoproductRecord record(const char *destination, const char *bw, const char *dm, const char *lipids,
                       const char *proteins)
{
    testsupport::FixtureRecord f;
    f.coproduct = std::string("to ") + destination;
    f.destination = destination;
    f.bw = bw;
    f.dm = dm;
    f.lipids = lipids;
    f.proteins = proteins;
    return testsupport::recordOf(f);
}

// Four co-products, one of each kind of destination: an ordinary one twice,
// spreading and disposal, which the physical keys leave out.
std::vector<CoproductRecord> fourCoproducts()
{
    return {record("Human food", "50", "30", "20", "20"), record("Pet food", "20", "40", "30", "10"),
            record("Spreading/Compost", "10", "50", "0", "2"), record("C1-C2 for disposal", "20", "20", "10", "15")};
}

// Every destination once, two co-products to human food and two spread, each
// with a value: the spread ones take an economic share.
std::vector<CoproductRecord> everyDestination()
{
    return {record("Human food", "30", "30", "20", "20"),        record("Pet food", "10", "40", "30", "10"),
            record("PAP C3", "8", "35", "10", "15"),             record("Gelatin C3", "6", "60", "5", "25"),
            record("C1-C2 for disposal", "10", "20", "10", "15"), record("Skin tannery C3", "7", "40", "2", "30"),
            record("Fat and greaves C3", "5", "80", "70", "5"),  record("Spreading/Compost", "9", "15", "1", "2"),
            record("Human food", "10", "25", "15", "20"),        record("Spreading/Compost", "5", "12", "1", "1")};
}

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

bool sameBits(const std::vector<double> &a, const std::vector<double> &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (bits(a[i]) != bits(b[i]))
            return false;
    return true;
}

double number(const TableCell &cell) { return std::get<double>(cell); }

std::vector<std::vector<CoproductRecord>> demoItems()
{
    Expected<OpenedDatabase> db = openDatabase(testsupport::sourcePath("examples/demo-database.csv"));
    std::vector<std::vector<CoproductRecord>> items;
    if (!db)
        return items;
    for (const ItemSummary &item : listItems(db->liste_finale))
        items.push_back(itemRecords(db->liste_finale, item.key));
    return items;
}

} // namespace

class TestAllocationKeys : public QObject {
    Q_OBJECT
private slots:
    void physicalKeysByHand_data();
    void physicalKeysByHand();
    void perKgDividesAsTheCalculation();
    void destinationSumsInRecordOrder();
    void everyDestinationSumOfEveryKey_data();
    void everyDestinationSumOfEveryKey();
    void calculationKeysAreTakenBitForBit();
    void zeroSumsAndBadFields_data();
    void zeroSumsAndBadFields();
    void burdenColumnsAreShareTimesBurden();
    void sharedNamesAreToldApartByTheirLines();
    void quantitiesAreShownWithSignificantDigits();
};

void TestAllocationKeys::physicalKeysByHand_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<std::vector<double>>("weights"); // of the four co-products, by hand
    // BW × DM; spreading and disposal weigh 0 whatever their dry matter.
    QTest::newRow("dry matter") << int(DryMatterKey) << std::vector<double>{1500, 800, 0, 0};
    QTest::newRow("protein") << int(ProteinKey) << std::vector<double>{1000, 200, 0, 0};
    // BW × (Proteins × 55.352 + Lipids × 49.167): 50 × (1107.04 + 983.34), 20 × (553.52 + 1475.01).
    QTest::newRow("energy content") << int(EnergyContentKey)
                                    << std::vector<double>{50 * ((20 * 55.352) + (20 * 49.167)),
                                                           20 * ((10 * 55.352) + (30 * 49.167)), 0, 0};
}

void TestAllocationKeys::physicalKeysByHand()
{
    QFETCH(int, key);
    QFETCH(std::vector<double>, weights);
    const Expected<ItemKeyFactors> keys = computeAllocationKeys(fourCoproducts());
    QVERIFY2(keys.ok(), keys.ok() ? "" : keys.problem().message.c_str());
    const KeyFactors &factors = keys->keys[std::size_t(key)];
    const double total = weights[0] + weights[1];
    QVERIFY(sameBits(factors.shares, {weights[0] / total, weights[1] / total, 0.0, 0.0}));
    // Parts of the empty body weight: 0.5, 0.2, 0 (spread), 0.2 out of 0.9.
    const double P_ab = 742;
    QVERIFY(sameBits(factors.perKg, {factors.shares[0] / ((0.5 / 0.9) * P_ab),
                                     factors.shares[1] / ((0.2 / 0.9) * P_ab), 0.0, 0.0}));
    if (key == DryMatterKey) {
        QCOMPARE(factors.shares[0], 15.0 / 23.0); // 0.652174 of the item, 412.2 kg of empty body
        QVERIFY(qAbs(factors.perKg[0] - 0.00158209) < 1e-8);
    }
    // Destinations in vocabulary order: "Pet food" is 0, "Human food" 5.
    const DestinationSums &sums = keys->byDestination[std::size_t(key)];
    QCOMPARE(sums[0], factors.shares[1]);
    QCOMPARE(sums[5], factors.shares[0]);
    for (std::size_t d : {1, 2, 3, 4, 6, 7})
        QCOMPARE(sums[d], 0.0);
}

void TestAllocationKeys::perKgDividesAsTheCalculation()
{
    // The calculation's factors per kg come from its shares by the one divisor
    // that the physical keys use too.
    std::vector<std::vector<CoproductRecord>> items = demoItems();
    items.push_back(fourCoproducts());
    for (const std::vector<CoproductRecord> &records : items) {
        const Expected<Alloc_fact> alloc = calculateBySpecies(records);
        QVERIFY(alloc.ok());
        QVERIFY(sameBits(perKgFactors(records, alloc->Mass_alloc_fact), alloc->Mass_alloc_fact_kg));
        QVERIFY(sameBits(perKgFactors(records, alloc->Biophys_alloc_fact), alloc->Biophys_alloc_fact_kg));
        QVERIFY(sameBits(perKgFactors(records, alloc->Eco_alloc_fact), alloc->Eco_alloc_fact_kg));
    }
}

void TestAllocationKeys::destinationSumsInRecordOrder()
{
    std::vector<CoproductRecord> records = fourCoproducts();
    records[1][Destination] = "Human food";
    records[2][Destination] = "To be specified"; // outside the vocabulary: counted nowhere
    records[3][Destination] = "Pet Food";        // the display label is no record destination
    const DestinationSums sums = sumSharesByDestination(records, {0.1, 0.2, 0.25, 0.45});
    QCOMPARE(bits(sums[5]), bits(0.30000000000000004)); // full doubles, not four-decimal texts
    for (std::size_t d : {0, 1, 2, 3, 4, 6, 7})
        QCOMPARE(sums[d], 0.0);
}

void TestAllocationKeys::everyDestinationSumOfEveryKey_data()
{
    QTest::addColumn<std::vector<CoproductRecord>>("records");
    // The co-products of each destination, in vocabulary order ("Pet food" first,
    // "Human food" sixth, "Spreading/Compost" last), as the records list them.
    QTest::addColumn<CoproductsByDestination>("coproducts");
    QTest::newRow("four destinations") << fourCoproducts() << CoproductsByDestination{{{1}, {}, {}, {3}, {}, {0}, {}, {2}}};
    QTest::newRow("every destination, two of them twice")
        << everyDestination() << CoproductsByDestination{{{1}, {2}, {3}, {4}, {5}, {0, 8}, {6}, {7, 9}}};
}

// Each key's share of a destination is the sum of its co-products' shares, in
// record order; the last destination too, which only the economic key fills here.
void TestAllocationKeys::everyDestinationSumOfEveryKey()
{
    QFETCH(std::vector<CoproductRecord>, records);
    QFETCH(CoproductsByDestination, coproducts);
    const Expected<ItemKeyFactors> keys = computeAllocationKeys(records);
    QVERIFY2(keys.ok(), keys.ok() ? "" : keys.problem().message.c_str());
    for (std::size_t k = 0; k < kKeyCount; ++k)
        for (std::size_t d = 0; d < coproducts.size(); ++d) {
            double sum = 0.0;
            for (std::size_t i : coproducts[d])
                sum += keys->keys[k].shares[i];
            QVERIFY2(bits(keys->byDestination[k][d]) == bits(sum),
                     qPrintable(QString("%1 share of destination %2: %3, not %4")
                                    .arg(allocationKeyNames[k])
                                    .arg(d)
                                    .arg(keys->byDestination[k][d], 0, 'g', 17)
                                    .arg(sum, 0, 'g', 17)));
        }
    QVERIFY(keys->byDestination[EconomicKey][7] > 0.0);
}

void TestAllocationKeys::calculationKeysAreTakenBitForBit()
{
    const std::vector<std::vector<CoproductRecord>> items = demoItems();
    QCOMPARE(items.size(), std::size_t(11));
    for (const std::vector<CoproductRecord> &records : items) {
        const Expected<Alloc_fact> alloc = calculateBySpecies(records);
        const Expected<ItemKeyFactors> keys = computeAllocationKeys(records);
        QVERIFY(alloc.ok() && keys.ok());
        QVERIFY(sameBits(keys->keys[BiophysicalKey].shares, alloc->Biophys_alloc_fact));
        QVERIFY(sameBits(keys->keys[MassKey].shares, alloc->Mass_alloc_fact));
        QVERIFY(sameBits(keys->keys[EconomicKey].shares, alloc->Eco_alloc_fact));
        QVERIFY(sameBits(keys->keys[BiophysicalKey].perKg, alloc->Biophys_alloc_fact_kg));
        QVERIFY(sameBits(keys->keys[MassKey].perKg, alloc->Mass_alloc_fact_kg));
        QVERIFY(sameBits(keys->keys[EconomicKey].perKg, alloc->Eco_alloc_fact_kg));
        for (std::size_t k = 0; k < kKeyCount; ++k) {
            double total = 0;
            for (double share : keys->keys[k].shares)
                total += share;
            QVERIFY2(qAbs(total - 1.0) < 1e-12, allocationKeyNames[k]);
            const DestinationSums sums = sumSharesByDestination(records, keys->keys[k].shares);
            for (std::size_t d = 0; d < sums.size(); ++d)
                QCOMPARE(bits(keys->byDestination[k][d]), bits(sums[d]));
        }
    }
}

void TestAllocationKeys::zeroSumsAndBadFields_data()
{
    QTest::addColumn<std::vector<CoproductRecord>>("records");
    QTest::addColumn<QString>("message");
    std::vector<CoproductRecord> noDryMatter = {record("Human food", "50", "0", "20", "20"),
                                                record("Spreading/Compost", "50", "50", "20", "20")};
    QTest::newRow("dry matter only where spread")
        << noDryMatter << "the dry-matter weights of the co-products not sent to disposal or spreading add up to 0";
    std::vector<CoproductRecord> noProtein = {record("Human food", "50", "30", "20", "0"),
                                              record("C1-C2 for disposal", "50", "30", "20", "15")};
    QTest::newRow("protein only where disposed of")
        << noProtein << "the protein weights of the co-products not sent to disposal or spreading add up to 0";
    // With Z1prot 0, a co-product without lipid holds no energy content.
    std::vector<CoproductRecord> noEnergy = {record("Human food", "50", "30", "0", "20"),
                                             record("C1-C2 for disposal", "50", "30", "10", "15")};
    for (CoproductRecord &r : noEnergy)
        r[Z1prot] = "0";
    QTest::newRow("energy content only where disposed of")
        << noEnergy << "the energy-content weights of the co-products not sent to disposal or spreading add up to 0";
    std::vector<CoproductRecord> nanDryMatter = fourCoproducts();
    nanDryMatter[1][DryMatter] = "nan"; // a number to the calculation, which does not use it
    QTest::newRow("dry matter not finite")
        << nanDryMatter << "field \"DM  (%)\" of co-product \"to Pet food\" is not a finite number: \"nan\"";
    std::vector<CoproductRecord> unknownSpecies = fourCoproducts();
    unknownSpecies[0][Species] = "Caprine";
    QTest::newRow("no calculation for the species")
        << unknownSpecies
        << "no calculation exists for the species \"Caprine\"; only Bovine, Ovine and Calf can be calculated";
}

void TestAllocationKeys::zeroSumsAndBadFields()
{
    QFETCH(std::vector<CoproductRecord>, records);
    QFETCH(QString, message);
    if (!message.startsWith("no calculation"))
        QVERIFY2(calculateBySpecies(records).ok(), "the calculation itself must succeed");
    const Expected<ItemKeyFactors> keys = computeAllocationKeys(records);
    QVERIFY(!keys.ok());
    QCOMPARE(QString::fromStdString(keys.problem().message), message);
}

void TestAllocationKeys::burdenColumnsAreShareTimesBurden()
{
    for (const double perAnimal : {5200.0, 0.1, -3.7}) {
        const Burden burden{perAnimal, "kg CO2e"};
        for (const std::vector<CoproductRecord> &records : demoItems()) {
            const Expected<ItemKeyFactors> keys = computeAllocationKeys(records);
            QVERIFY(keys.ok());
            const ResultTable footprint = footprintByCoproductTable(records, *keys, burden);
            QCOMPARE(footprint.header[2], std::string("Biophysical burden (kg CO2e)"));
            QCOMPARE(footprint.header[13], std::string("Energy content burden per kg (kg CO2e/kg)"));
            QCOMPARE(footprint.rows.size(), records.size());
            for (std::size_t i = 0; i < records.size(); ++i) {
                for (std::size_t k = 0; k < kKeyCount; ++k) {
                    QCOMPARE(bits(number(footprint.rows[i][2 + k])), bits(keys->keys[k].shares[i] * perAnimal));
                    QCOMPARE(bits(number(footprint.rows[i][8 + k])), bits(keys->keys[k].perKg[i] * perAnimal));
                }
            }
            const ResultTable byDestination = keysByDestinationTable(*keys, burden);
            QCOMPARE(byDestination.header.size(), std::size_t(13));
            for (std::size_t d = 0; d < 8; ++d)
                for (std::size_t k = 0; k < kKeyCount; ++k) {
                    QCOMPARE(bits(number(byDestination.rows[d][1 + k])), bits(keys->byDestination[k][d]));
                    QCOMPARE(bits(number(byDestination.rows[d][7 + k])),
                             bits(keys->byDestination[k][d] * perAnimal));
                }
            const ResultTable compared =
                comparisonTable({{ItemKey{records[0][Species], records[0][Breed], records[0][Category],
                                          records[0][RearingMethod]},
                                  &*keys}},
                                ProteinKey);
            // Shares only: one item's burden is never given to the others.
            QCOMPARE(compared.header.size(), std::size_t(4 + 8));
            for (std::size_t d = 0; d < 8; ++d)
                QCOMPARE(bits(number(compared.rows[0][4 + d])), bits(keys->byDestination[ProteinKey][d]));
        }
    }
}

// Two co-products of one name are told apart in the tables the Analysis tab and
// the report show, by the line of the file that holds each, as the command
// line names them; the others keep their names.
void TestAllocationKeys::sharedNamesAreToldApartByTheirLines()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("shared.csv");
    testsupport::FixtureRecord heavy, bone, light;
    heavy.bw = "30";
    bone.coproduct = "Bone";
    bone.bw = "20";
    light.bw = "10";
    testsupport::writeBytes(path, testsupport::databaseText({heavy, bone, light})); // lines 2, 3, 4
    const Expected<OpenedDatabase> db = openDatabase(path);
    QVERIFY(db);
    const std::vector<CoproductRecord> records =
        itemRecords(db->liste_finale, {heavy.species, heavy.breed, heavy.category, heavy.rearing});
    const std::optional<std::vector<CoproductRecord>> named = coproductsToldApart(records, db->liste_finale);
    QVERIFY(named);
    const Expected<ItemKeyFactors> keys = computeAllocationKeys(records);
    QVERIFY(keys);
    const Burden burden{100.0, "kg CO2e"};
    for (const ResultTable &table : {keysByCoproductTable(*named, *keys), footprintByCoproductTable(*named, *keys, burden)}) {
        std::map<std::string, double> mass; // each row's mass share, or burden, by its name
        for (const std::vector<TableCell> &row : table.rows)
            mass[std::get<std::string>(row[0])] = number(row[2 + MassKey]);
        QCOMPARE(mass.size(), std::size_t(3));
        QVERIFY(mass.count("Bone"));
        // The heavier Meat, on line 2, takes the larger share.
        QVERIFY2(mass.count("Meat (line 2)") && mass.count("Meat (line 4)"), table.title.c_str());
        QVERIFY(mass.at("Meat (line 2)") > mass.at("Meat (line 4)"));
    }
    // Names the item's only ones of their kind: nothing to tell apart.
    const std::vector<CoproductRecord> single{records[0]};
    QVERIFY(!coproductsToldApart(single, db->liste_finale));
}

// Shares keep four decimals; factors per kg and burdens, which are not parts of
// 1, four significant digits; each table says so per column.
void TestAllocationKeys::quantitiesAreShownWithSignificantDigits()
{
    const std::vector<CoproductRecord> records = fourCoproducts();
    const Expected<ItemKeyFactors> keys = computeAllocationKeys(records);
    QVERIFY(keys);
    const Burden burden{5200.0, "kg CO2e"};
    const auto styleOf = [](const ResultTable &table, const std::string &title) {
        for (std::size_t c = 0; c < table.header.size(); ++c)
            if (table.header[c] == title)
                return table.styleOf(c);
        return NumberStyle::Share;
    };
    const ResultTable byCoproduct = keysByCoproductTable(records, *keys);
    QCOMPARE(styleOf(byCoproduct, "Mass share"), NumberStyle::Share);
    QCOMPARE(styleOf(byCoproduct, "Mass per kg (share/kg)"), NumberStyle::Significant);
    const ResultTable byDestination = keysByDestinationTable(*keys, burden);
    QCOMPARE(styleOf(byDestination, "Mass"), NumberStyle::Share);
    QCOMPARE(styleOf(byDestination, "Mass burden (kg CO2e)"), NumberStyle::Significant);
    const ResultTable footprint = footprintByCoproductTable(records, *keys, burden);
    QCOMPARE(styleOf(footprint, "Mass burden (kg CO2e)"), NumberStyle::Significant);
    QCOMPARE(styleOf(footprint, "Mass burden per kg (kg CO2e/kg)"), NumberStyle::Significant);
}

QTEST_GUILESS_MAIN(TestAllocationKeys)
#include "tst_allocation_keys.moc"
