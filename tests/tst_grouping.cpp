// Opening a database: dropping the header, refusing records of the wrong size,
// sorting by code points and cutting into groups; and the example database.

#include "Division_Database.h"
#include "coproduct_record.h"
#include "file_io.h"
#include "item_lists.h"
#include "item_results.h"
#include "number_format.h"
#include "record_io.h"
#include "table_data.h"
#include "test_support.h"

#include <QStringList>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using carvalis::GroupedDatabase;
using carvalis::kFieldCount;
using carvalis::preparation_bdd;
using carvalis::readRecordText;

namespace {

using Records = QList<QStringList>;

// Builds a well-formed record: the seven named fields first, then "1" in every remaining field up
// to kFieldCount, so makeRecord("Ovine") carries the 26 fields the size checks below expect.
// Records built with the default breed and category share a group whenever their species match.
QStringList makeRecord(const QString &species, const QString &breed = "Charolaise",
                       const QString &category = "Jeune Bovin", const QString &rearing = "Stall",
                       const QString &coproduct = "Meat")
{
    QStringList fields{species, breed, category, rearing, coproduct, "Human food", "Carcass"};
    while (fields.size() < kFieldCount)
        fields << "1";
    return fields;
}

// One title per entry of carvalis::titres, decoded as UTF-8, gives a header row of the usual
// shape; the reader drops the first line whatever it holds, so its content only matters where a
// check says so.
QStringList titleRow()
{
    QStringList titles;
    for (const char *title : carvalis::titres)
        titles << QString::fromUtf8(title);
    return titles;
}

// Writes the header, then each record, through RecordWriter, which does the separating and
// quoting, so fields may hold ';', quotes or line breaks. An empty header list still gets
// endRecord and becomes an empty first line.
std::string fileBytes(const QStringList &header, const Records &records)
{
    carvalis::RecordWriter writer;
    for (const QStringList &record : QList<QStringList>{header} + records) {
        for (const QString &field : record)
            writer.addText(field.toStdString());
        writer.endRecord();
    }
    return writer.takeBytes();
}

// Runs both stages a loaded file goes through, reading then grouping. A reading failure is passed
// on unchanged, so each check sees one Expected whichever stage refused the bytes.
carvalis::Expected<GroupedDatabase> grouped(const std::string &bytes)
{
    const auto store = readRecordText(bytes);
    if (!store)
        return store.problem();
    return preparation_bdd(*store);
}

// Lists records by position, which is grouped order rather than file order, and turns them back
// into QStringLists so that whole databases can be compared with QCOMPARE.
Records recordsInOrder(const GroupedDatabase &db)
{
    Records out;
    for (std::size_t pos = 0; pos < db.recordCount(); ++pos) {
        QStringList fields;
        for (const std::string &field : db.record(pos))
            fields << QString::fromStdString(field);
        out << fields;
    }
    return out;
}

// Each group spans groupBegin to groupEnd, so the difference is its record count; a group
// beginning at 0 and ending at 6 counts 6.
QList<int> groupSizes(const GroupedDatabase &db)
{
    QList<int> sizes;
    for (std::size_t g = 0; g < db.groupCount(); ++g)
        sizes << static_cast<int>(db.groupEnd(g) - db.groupBegin(g));
    return sizes;
}

QStringList speciesList(const GroupedDatabase &db)
{
    QStringList out;
    for (const std::string &species : carvalis::liste_especes(db))
        out << QString::fromStdString(species);
    return out;
}

// Takes the species of each group's first record, one entry per group. A species split into
// several groups therefore appears several times, unlike in liste_especes.
QStringList groupSpecies(const GroupedDatabase &db)
{
    QStringList out;
    for (std::size_t g = 0; g < db.groupCount(); ++g)
        out << QString::fromStdString(std::string(db.field(db.groupBegin(g), carvalis::Species)));
    return out;
}

// Opens the shipped example through the same two stages. qFatal stops the whole run with the
// reason instead of letting the three example checks fail on an empty database.
GroupedDatabase openDemo()
{
    const auto bytes = carvalis::readWholeFile(testsupport::sourcePath("examples/demo-database.csv"));
    if (!bytes)
        qFatal("example database: %s", bytes.problem().message.c_str());
    const auto db = grouped(*bytes);
    if (!db)
        qFatal("example database, line %u: %s", db.problem().line, db.problem().message.c_str());
    return *db;
}

// Gives the parsed value, or stops the run with qFatal naming the text, so the sums below never
// run on a field that is not a number.
double number(std::string_view text)
{
    const std::optional<double> value = carvalis::parseNumber(text);
    if (!value)
        qFatal("not a number: %s", std::string(text).c_str());
    return *value;
}

} // namespace

class TestGrouping : public QObject {
    Q_OBJECT

private slots:
    void dropsTheHeaderWhateverItHolds_data();
    void dropsTheHeaderWhateverItHolds();
    void refusesRecordsOfAnotherSize_data();
    void refusesRecordsOfAnotherSize();
    void headerOnlyGivesNoGroups_data();
    void headerOnlyGivesNoGroups();

    void recordOrderInTheFileDoesNotMatter();
    void sortsSpeciesByCodePoints_data();
    void sortsSpeciesByCodePoints();
    void sortsRecordsOfAGroupByAllFields();
    void cutsGroupsBySpeciesBreedAndCategory();
    void keepsFieldsAsWrittenAndTheirLines();
    void groupsRandomDatabasesLikeAPlainSort();

    void exampleDatabaseOpens();
    void exampleDatabaseIsConsistent();
    void everyExampleItemComputes();
};

// Header lines of every shape. The check expects the same three records after each one, so the
// first line is dropped without being read as titles or as data, even when it is a valid record.
void TestGrouping::dropsTheHeaderWhateverItHolds_data()
{
    QTest::addColumn<QStringList>("header");

    QTest::newRow("the 26 titles") << titleRow();
    QTest::newRow("one field") << QStringList{"x"};
    QStringList wide;
    for (int f = 0; f < 40; ++f)
        wide << "column";
    QTest::newRow("40 fields") << wide;
    QTest::newRow("an empty line") << QStringList{};
    // A byte-order mark glued to the first title, followed by the other titles.
    QTest::newRow("a byte-order mark before the titles") << QStringList{"\uFEFFSpecies"} + titleRow().mid(1);
    QTest::newRow("a record like the others") << makeRecord("Bovine");
}

void TestGrouping::dropsTheHeaderWhateverItHolds()
{
    QFETCH(QStringList, header);
    // Sorted by species code points, the three records come out as Bovine, Calf, Ovine, the
    // reverse of file order. recordCount stays 3 even when the header is itself a Bovine record.
    const Records records{makeRecord("Ovine"), makeRecord("Calf"), makeRecord("Bovine", "Limousine")};
    const auto db = grouped(fileBytes(header, records));
    // The message expression calls problem() only when the result failed.
    QVERIFY2(db.ok(), db.ok() ? "" : db.problem().message.c_str());
    QCOMPARE(db->recordCount(), std::size_t{3});
    QCOMPARE(recordsInOrder(*db), (Records{records[2], records[1], records[0]}));
}

void TestGrouping::refusesRecordsOfAnotherSize_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<uint>("line");
    QTest::addColumn<QString>("saying");

    const QByteArray header = "Species;Breed\r\n";
    const QByteArray good = makeRecord("Bovine").join(';').toUtf8() + "\r\n";
    const QByteArray short25 = makeRecord("Ovine").mid(1).join(';').toUtf8() + "\r\n";
    const QByteArray long27 = (makeRecord("Ovine") << "extra").join(';').toUtf8() + "\r\n";

    QTest::newRow("25 fields") << header + good + short25 + good << 3u << "25 fields, 26 expected";
    QTest::newRow("27 fields first") << header + long27 + good << 2u << "27 fields, 26 expected";
    QTest::newRow("one field last") << header + good + "x" << 3u << "1 field, 26 expected";
    // Empty lines are refused wherever they stand, including one after the last line end, whether
    // lines end with CR LF or with LF alone.
    QTest::newRow("an empty line inside") << header + good + "\r\n" + good << 3u << "empty line";
    QTest::newRow("an empty last line") << header + good + good + "\r\n" << 4u << "empty line";
    QTest::newRow("an empty line with LF") << header + good + "\n" << 3u << "empty line";
    // join writes the quotes raw, so the bytes hold a quoted breed with a line break inside.
    QByteArray multiLine = makeRecord("Calf", "\"two\nlines\"").join(';').toUtf8() + "\r\n";
    QTest::newRow("after a field on two lines") << header + multiLine + short25 << 4u << "25 fields";
    QTest::newRow("empty file") << QByteArray() << 0u << "no header";
}

// The message only has to contain the expected words, so it may carry more text around them.
void TestGrouping::refusesRecordsOfAnotherSize()
{
    QFETCH(QByteArray, bytes);
    QFETCH(uint, line);
    QFETCH(QString, saying);
    const auto db = grouped(bytes.toStdString());
    QVERIFY(!db.ok());
    QCOMPARE(db.problem().line, line);
    QVERIFY2(QString::fromStdString(db.problem().message).contains(saying), db.problem().message.c_str());
}

// A header with nothing after it opens as an empty database rather than as an error, even when the
// header line itself is empty.
void TestGrouping::headerOnlyGivesNoGroups_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("with a line end") << titleRow().join(';').toUtf8() + "\r\n";
    QTest::newRow("without a line end") << titleRow().join(';').toUtf8();
    QTest::newRow("an empty header line") << QByteArray("\n");
}

void TestGrouping::headerOnlyGivesNoGroups()
{
    QFETCH(QByteArray, bytes);
    const auto db = grouped(bytes.toStdString());
    QVERIFY(db.ok());
    QCOMPARE(db->groupCount(), std::size_t{0});
    QCOMPARE(db->recordCount(), std::size_t{0});
    QVERIFY(carvalis::liste_especes(*db).empty());
}

// 3 species × 2 breeds × 2 rearing methods × 3 co-products gives 36 records in six groups of 6,
// one per species and breed, since all share the category "Adult". records[5] is Ovine Texel and
// records[17] is Bovine Texel, so their copies raise those groups to 7: Bovine Charolaise 6,
// Bovine Texel 7, Calf 6, Calf 6, Ovine Charolaise 6, Ovine Texel 7.
void TestGrouping::recordOrderInTheFileDoesNotMatter()
{
    Records records;
    for (const QString species : {"Ovine", "Bovine", "Calf"})
        for (const QString breed : {"Texel", "Charolaise"})
            for (const QString rearing : {"Stall", "Pasture"})
                for (const QString coproduct : {"Meat", "Bones", "Blood"})
                    records << makeRecord(species, breed, "Adult", rearing, coproduct);
    records << records[5] << records[17]; // copies count as records of their own

    const auto reference = grouped(fileBytes(titleRow(), records));
    QVERIFY(reference.ok());
    QCOMPARE(reference->recordCount(), std::size_t(records.size()));
    QCOMPARE(groupSizes(*reference), (QList<int>{6, 7, 6, 6, 6, 7}));

    // The fixed seed makes the shuffles repeat from run to run. Trial 0 reverses the records and
    // the other seven shuffle them. Every ordering must give the same records and groups, so
    // records that tie on the grouping fields still have to land in a single order.
    std::mt19937 random(7);
    for (int trial = 0; trial < 8; ++trial) {
        Records shuffled = records;
        if (trial == 0)
            std::reverse(shuffled.begin(), shuffled.end());
        else
            std::shuffle(shuffled.begin(), shuffled.end(), random);
        const auto db = grouped(fileBytes(titleRow(), shuffled));
        QVERIFY(db.ok());
        QCOMPARE(recordsInOrder(*db), recordsInOrder(*reference));
        QCOMPARE(groupSizes(*db), groupSizes(*reference));
    }
}

// Code-point order equals UTF-8 byte order. "10" < "100" < "9" because '1' sorts before '9'. 'B'
// (0x42) < 'Z' (0x5A) < 'b' (0x62). "É" (C3 89) < "é" (C3 A9), and both sort after ASCII. A
// shorter prefix comes first, and a blank (0x20) sorts before any letter.
void TestGrouping::sortsSpeciesByCodePoints_data()
{
    QTest::addColumn<QStringList>("species");
    QTest::addColumn<QStringList>("sorted");

    QTest::newRow("Bovine, Calf, Ovine") << QStringList{"Ovine", "Calf", "Bovine"}
                                         << QStringList{"Bovine", "Calf", "Ovine"};
    // UTF-16 order would put the surrogate pair of U+1D505 before U+FFFD.
    QTest::newRow("beyond U+FFFF after U+FFFD")
        << QStringList{"\U0001D505ovine", "\uFFFDovine", "Bovine", "\uFF21"}
        << QStringList{"Bovine", "\uFF21", "\uFFFDovine", "\U0001D505ovine"};
    QTest::newRow("numbers as texts") << QStringList{"9", "100", "10"} << QStringList{"10", "100", "9"};
    QTest::newRow("capitals before small letters") << QStringList{"bovine", "Zebu", "Bovine"}
                                                   << QStringList{"Bovine", "Zebu", "bovine"};
    QTest::newRow("accents after ASCII") << QStringList{"\u00E9lan", "Zebu", "\u00C9lan", "Ezel"}
                                         << QStringList{"Ezel", "Zebu", "\u00C9lan", "\u00E9lan"};
    QTest::newRow("a trailing blank is another species") << QStringList{"Bovine ", "Bovine", "Bovine  "}
                                                         << QStringList{"Bovine", "Bovine ", "Bovine  "};
    QTest::newRow("blank before letters") << QStringList{"Ab", "A b", "A"} << QStringList{"A", "A b", "Ab"};
}

// The records differ only in species, so each species forms its own group, and both the groups and
// liste_especes must follow the sorted order.
void TestGrouping::sortsSpeciesByCodePoints()
{
    QFETCH(QStringList, species);
    QFETCH(QStringList, sorted);
    Records records;
    for (const QString &s : species)
        records << makeRecord(s);
    const auto db = grouped(fileBytes(titleRow(), records));
    QVERIFY(db.ok());
    QCOMPARE(groupSpecies(*db), sorted);
    QCOMPARE(speciesList(*db), sorted);
}

void TestGrouping::sortsRecordsOfAGroupByAllFields()
{
    // Returns a copy of the record with one field replaced.
    auto withField = [](QStringList record, int field, const QString &text) {
        record[field] = text;
        return record;
    };
    // The base record is Bovine, Charolaise, Jeune Bovin, Stall, Meat. Rearing sorts "Pasture" <
    // "Stall" < "stall". Co-product sorts "Bones" < "Meat" < "bones". BW "10" comes before "9" as
    // text, and carcass yield "0.5" before "0.5 " as the shorter prefix.
    const QStringList base = makeRecord("Bovine");
    // In the expected order: rearing method, then co-product, then the later fields as texts.
    const Records expected{
        withField(base, carvalis::RearingMethod, "Pasture"),
        withField(withField(base, carvalis::Coproduct, "Bones"), carvalis::BW, "10"),
        withField(withField(base, carvalis::Coproduct, "Bones"), carvalis::BW, "9"),
        withField(base, carvalis::CarcassYield, "0.5"),
        withField(base, carvalis::CarcassYield, "0.5 "),
        withField(base, carvalis::Coproduct, "bones"),
        withField(base, carvalis::RearingMethod, "stall"),
    };
    // The records are reversed, then two entries are swapped, so the input is neither sorted nor
    // simply reversed. All seven share species, breed and category and make one group.
    Records shuffled = expected;
    std::reverse(shuffled.begin(), shuffled.end());
    std::swap(shuffled[1], shuffled[4]);
    const auto db = grouped(fileBytes(titleRow(), shuffled));
    QVERIFY(db.ok());
    QCOMPARE(db->groupCount(), std::size_t{1});
    QCOMPARE(recordsInOrder(*db), expected);
}

// Five groups come out. Bovine Charolaise Jeune Bovin holds records 1 to 3, ordered Pasture Bones,
// Pasture Meat, Stall Meat. Vache de réforme sorts after Jeune Bovin. Limousine Boeuf comes before
// Limousine Jeune Bovin, and Calf is last. speciesList gives each species once.
void TestGrouping::cutsGroupsBySpeciesBreedAndCategory()
{
    const Records records{
        makeRecord("Bovine", "Limousine", "Boeuf", "Stall", "Meat"),
        makeRecord("Bovine", "Charolaise", "Jeune Bovin", "Stall", "Meat"),
        makeRecord("Bovine", "Charolaise", "Jeune Bovin", "Pasture", "Meat"),
        makeRecord("Bovine", "Charolaise", "Jeune Bovin", "Pasture", "Bones"),
        makeRecord("Bovine", "Charolaise", "Vache de r\u00E9forme", "Pasture", "Meat"),
        makeRecord("Calf", "Charolaise", "Jeune Bovin", "Stall", "Meat"),
        makeRecord("Bovine", "Limousine", "Jeune Bovin", "Stall", "Meat"),
    };
    const auto db = grouped(fileBytes(titleRow(), records));
    QVERIFY(db.ok());
    // Two rearing methods of one species, breed and category share a group.
    QCOMPARE(groupSizes(*db), (QList<int>{3, 1, 1, 1, 1}));
    QCOMPARE(recordsInOrder(*db),
             (Records{records[3], records[2], records[1], records[4], records[0], records[6], records[5]}));
    QCOMPARE(speciesList(*db), (QStringList{"Bovine", "Calf"}));
}

// Fields with leading or trailing blanks, a separator, quotes and a line break must come back
// exactly as written. " Bovine" starts with a blank (0x20), which is below 'O', so this record
// sorts first. line() still reports each record's line in the file: 3 for it, and 2 for Ovine
// after the header.
void TestGrouping::keepsFieldsAsWrittenAndTheirLines()
{
    QStringList spaced = makeRecord(" Bovine", "Charolaise ", "a;b", "\"quoted\"", "two\nlines");
    spaced[carvalis::BW] = " 5 ";
    const auto db = grouped(fileBytes(titleRow(), {makeRecord("Ovine"), spaced}));
    QVERIFY(db.ok());
    QCOMPARE(recordsInOrder(*db).first(), spaced);
    QCOMPARE(db->field(0, carvalis::BW), std::string_view(" 5 "));
    QCOMPARE(db->line(0), 3u);
    QCOMPARE(db->line(1), 2u);
}

void TestGrouping::groupsRandomDatabasesLikeAPlainSort()
{
    // Few texts per field, so that records share long beginnings, tie, repeat and
    // hold separators that make different fields look alike once joined.
    // The fields after the co-product, compared only on a tie, take the first four:
    // a ' ' sorts below the ';' that joins fields, and "a;b" is quoted.
    const QStringList texts{"", "a", "a;b", "a ", "b;c", "b", "c", "\u00E9", "\uFFFD", "\U0001D505", "10", "9", "A"};
    // The fixed seed makes the samples repeat; each sample has 1 to 400 records.
    std::mt19937 random(2024);
    for (int sample = 0; sample < 40; ++sample) {
        Records records;
        const int count = 1 + static_cast<int>(random() % 400);
        for (int r = 0; r < count; ++r) {
            QStringList record;
            for (int f = 0; f < kFieldCount; ++f)
                record << texts[static_cast<int>(random() % (f < 5 ? texts.size() : 4))];
            records << record;
        }
        const auto db = grouped(fileBytes(titleRow(), records));
        QVERIFY(db.ok());

        std::vector<std::vector<std::string>> expected;
        for (const QStringList &record : records) {
            std::vector<std::string> utf8;
            for (const QString &field : record)
                utf8.push_back(field.toStdString());
            expected.push_back(utf8);
        }
        std::sort(expected.begin(), expected.end()); // std::string compares bytes as unsigned
        QList<int> expectedSizes;
        // A new group starts wherever species, breed or category, the first three fields, differ
        // from the previous sorted record; each record then adds one to the last group's count.
        for (std::size_t r = 0; r < expected.size(); ++r) {
            if (r == 0 || !std::equal(expected[r].begin(), expected[r].begin() + 3, expected[r - 1].begin()))
                expectedSizes << 0;
            ++expectedSizes.last();
        }
        Records sorted;
        for (const std::vector<std::string> &record : expected) {
            QStringList fields;
            for (const std::string &field : record)
                fields << QString::fromStdString(field);
            sorted << fields;
        }
        QCOMPARE(recordsInOrder(*db), sorted);
        QCOMPARE(groupSizes(*db), expectedSizes);
    }
}

// The file starts directly with "Species;", so it has no byte-order mark, and it ends with CR LF.
// The table-data reader must see as many rows as the grouping has records, header excluded, and
// kFieldCount columns.
void TestGrouping::exampleDatabaseOpens()
{
    const QString path = testsupport::sourcePath("examples/demo-database.csv");
    const std::string bytes = testsupport::readBytes(path);
    QVERIFY(bytes.size() > 1000);
    QVERIFY2(bytes.compare(0, 8, "Species;") == 0, "no byte-order mark, the titles first");
    QVERIFY(bytes.compare(bytes.size() - 2, 2, "\r\n") == 0);

    const GroupedDatabase db = openDemo();
    QCOMPARE(speciesList(db), (QStringList{"Bovine", "Calf", "Ovine"}));
    QVERIFY(db.recordCount() > 100);
    const auto table = carvalis::readTableDataFile(path);
    QVERIFY2(table.ok(), table.ok() ? "" : table.problem().message.c_str());
    QCOMPARE((*table)->rowCount(), db.recordCount());
    QCOMPARE((*table)->columnCount(), kFieldCount);
}

// Checks each item: 10 to 25 records, BW summing to 100, and in each record water plus dry matter
// equal to 100, lipids plus proteins within dry matter, a non-negative value and the maintenance
// energy of its tissue group. Parameters and carcass yield must be the same in every record. The
// Carcass group's BW over 100 must be within 0.01 of the carcass yield, e.g. 53 against 0.53.
// Every destination and every tissue group must appear.
void TestGrouping::exampleDatabaseIsConsistent()
{
    const GroupedDatabase db = openDemo();
    const std::map<std::string, std::string> maintenance{
        {"whole body", "0.613"}, {"Carcass", "0.354"}, {"GIT", "4.024"}, {"Liver", "2.013"}, {"Others", "0.343"}};
    for (const carvalis::ItemSummary &item : carvalis::listItems(db)) {
        const std::vector<carvalis::CoproductRecord> records = carvalis::itemRecords(db, item.key);
        const QByteArray name = QByteArray::fromStdString(item.key.breed + " " + item.key.category);
        QVERIFY2(records.size() >= 10 && records.size() <= 25, name);

        double bw = 0, carcass = 0;
        std::set<std::string> destinations, groups;
        for (const carvalis::CoproductRecord &r : records) {
            bw += number(r[carvalis::BW]);
            if (r[carvalis::TissueGroup] == carvalis::kCarcassGroup)
                carcass += number(r[carvalis::BW]);
            QVERIFY2(std::fabs(number(r[carvalis::Water]) + number(r[carvalis::DryMatter]) - 100) < 1e-9, name);
            QVERIFY2(number(r[carvalis::Lipids]) + number(r[carvalis::Proteins]) <= number(r[carvalis::DryMatter]),
                     name);
            QVERIFY2(number(r[carvalis::Value]) >= 0, name);
            QCOMPARE(r[carvalis::EnergyForMaint], maintenance.at(r[carvalis::TissueGroup]));
            // Each field from GompertzCoeff to ActCoeff is compared as text with the first
            // record's, so equal numbers written differently would not match.
            for (int f = carvalis::GompertzCoeff; f <= carvalis::ActCoeff; ++f)
                QCOMPARE(r[f], records.front()[f]);
            QCOMPARE(r[carvalis::CarcassYield], records.front()[carvalis::CarcassYield]);
            destinations.insert(r[carvalis::Destination]);
            groups.insert(r[carvalis::TissueGroup]);
        }
        QVERIFY2(std::fabs(bw - 100) < 1e-9, name);
        QVERIFY2(std::fabs(carcass / 100 - number(records.front()[carvalis::CarcassYield])) < 0.01, name);
        QCOMPARE(destinations, std::set<std::string>(carvalis::destinations.begin(), carvalis::destinations.end()));
        QCOMPARE(groups, std::set<std::string>(carvalis::tissueGroups.begin(), carvalis::tissueGroups.end()));
    }
}

// Every item's records must compute, and each of the three allocation factor lists must hold
// shares between 0 and 1 that sum to 1 within 1e-12.
void TestGrouping::everyExampleItemComputes()
{
    const GroupedDatabase db = openDemo();
    for (const carvalis::ItemSummary &item : carvalis::listItems(db)) {
        const QByteArray name = QByteArray::fromStdString(item.key.species + " " + item.key.breed + " " +
                                                          item.key.category + " " + item.key.rearing);
        const auto results = carvalis::computeItemResults(carvalis::itemRecords(db, item.key));
        QVERIFY2(results.ok(), name + ": " + (results.ok() ? "" : results.problem().message.c_str()));
        for (const std::vector<double> *shares :
             {&results->alloc.Biophys_alloc_fact, &results->alloc.Mass_alloc_fact, &results->alloc.Eco_alloc_fact}) {
            double sum = 0;
            for (double share : *shares) {
                QVERIFY2(share >= 0 && share <= 1, name);
                sum += share;
            }
            QVERIFY2(std::fabs(sum - 1) < 1e-12, name);
        }
    }
}

QTEST_GUILESS_MAIN(TestGrouping)
#include "tst_grouping.moc"
