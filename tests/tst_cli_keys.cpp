// carvalis-cli keys, run as a user would: the two table forms, burdens, filters,
// an item that cannot be computed, and the usage errors of its options.

#include "allocation_keys.h"
#include "number_format.h"
#include "test_support.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <string>
#include <vector>

using namespace carvalis;
using testsupport::FixtureRecord;

namespace {

// status stays -1 unless the program ran and exited normally; out and err hold its whole stdout
// and stderr.
struct Run {
    int status = -1;
    std::string out, err;
};

Run runCli(const QStringList &arguments)
{
    // Standard input is the null device, so the program never waits for input; waitForFinished
    // allows it 60000 ms.
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(testsupport::cliPath(), arguments);
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString()};
}

// Keeps empty fields: split("a;b;", ";") gives {"a", "b", ""}, and text with no separator gives a
// single part.
std::vector<std::string> split(const std::string &text, const std::string &separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + separator.size())
        parts.push_back(text.substr(start, end - start));
    parts.push_back(text.substr(start));
    return parts;
}

// The rows of the output without its header, each cut into fields.
std::vector<std::vector<std::string>> rows(const std::string &out)
{
    std::vector<std::vector<std::string>> result;
    std::vector<std::string> lines = split(out, "\r\n");
    for (std::size_t i = 1; i + 1 < lines.size(); ++i)
        result.push_back(split(lines[i], ";"));
    return result;
}

// Two items that compute (three and two co-products) and one whose species has no calculation.
std::vector<FixtureRecord> fixture()
{
    // Fields left unset keep FixtureRecord's defaults; going by kCharolaise and the goat's
    // message, these give Bovine / Charolaise / Boeuf / Pasture.
    FixtureRecord meat, hide, manure, lambMeat, lambWool, goat;
    hide.coproduct = "Hide";
    hide.destination = "Skin tannery C3";
    hide.bw = "8";
    hide.dm = "40";
    manure.coproduct = "Rumen content";
    manure.destination = "Spreading/Compost";
    manure.bw = "12";
    for (FixtureRecord *r : {&lambMeat, &lambWool}) {
        r->breed = "Texel";
        r->category = "Agneau";
    }
    lambWool.coproduct = "Wool";
    lambWool.destination = "C1-C2 for disposal";
    lambWool.bw = "5";
    // Only the species is changed, so the goat shares Charolaise / Boeuf / Pasture with the first
    // item but forms an item of its own.
    goat.species = "Caprine";
    return {meat, hide, manure, lambMeat, lambWool, goat};
}

std::vector<CoproductRecord> recordsOf(const std::vector<FixtureRecord> &fixtures)
{
    std::vector<CoproductRecord> records;
    for (const FixtureRecord &f : fixtures)
        records.push_back(testsupport::recordOf(f));
    return records;
}

// The first four fields of every Charolaise row in the destination table.
const char *const kCharolaise = "Bovine;Charolaise;Boeuf;Pasture";
// The Charolaise item's co-products by destination, one at most each: "Hide"
// (Skin tannery C3), "Meat" (Human food), "Rumen content" (Spreading/Compost).
const std::map<std::size_t, std::size_t> kCharolaiseCoproductOf = {{4, 0}, {5, 1}, {7, 2}};
// The goat's record stands on line 7 of the file.
std::string goatFailure(const QString &database)
{
    // The whole of stderr expected, including the trailing newline, with the database path before
    // the line number.
    return "carvalis-cli: " + database.toStdString() +
           ":7: Caprine / Charolaise / Boeuf / Pasture: no calculation exists for the species \"Caprine\"; "
           "only Bovine, Ovine and Calf can be calculated\n";
}

} // namespace

// m_charolaise and m_texel are computed in this process by computeAllocationKeys; the CLI's tables
// are checked against their formatted values.
class TestCliKeys : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void byCoproduct_data();
    void byCoproduct();
    void byDestinationWithBurden();
    void filtersAndOutputFile();
    void usageErrors_data();
    void usageErrors();

private:
    QTemporaryDir m_dir;
    QString m_database;
    ItemKeyFactors m_charolaise, m_texel;
};

void TestCliKeys::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_database = m_dir.filePath("keys.csv");
    testsupport::writeBytes(m_database, testsupport::databaseText(fixture()));
    // Grouped order: the records of an item stand sorted by all their fields.
    const std::vector<CoproductRecord> all = recordsOf(fixture());
    // Passed as hide, meat and manure (all[1], all[0], all[2]), the order that gives co-product
    // indexes 0, 1 and 2 in the tables.
    const Expected<ItemKeyFactors> charolaise = computeAllocationKeys(std::vector<CoproductRecord>{all[1], all[0], all[2]});
    // Meat before Wool, so Texel index 0 is Meat and index 1 is Wool.
    const Expected<ItemKeyFactors> texel = computeAllocationKeys(std::vector<CoproductRecord>{all[3], all[4]});
    QVERIFY(charolaise.ok() && texel.ok());
    m_charolaise = *charolaise;
    m_texel = *texel;
}

void TestCliKeys::byCoproduct_data()
{
    QTest::addColumn<QStringList>("options");
    // With or without --by coproduct, the same co-product table is expected.
    QTest::newRow("default") << QStringList{};
    QTest::newRow("--by coproduct") << QStringList{"--by", "coproduct"};
}

void TestCliKeys::byCoproduct()
{
    QFETCH(QStringList, options);
    const Run run = runCli(QStringList{"keys", m_database} + options);
    // The other items are still written to stdout even though the run exits 1.
    QCOMPARE(run.status, 1); // the goat cannot be computed
    QCOMPARE(run.err, goatFailure(m_database));
    QCOMPARE(split(run.out, "\r\n").front(),
             std::string("Species;Breed;Category;Rearing Method;Co-product;Destination;Key;Share;Share per kg"));
    const auto table = rows(run.out);
    // Three Charolaise and two Texel co-products times six keys give 30 rows; the goat adds none.
    QCOMPARE(table.size(), std::size_t((3 + 2) * 6));
    const std::vector<std::string> coproducts = {"Hide", "Meat", "Rumen content", "Meat", "Wool"};
    for (std::size_t r = 0; r < table.size(); ++r) {
        // Each co-product spans six consecutive rows, one per key: r = 20 gives co-product 3
        // (Texel Meat, Texel index 0) and key 2.
        const std::size_t coproduct = r / 6, key = r % 6;
        const bool texel = coproduct >= 3;
        const KeyFactors &factors = (texel ? m_texel : m_charolaise).keys[key];
        const std::size_t i = texel ? coproduct - 3 : coproduct;
        QCOMPARE(table[r].size(), std::size_t(9));
        QCOMPARE(table[r][1], std::string(texel ? "Texel" : "Charolaise"));
        QCOMPARE(table[r][4], coproducts[coproduct]);
        QCOMPARE(table[r][6], std::string(allocationKeyNames[key]));
        // The share must be exactly the shortest round-trip text of the in-process value.
        QCOMPARE(table[r][7], shortestRoundTrip(factors.shares[i]));
        QCOMPARE(table[r][8], shortestRoundTrip(factors.perKg[i]));
    }
    // Spread and disposed-of co-products get no physical share.
    QCOMPARE(table[2 * 6 + DryMatterKey][7], std::string("0.0"));
    QCOMPARE(table[4 * 6 + ProteinKey][7], std::string("0.0"));
}

void TestCliKeys::byDestinationWithBurden()
{
    // The filters keep only the Charolaise item, so the goat is never tried, the run exits 0 and
    // stderr stays empty.
    const Run run = runCli({"keys", m_database, "--by", "destination", "--burden", "5200", "--species", "Bovine",
                            "--breed", "Charolaise"});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.err, std::string());
    QCOMPARE(split(run.out, "\r\n").front(),
             std::string("Species;Breed;Category;Rearing Method;Destination;Key;Share;Burden"));
    const auto table = rows(run.out);
    // Every destination is listed, even those with no co-product: 8 destinations times 6 keys give
    // 48 rows.
    QCOMPARE(table.size(), std::size_t(8 * 6));
    for (std::size_t r = 0; r < table.size(); ++r) {
        const std::size_t destination = r / 6, key = r % 6;
        const double share = m_charolaise.byDestination[key][destination];
        QCOMPARE(table[r][0] + ";" + table[r][1] + ";" + table[r][2] + ";" + table[r][3], std::string(kCharolaise));
        QCOMPARE(table[r][4], std::string(destinations[destination]));
        QCOMPARE(table[r][6], shortestRoundTrip(share));
        // The burden column is the share times the --burden value, 5200.
        QCOMPARE(table[r][7], shortestRoundTrip(share * 5200));
        // The share of the destination's co-product, or nothing.
        const auto coproduct = kCharolaiseCoproductOf.find(destination);
        // Worked out by hand: the share of the co-product sent to this destination, or 0 if none
        // is.
        const double byHand =
            coproduct == kCharolaiseCoproductOf.end() ? 0.0 : m_charolaise.keys[key].shares[coproduct->second];
        QCOMPARE(QString::fromStdString(table[r][6]), QString::fromStdString(shortestRoundTrip(byHand)));
    }
    // The spread co-product has a value, and so an economic share.
    QVERIFY(m_charolaise.keys[EconomicKey].shares[2] > 0.0);
    // Row 0 is destination 0, so the table begins with "Pet food".
    QCOMPARE(table[0][4], std::string("Pet food"));
    // Destination 5 holds Meat (co-product 1) in kCharolaiseCoproductOf, so its mass row carries
    // Meat's mass share.
    QCOMPARE(table[5 * 6 + MassKey][6], shortestRoundTrip(m_charolaise.keys[MassKey].shares[1]));
}

void TestCliKeys::filtersAndOutputFile()
{
    const QString output = m_dir.filePath("texel.csv");
    // With --output the table goes to the file and stdout stays empty; --burden adds the two
    // burden columns.
    const Run run = runCli({"keys", m_database, "--breed", "Texel", "--burden", "0.1", "--output", output});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, std::string());
    QCOMPARE(run.err, std::string());
    const std::string written = testsupport::readBytes(output);
    QCOMPARE(split(written, "\r\n").front(), std::string("Species;Breed;Category;Rearing Method;Co-product;"
                                                         "Destination;Key;Share;Share per kg;Burden;Burden per kg"));
    const auto table = rows(written);
    // Two Texel co-products times six keys give 12 rows.
    QCOMPARE(table.size(), std::size_t(2 * 6));
    for (std::size_t r = 0; r < table.size(); ++r) {
        const KeyFactors &factors = m_texel.keys[r % 6];
        // r / 6 is the co-product index and r % 6 the key, so column 9 is its share times 0.1.
        QCOMPARE(table[r][9], shortestRoundTrip(factors.shares[r / 6] * 0.1));
        QCOMPARE(table[r][10], shortestRoundTrip(factors.perKg[r / 6] * 0.1));
    }
    // No item has the category Veau, so the run exits 1 with no table at all.
    const Run none = runCli({"keys", m_database, "--category", "Veau"});
    QCOMPARE(none.status, 1);
    QCOMPARE(none.err, std::string("carvalis-cli: no item matches the filters given\n"));
    QCOMPARE(none.out, std::string());
}

void TestCliKeys::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown form") << QStringList{"keys", "DB", "--by", "item"} << "--by needs coproduct or destination, not item";
    // "5,2" uses a decimal comma, which --burden does not accept.
    QTest::newRow("burden not a number") << QStringList{"keys", "DB", "--burden", "5,2"} << "--burden needs a finite number, not 5,2";
    QTest::newRow("burden infinite") << QStringList{"keys", "DB", "--burden", "inf"} << "--burden needs a finite number, not inf";
    QTest::newRow("--by on compute") << QStringList{"compute", "DB", "--by", "destination"} << "compute takes no option --by";
    QTest::newRow("no value") << QStringList{"keys", "DB", "--burden"} << "option --burden needs a value";
}

void TestCliKeys::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    // Argument 1 is always the database, so the placeholder DB is replaced by position.
    arguments.replace(1, m_database);
    const Run run = runCli(arguments);
    QCOMPARE(run.status, 2);
    QCOMPARE(run.out, std::string());
    // Only the first line of stderr is compared, with the program's prefix in front of the
    // message.
    QCOMPARE(QString::fromStdString(split(run.err, "\n").front()), "carvalis-cli: " + message);
}

QTEST_GUILESS_MAIN(TestCliKeys)
#include "tst_cli_keys.moc"
