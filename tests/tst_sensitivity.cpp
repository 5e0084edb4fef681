// The one-at-a-time study: each run must be exactly the calculation of a
// database whose changed field holds the shortest text of the changed value, and
// the command must write one row per run, result and method.

#include "allocation.h"
#include "database_file.h"
#include "item_lists.h"
#include "item_parameters.h"
#include "item_results.h"
#include "number_format.h"
#include "record_io.h"
#include "robustness_tables.h"
#include "sensitivity.h"
#include "test_support.h"

#include <QTemporaryDir>
#include <QtTest>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

using namespace carvalis;
using testsupport::CliRun;
using testsupport::FixtureRecord;
using testsupport::fixtureCoproduct;

// Registers the record list as a metatype so that QTest data rows can carry whole items as a
// column.
Q_DECLARE_METATYPE(std::vector<carvalis::CoproductRecord>)

namespace {

// The worked example: four co-products, one of them spread, one disposed of.
std::vector<FixtureRecord> workedExample()
{
    // Each call builds the records afresh; initTestCase writes them to a file, and the data rows
    // parse them back through recordsOf, so both routes see the same texts.
    return {fixtureCoproduct("Meat", "Human food", "50", "20", "20", "0.5", "900"),
            fixtureCoproduct("Offal", "Pet food", "20", "30", "10", "0.6", "200"),
            fixtureCoproduct("Manure", "Spreading/Compost", "10", "0", "2", "0.3", "0"),
            fixtureCoproduct("Waste", "C1-C2 for disposal", "20", "10", "15", "0.4", "100")};
}

// Parses database text as a reader would. Record 0 is skipped and each later record's fields are
// copied in order into a CoproductRecord. The parse result is dereferenced unchecked, so the text
// must read without a problem.
std::vector<CoproductRecord> recordsOf(const std::string &databaseText)
{
    const auto store = readRecordText(databaseText);
    std::vector<CoproductRecord> records;
    for (std::size_t r = 1; r < (*store)->recordCount(); ++r) {
        const std::vector<std::string> fields = (*store)->fields(r);
        CoproductRecord record;
        std::copy(fields.begin(), fields.end(), record.begin());
        records.push_back(record);
    }
    return records;
}

// The demo database's item that the command options in demoItemOptions also select; initTestCase
// checks it has 22 co-products.
const ItemKey kDemoItem{"Bovine", "Charolaise", "Jeune Bovin", "Stall"};

std::vector<CoproductRecord> demoItem()
{
    // A database that fails to open gives an empty item, so initTestCase's size check fails
    // instead of later tests indexing into nothing.
    const Expected<OpenedDatabase> db = openDatabase(testsupport::sourcePath("examples/demo-database.csv"));
    return db ? itemRecords(db->liste_finale, kDemoItem) : std::vector<CoproductRecord>{};
}

// Compares the shares' bit patterns, not their values, so a run must reproduce a calculation
// exactly. Any rounding difference fails, 0.0 and -0.0 differ, and NaNs with equal bits match.
// Only the three methods of each result are compared.
bool sameBits(const std::vector<MethodShares> &a, const std::vector<MethodShares> &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t r = 0; r < a.size(); ++r)
        for (std::size_t m = 0; m < 3; ++m)
            if (std::bit_cast<std::uint64_t>(a[r][m]) != std::bit_cast<std::uint64_t>(b[r][m]))
                return false;
    return true;
}

// The item with one field rewritten as the database would hold the changed value.
std::vector<CoproductRecord> withChangedField(std::vector<CoproductRecord> records, const ItemParameter &parameter,
                                              double spread, bool raised)
{
    // A negative co-product marks an item-wide parameter, which lives in the first record. For
    // example {GompertzCoeff, -1} rewrites records[0][GompertzCoeff].
    std::string &text = records[parameter.coproduct < 0 ? 0 : static_cast<std::size_t>(parameter.coproduct)]
                               [parameter.field];
    // The spread is a percentage: 10 makes s = 0.1, so a field of 20 becomes the shortest text of
    // 20 × 1.1 when raised and of 20 × 0.9 when lowered. The field's text must parse as a number,
    // since the parse result is dereferenced unchecked.
    const double s = spread / 100;
    const double v = *parseNumber(text);
    text = shortestRoundTrip(raised ? v * (1.0 + s) : v * (1.0 - s));
    return records;
}

QStringList demoItemOptions()
{
    // These options select kDemoItem in the demo database.
    return {"--species", "Bovine", "--breed", "Charolaise", "--category", "Jeune Bovin", "--rearing", "Stall"};
}
QStringList fixtureItemOptions()
{
    // These options select the worked example's item, the key that commandRows passes to
    // itemRecords.
    return {"--species", "Bovine", "--breed", "Charolaise", "--category", "Boeuf", "--rearing", "Pasture"};
}

// A study of one result and method whose base share is 0.5: per parameter, the
// lowered and raised shares, NaN for a run that failed.
SensitivityStudy studyOf(const std::vector<std::pair<double, double>> &runs)
{
    // Each pair in runs gives a lowered run, then a raised one. raised is true exactly when the
    // run is pushed at an odd index, that is, the second of its pair. A NaN stands for a failed
    // run and becomes a Problem. Every run names the same parameter, so the ranking tells
    // parameters apart only by their pairs' order.
    SensitivityStudy study;
    study.spread = 10;
    study.base = {MethodShares{0.5, 0.5, 0.5}};
    for (std::size_t p = 0; p < runs.size(); ++p)
        for (const double value : {runs[p].first, runs[p].second}) {
            SensitivityRun run{ItemParameter{GompertzCoeff, -1}, study.runs.size() % 2 == 1};
            if (std::isnan(value))
                run.results = Problem{"the run failed"};
            else
                run.results = std::vector<MethodShares>{MethodShares{value, value, value}};
            study.runs.push_back(std::move(run));
        }
    return study;
}

using Runs = std::vector<std::pair<double, double>>;

} // namespace

Q_DECLARE_METATYPE(Runs)

class TestSensitivity : public QObject {
    Q_OBJECT

private:
    // The directory lives as long as the test object, so the fixture file and the --output files
    // stay readable across all slots.
    QTemporaryDir m_dir;
    QString m_fixture; // the worked example as a database file

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_fixture = m_dir.filePath("worked.csv");
        testsupport::writeBytes(m_fixture, testsupport::databaseText(workedExample()));
        // Guards the demo database: the run counts below are worked for 22 co-products.
        QCOMPARE(demoItem().size(), std::size_t{22});
    }

    void everyRunIsTheDatabaseWithTheChangedField_data()
    {
        QTest::addColumn<std::vector<CoproductRecord>>("records");
        QTest::addColumn<double>("spread");
        QTest::addColumn<bool>("someFail");
        const std::vector<CoproductRecord> demo = demoItem();
        const std::vector<CoproductRecord> worked = recordsOf(testsupport::databaseText(workedExample()));
        QTest::newRow("22 co-products, 10%") << demo << 10.0 << false;
        QTest::newRow("22 co-products, 2.5%") << demo << 2.5 << false;
        // The expected failures at 33.3% are the ones the study must report. The test recomputes
        // each run and requires the same problem text.
        QTest::newRow("22 co-products, 33.3%") << demo << 33.3 << true;
        QTest::newRow("worked example, 7%") << worked << 7.0 << false;
        // EBWsl raised past EBWm, EBW0 and Rwp lowered to 0: failing runs.
        QTest::newRow("worked example, 40%") << worked << 40.0 << true;
        QTest::newRow("worked example, 100%") << worked << 100.0 << true;
    }

    void everyRunIsTheDatabaseWithTheChangedField()
    {
        QFETCH(std::vector<CoproductRecord>, records);
        QFETCH(double, spread);
        QFETCH(bool, someFail);
        // With 22 co-products the count is 2 × (10 + 5 × 22) = 240 runs; with the worked example's
        // four it is 2 × (10 + 20) = 60.
        const ResultLayout layout(records, ResultGrouping::ByCoproduct);
        const Expected<SensitivityStudy> study = runSensitivity(records, spread, layout, 2);
        QVERIFY(study.ok());
        QCOMPARE(study->runs.size(), 2 * (10 + 5 * records.size()));
        bool failures = false;
        for (const SensitivityRun &run : study->runs) {
            // Each run is checked against an independent calculation of the records with that one
            // field rewritten. Matching bits proves the study computes from the changed text, not
            // from a figure scaled in memory.
            const Expected<Alloc_fact> expected =
                computeAllocation(withChangedField(records, run.parameter, spread, run.raised));
            const QByteArray where = QByteArray::fromStdString(parameterTitle(run.parameter) + " of "
                                                               + parameterCoproduct(run.parameter, records));
            QVERIFY2(expected.ok() == run.results.ok(), where);
            if (expected)
                QVERIFY2(sameBits(*run.results, layout.shares(*expected)), where);
            else
                QCOMPARE(run.results.problem().message, expected.problem().message);
            // Collects whether any run failed, so the row's someFail flag is checked both ways: no
            // unexpected failures and no missing ones.
            failures |= !expected.ok();
        }
        QCOMPARE(failures, someFail);
    }

    // A figure that no text could hold as a finite number is refused with the
    // words the database route uses for the text of that figure.
    void figuresRefusedAsTheirTexts_data()
    {
        QTest::addColumn<int>("coproduct");
        QTest::addColumn<int>("field");
        QTest::addColumn<double>("figure");
        // Infinity and NaN have no finite text, so shortestRoundTrip gives them a text the
        // database route must refuse as well.
        constexpr double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("BW of the second co-product") << 1 << int(BW) << inf;
        QTest::newRow("Value, negative") << 3 << int(Value) << -inf;
        QTest::newRow("Gompertz Coeff.") << -1 << int(GompertzCoeff) << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("Act. Coeff.") << -1 << int(ActCoeff) << inf;
    }

    void figuresRefusedAsTheirTexts()
    {
        QFETCH(int, coproduct);
        QFETCH(int, field);
        QFETCH(double, figure);
        std::vector<CoproductRecord> records = recordsOf(testsupport::databaseText(workedExample()));
        const ItemParameter parameter{static_cast<Field>(field), coproduct};
        Expected<ItemInputs> inputs = readItemInputs(records);
        QVERIFY(inputs.ok());
        // figureOf yields a writable reference into the parsed inputs, so the figure replaces the
        // parsed value directly.
        figureOf(*inputs, parameter) = figure;
        const Expected<Alloc_fact> fromFigures = computeAllocationFromInputs(*inputs);
        // The same figure as text goes into the same field; the co-product index follows the same
        // negative-means-first-record rule as withChangedField.
        records[coproduct < 0 ? 0 : static_cast<std::size_t>(coproduct)][field] = shortestRoundTrip(figure);
        const Expected<Alloc_fact> fromTexts = computeAllocation(records);
        QVERIFY(!fromFigures.ok() && !fromTexts.ok());
        QCOMPARE(fromFigures.problem().message, fromTexts.problem().message);
    }

    // The ten growth parameters, FATsl excepted, then five figures per co-product;
    // water, dry matter and FATsl take no part in the result.
    void parametersAreTheInputsThatTakePart()
    {
        // For four co-products the list holds 10 + 5 × 4 = 30 parameters.
        const std::vector<ItemParameter> parameters = itemParameters(4);
        QCOMPARE(parameters.size(), std::size_t{30});
        std::set<std::string> titles;
        for (const ItemParameter &p : parameters) {
            QVERIFY(takesPartInCalculation(p.field));
            titles.insert(parameterTitle(p));
        }
        // Fifteen distinct titles: the ten growth parameters plus the five per-co-product figures,
        // each repeated for all four co-products.
        QCOMPARE(titles.size(), std::size_t{15});
        for (const char *absent : {"Water (%)", "DM  (%)", "FATsl", "Carcass Yield"})
            QVERIFY(!titles.count(absent));
        QCOMPARE(parameterTitle(parameters.front()), std::string("Gompertz Coeff."));
        // Index 10 is the first per-co-product figure of co-product 0. The list ends with the last
        // figure of the last co-product (3).
        QCOMPARE(parameterTitle(parameters[10]), std::string("BW (%)"));
        QCOMPARE(parameters[10].coproduct, 0);
        QCOMPARE(parameterTitle(parameters.back()), std::string("Value"));
        QCOMPARE(parameters.back().coproduct, 3);

        const CliRun run = testsupport::runCliCommand(QStringList{"sensitivity", m_fixture} + fixtureItemOptions());
        QCOMPARE(run.status, 0);
        // Each output row starts a line with its parameter title, so an excluded field would show
        // as a newline followed by its title and a separator.
        for (const char *absent : {"\nWater (%);", "\nDM  (%);", "\nFATsl;"})
            QVERIFY(run.out.find(absent) == std::string::npos);
    }

    void changeTexts_data()
    {
        QTest::addColumn<double>("spread");
        QTest::addColumn<QString>("lowered");
        QTest::addColumn<QString>("raised");
        QTest::newRow("whole") << 10.0 << "-10%" << "+10%";
        // A zero spread still gives a signed change text, so the lowered and raised rows stay
        // distinct.
        QTest::newRow("zero") << 0.0 << "-0%" << "+0%";
        QTest::newRow("decimal") << 2.5 << "-2.5%" << "+2.5%";
        QTest::newRow("two decimals") << 12.75 << "-12.75%" << "+12.75%";
    }

    void changeTexts()
    {
        QFETCH(double, spread);
        QFETCH(QString, lowered);
        QFETCH(QString, raised);
        QCOMPARE(QString::fromStdString(changeText(spread, false)), lowered);
        QCOMPARE(QString::fromStdString(changeText(spread, true)), raised);
    }

    void spreadZeroGivesTheBase()
    {
        const std::vector<CoproductRecord> records = demoItem();
        const ResultLayout layout(records, ResultGrouping::ByDestination);
        // With a zero spread every changed field keeps its value, so every run must equal the base
        // bit for bit.
        const Expected<SensitivityStudy> study = runSensitivity(records, 0.0, layout, 2);
        QVERIFY(study.ok());
        for (const SensitivityRun &run : study->runs)
            QVERIFY(run.results.ok() && sameBits(*run.results, study->base));

        const CliRun cli = testsupport::runCliCommand(QStringList{"sensitivity", testsupport::sourcePath("examples/demo-database.csv"),
                                                           "--spread", "0"} + demoItemOptions());
        QCOMPARE(cli.status, 0);
        const std::vector<std::string> lines = testsupport::linesOf(cli.out);
        // One header line, then per run one row for each of the 22 results and each of the 3
        // methods: 1 + 240 × 22 × 3 = 15841 lines.
        QCOMPARE(lines.size(), 1 + 2 * (10 + 5 * 22) * 22 * 3);
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const QStringList fields = QString::fromStdString(lines[i]).split(';');
            // Nine fields per row: parameter, co-product, change, result, method, base, value,
            // difference and problem. Value must repeat base, and the difference must be written
            // as 0.0.
            QCOMPARE(fields.size(), 9);
            QVERIFY(fields[2] == "-0%" || fields[2] == "+0%");
            QCOMPARE(fields[6], fields[5]);
            QCOMPARE(fields[7], QString("0.0"));
        }
    }

    // Eight destinations in the vocabulary's order, each summed in record order.
    void destinationSums()
    {
        const std::vector<CoproductRecord> records = demoItem();
        const Expected<Alloc_fact> alloc = computeAllocation(records);
        QVERIFY(alloc.ok());
        const ResultLayout layout(records, ResultGrouping::ByDestination);
        QCOMPARE(layout.names(), std::vector<std::string>(destinations.begin(), destinations.end()));
        std::vector<MethodShares> sums(8, MethodShares{0.0, 0.0, 0.0});
        for (std::size_t d = 0; d < 8; ++d) {
            // Summing in record order matches the layout's own order of additions, which sameBits
            // requires, since floating-point sums depend on order.
            for (std::size_t i = 0; i < records.size(); ++i) {
                if (records[i][Destination] != destinations[d])
                    continue;
                sums[d][0] += alloc->Biophys_alloc_fact[i];
                sums[d][1] += alloc->Mass_alloc_fact[i];
                sums[d][2] += alloc->Eco_alloc_fact[i];
            }
        }
        QVERIFY(sameBits(layout.shares(*alloc), sums));
    }

    // The rows of the command are those of the study, in parameter, change,
    // result and method order.
    void commandRows_data()
    {
        QTest::addColumn<QString>("by");
        QTest::newRow("by co-product") << "coproduct";
        QTest::newRow("by destination") << "destination";
    }

    void commandRows()
    {
        QFETCH(QString, by);
        const Expected<OpenedDatabase> db = openDatabase(m_fixture);
        QVERIFY(db.ok());
        const std::vector<CoproductRecord> records =
            itemRecords(db->liste_finale, ItemKey{"Bovine", "Charolaise", "Boeuf", "Pasture"});
        const ResultLayout layout(records, by == "coproduct" ? ResultGrouping::ByCoproduct
                                                             : ResultGrouping::ByDestination);
        const Expected<SensitivityStudy> study = runSensitivity(records, 10.0, layout, 1);
        QVERIFY(study.ok());
        const CliRun run = testsupport::runCliCommand(QStringList{"sensitivity", m_fixture, "--by", by} + fixtureItemOptions());
        QCOMPARE(run.status, 0);
        QCOMPARE(run.err, std::string());
        const std::vector<std::string> lines = testsupport::linesOf(run.out);
        QCOMPARE(QString::fromStdString(lines.front()),
                 QString::fromStdString(std::string("Parameter;Of co-product;Change;") + layout.columnTitle()
                                        + ";Method;Base;Value;Difference;Problem"));
        // The worked example's item has 30 parameters, so 2 × 30 runs, each with one row per
        // result and method.
        QCOMPARE(lines.size(), 1 + 2 * 30 * layout.names().size() * 3);
        // The row of the second co-product's lipids raised by 10 %, for the
        // result Offal (or Pet food) and the biophysical method.
        const std::size_t runIndex = 2 * (10 + 5 * 1 + 1) + 1;
        const SensitivityRun &changed = study->runs[runIndex];
        QCOMPARE(parameterTitle(changed.parameter), std::string("Lipids  (%)"));
        const std::vector<std::string> &names = layout.names();
        // Finds the result holding the second co-product: by co-product its name is Offal, by
        // destination Pet food.
        const std::size_t r = std::find_if(names.begin(), names.end(), [](const std::string &name) {
                                  return name == "Offal" || name == "Pet food";
                              }) - names.begin();
        const double base = study->base[r][0], value = (*changed.results)[r][0];
        QVERIFY(value != base);
        // Rows run in run, result, method order with the biophysical method first. That row sits
        // after the header at 1 + (runIndex × results + r) × 3. Its trailing empty field is the
        // empty problem.
        QCOMPARE(QString::fromStdString(lines[1 + (runIndex * names.size() + r) * 3]),
                 QString::fromStdString("Lipids  (%);" + records[1][Coproduct] + ";+10%;" + names[r] + ";Biophysical;"
                                        + shortestRoundTrip(base) + ";" + shortestRoundTrip(value) + ";"
                                        + shortestRoundTrip(value - base) + ";"));

        const QString output = m_dir.filePath("sensitivity-" + by + ".csv");
        const CliRun toFile =
            testsupport::runCliCommand(QStringList{"sensitivity", m_fixture, "--by", by, "--output", output} + fixtureItemOptions());
        QCOMPARE(toFile.status, 0);
        // With --output, nothing goes to standard output, and the file holds the same bytes the
        // command printed.
        QCOMPARE(toFile.out, std::string());
        QCOMPARE(testsupport::readBytes(output), run.out);
    }

    // EBWsl raised by 40 % lies past EBWm: the growth curve never reaches it.
    void failedRunIsOneRowWithItsProblem()
    {
        const CliRun run =
            testsupport::runCliCommand(QStringList{"sensitivity", m_fixture, "--spread", "40"} + fixtureItemOptions());
        QCOMPARE(run.status, 0);
        const std::vector<std::string> lines = testsupport::linesOf(run.out);
        // A failed run takes one row: every field but the parameter, the change and the problem is
        // empty. EBWsl is item-wide, so its co-product field is empty too.
        const std::string failed = "EBWsl;;+40%;;;;;;the growth curve never reaches the slaughter weight EBWsl = "
                                   + shortestRoundTrip(742 * (1.0 + 0.4)) + " kg within 10,000 days";
        QCOMPARE(std::count(lines.begin(), lines.end(), failed), std::ptrdiff_t{1});
        // The lowered EBWsl run succeeds and gives the Meat result its three method rows.
        QVERIFY(std::count_if(lines.begin(), lines.end(),
                              [](const std::string &l) { return l.starts_with("EBWsl;;-40%;Meat;"); })
                == 3);
    }

    void oneAndTwoJobsGiveTheSameBytes()
    {
        const QStringList command =
            QStringList{"sensitivity", testsupport::sourcePath("examples/demo-database.csv"), "--spread", "12.5"}
            + demoItemOptions();
        const CliRun one = testsupport::runCliCommand(command + QStringList{"--jobs", "1"});
        const CliRun two = testsupport::runCliCommand(command + QStringList{"--jobs", "2"});
        QCOMPARE(one.status, 0);
        QCOMPARE(two.status, 0);
        // A large output ensures the comparison covers a full study, not an early refusal.
        QVERIFY(one.out.size() > 100000);
        QVERIFY(one.out == two.out);
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const QStringList item = fixtureItemOptions();
        // Bad options give status 2 and an absent item status 1. Every case must print nothing on
        // standard output.
        QTest::newRow("negative spread") << (QStringList{"--spread", "-1"} + item) << 2
                                         << "--spread needs a percentage from 0 to 100, not -1";
        QTest::newRow("spread over 100") << (QStringList{"--spread", "100.5"} + item) << 2
                                         << "--spread needs a percentage from 0 to 100, not 100.5";
        QTest::newRow("spread not a number") << (QStringList{"--spread", "ten"} + item) << 2
                                             << "--spread needs a percentage from 0 to 100, not ten";
        QTest::newRow("unknown grouping") << (QStringList{"--by", "tissue"} + item) << 2
                                          << "--by needs coproduct or destination, not tissue";
        QTest::newRow("no jobs") << (QStringList{"--jobs", "0"} + item) << 2
                                 << "--jobs needs a whole number from 1 to 1024, not 0";
        QTest::newRow("draws") << (QStringList{"--draws", "5"} + item) << 2 << "sensitivity takes no option --draws";
        // The first six entries keep species, breed and category with their values and drop
        // --rearing.
        QTest::newRow("no rearing") << QStringList(item.mid(0, 6)) << 2
                                    << "sensitivity needs --species, --breed, --category and --rearing";
        QStringList otherItem = item;
        // Entry 7 is the rearing value; Stall names an item the worked example lacks.
        otherItem[7] = "Stall";
        QTest::newRow("no such item") << otherItem << 1 << "no item Bovine / Charolaise / Boeuf / Stall";
    }

    // The tornado, on screen and in print, ranks only the parameters that move
    // the share, and counts them truly; failed runs take rows at its foot.
    void tornadoRanksWhatMovesTheShare_data()
    {
        QTest::addColumn<Runs>("runs");
        QTest::addColumn<int>("most");
        QTest::addColumn<int>("moving");
        QTest::addColumn<int>("ranked");
        QTest::addColumn<int>("failedShown");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // The swings are 0.2, 0, 0.1, 0 and the width between 0.5 and the next double above it.
        // 0.5 + 1e-16 rounds there, so three parameters move.
        const Runs some{{0.4, 0.6}, {0.5, 0.5}, {0.45, 0.55}, {0.5, 0.5}, {0.5, 0.5 + 1e-16}};
        QTest::newRow("three of five move, the tiniest too") << some << 15 << 3 << 3 << 0;
        QTest::newRow("nothing moves") << Runs(4, {0.5, 0.5}) << 15 << 0 << 0 << 0;
        QTest::newRow("more move than there are rows") << Runs(20, {0.4, 0.6}) << 15 << 20 << 15 << 0;
        Runs failing(16, {0.4, 0.6});
        failing.push_back({nan, 0.6});
        failing.push_back({0.5, 0.5});
        failing.push_back({nan, nan});
        // In every row the expected counts equal failedShown = min(failed, 5, most) and ranked =
        // min(moving, most − failedShown). Here 2 failed runs leave 15 − 2 = 13 ranked rows out of
        // 16 moving.
        QTest::newRow("failed runs take rows at the foot") << failing << 15 << 16 << 13 << 2;
        Runs manyFailed(3, {0.4, 0.6});
        manyFailed.insert(manyFailed.end(), 7, {nan, 0.5});
        QTest::newRow("more failed than their rows") << manyFailed << 15 << 3 << 3 << 5;
        QTest::newRow("fewer rows than the failed ones'") << manyFailed << 2 << 3 << 0 << 2;
    }
    void tornadoRanksWhatMovesTheShare()
    {
        QFETCH(Runs, runs);
        QFETCH(int, most);
        QFETCH(int, moving);
        QFETCH(int, ranked);
        QFETCH(int, failedShown);
        // Ranks the swings of the first result under the first method.
        const std::vector<ParameterSwing> ranking = rankBySwing(studyOf(runs), 0, 0);
        const TornadoRows rows = tornadoRows(ranking, std::size_t(most), 5);
        QCOMPARE(int(rows.moving), moving);
        QCOMPARE(int(rows.ranked), ranked);
        QCOMPARE(int(rows.failedShown), failedShown);
        QCOMPARE(rows.rows.size(), std::size_t(ranked + failedShown));
        QVERIFY(rows.rows.size() <= std::size_t(most));
        for (std::size_t r = 0; r < rows.rows.size(); ++r) {
            const ParameterSwing &swing = ranking[rows.rows[r]];
            // Every ranked row moves the share, widest first; the failed ones below.
            QCOMPARE(swing.failed(), r >= rows.ranked);
            QVERIFY(swing.failed() || *swing.swing > 0.0);
            // Each ranked swing must be no wider than the one before it, giving a widest-first
            // order.
            QVERIFY(r == 0 || swing.failed() || *swing.swing <= *ranking[rows.rows[r - 1]].swing);
        }
    }

    void refusals()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, message);
        const CliRun run = testsupport::runCliCommand(QStringList{"sensitivity", m_fixture} + arguments);
        // The message is searched within stderr, which may hold more text.
        QCOMPARE(run.status, status);
        QCOMPARE(run.out, std::string());
        QVERIFY2(QString::fromStdString(run.err).contains(message), run.err.c_str());
    }
};

QTEST_GUILESS_MAIN(TestSensitivity)
#include "tst_sensitivity.moc"
