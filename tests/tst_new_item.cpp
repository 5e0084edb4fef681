// The new item editor without its widgets: the template fill, the ordered checks
// with their boxes and corrections, and the bytes of the saved database.

#include "Division_Database.h"
#include "allocation.h"
#include "errors.h"
#include "new_item.h"
#include "record_io.h"
#include "test_float.h"

#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <string>

using namespace carvalis;

namespace QTest {
// Lets QCOMPARE print an optional QString when a comparison fails: its text in double quotes, or
// "<no item>" when it holds nothing.
template <>
char *toString(const std::optional<QString> &cell)
{
    return cell ? QTest::toString(QString("\"%1\"").arg(*cell)) : qstrdup("<no item>");
}
} // namespace QTest

namespace {

// 26 fields of a loaded record; `bw` and `energy` vary, the rest is fixed.
std::string recordLine(const std::string &item, const std::string &coproduct, const std::string &group,
                       const std::string &bw, const std::string &energy = "0.354")
{
    // Fields in file order: the four name fields given as one text, the co-product, destination
    // "Human food", the tissue group and BW. Then come fifteen fixed numbers from water to the
    // activity coefficient, the maintenance energy, value 12.50 and carcass yield 0.53.
    return item + ";" + coproduct + ";Human food;" + group + ";" + bw +
           ";70.50;29.5;10;19;0.012;50;1000;742;0.06;0.3;0.45;3;55.352;49.167;0.17;" + energy + ";12.50;0.53";
}

// Puts a throwaway first line in front, since the reader drops it whatever it holds, then groups.
// qFatal stops the run on bad test data, and std::move lets value() hand the database out of the
// Expected.
GroupedDatabase databaseOf(const std::string &recordLines)
{
    auto store = readRecordText("any header\r\n" + recordLines);
    if (!store)
        qFatal("test database does not read: %s", store.problem().message.c_str());
    auto database = preparation_bdd(*store);
    if (!database)
        qFatal("test database does not group: %s", database.problem().message.c_str());
    return std::move(database).value();
}

// The numbers run BW, water, dry matter, lipids, proteins, value, the column order of the
// coproduct table as the error texts below name it.
CoproductRow makeRow(const QString &name, const QString &destination, const QString &group,
                     const std::array<Cell, kNumberColumns> &numbers)
{
    CoproductRow row;
    row.coproduct = name;
    row.destination = destination;
    row.group = group;
    row.numbers = numbers;
    return row;
}

// Only the name, group and BW vary. Water 70, dry matter 30, lipids 10, proteins 19 and value 3000
// are fixed.
CoproductRow rowWithBw(const QString &name, const QString &group, const QString &bw)
{
    return makeRow(name, "Human food", group, {bw, "70", "30", "10", "19", "3000"});
}

// A new item that passes every check: BW 60 (Carcass) and 40 (Others), carcass yield 0.6.
ItemEntries validEntries()
{
    ItemEntries e;
    e.name = ItemName{"Bovine", "Limousine", "Boeuf", "Organic"};
    e.rows[0] = rowWithBw("Meat", "Carcass", "60");
    e.rows[1] = rowWithBw("Skin", "Others", "40");
    // Parameters are in table order, from the Gompertz coefficient to the carcass yield. The yield
    // of 0.6 matches the Carcass BW of 60 out of 100. Energies run whole body, Carcass, GIT,
    // Liver, Others, the order of the default-values text.
    const char *parameters[kParameterRows] = {"0.012", "50", "1000", "742", "0.06", "0.3",
                                              "0.45",  "3",  "55.352", "49.167", "0.17", "0.6"};
    for (int r = 0; r < kParameterRows; ++r)
        e.parameters[static_cast<std::size_t>(r)] = QString::fromLatin1(parameters[r]);
    e.energies = {QString("0.613"), QString("0.354"), QString("4.024"), QString("2.013"), QString("0.343")};
    return e;
}

QString bwOf(const ItemEntries &e, int row) { return e.rows[static_cast<std::size_t>(row)].numbers[0].value_or("<none>"); }

// "<passes>" stands for no finding, so cases with and without a box compare through one QString
// column.
QString titleOf(const std::optional<Finding> &finding) { return finding ? finding->box.title : QString("<passes>"); }

// Uses the view's length, since a string_view need not end with a NUL.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

using EntriesChange = std::function<void(ItemEntries &)>;

} // namespace

// Registers the change type so that it can be a data column; each row carries a lambda that breaks
// valid entries in one way.
Q_DECLARE_METATYPE(EntriesChange)

class TestNewItem : public QObject {
    Q_OBJECT

private slots:
    void isfloatFollowsTheNumberSyntax_data();
    void isfloatFollowsTheNumberSyntax();
    void messageTablesHoldTheEighteenErrors();

    void eachErrorFlagShowsItsBox_data();
    void eachErrorFlagShowsItsBox();
    void eachErrorBoxShowsItsThreeTexts_data();
    void eachErrorBoxShowsItsThreeTexts();
    void errorBoxesHaveOneCancelButtonAndExactTexts();
    void onlyTheFirstOfSeveralFaultsIsReported();
    void anEmptyDatabaseHoldsNoExistingItem();

    void missingDataOffersDefaultsForEveryFilledRow();
    void aNonNumberCellIsReportedAfterMissingData_data();
    void aNonNumberCellIsReportedAfterMissingData();
    void whatPassesTheChecksCanBeCalculated_data();
    void whatPassesTheChecksCanBeCalculated();
    void energyRowZeroComesBeforeMassesAndTheOthersAfter();

    void totalMassTolerance_data();
    void totalMassTolerance();
    void totalMassAdjustmentScalesEachFilledRow();
    void carcassExampleConvergesInFivePresses();
    void aNanCarcassYieldShowsNoBox();
    void impossibleAdjustmentsChangeNothing_data();
    void impossibleAdjustmentsChangeNothing();

    void templateCopiesTheItemsRecords();
    void templateOfMoreThanSeventyRecordsIsCut();

    void savedBytesHoldLoadedRecordsThenTheNewItem();
    void savingWithoutDatabaseWritesHeaderAndNewItem();
};

// Accepted: signs, a dot on either side, exponents, infinity and NaN spellings in any case, and
// values beyond the double range such as 1e5000. Blanks, tabs, line ends and no-break spaces
// around the number are allowed, and an Arabic-Indic digit counts. Refused: decimal commas, digit
// group marks, hexadecimal, bare or incomplete exponents, a lone sign or dot, a blank after the
// sign, trailing letters and blanks alone.
void TestNewItem::isfloatFollowsTheNumberSyntax_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("number");
    for (const char *yes : {"5", "5.", ".5", "+.5", "-5", "1e3", "1.5E+3", "2e-3", "-Infinity", "INF", "NaN", "inf",
                            "1e5000", "-1e-400"})
        QTest::newRow(yes) << QString::fromLatin1(yes) << true;
    QTest::newRow("blanks, tab and line end around") << QString(" \t5\n ") << true;
    QTest::newRow("no-break space around") << QString::fromUtf8("\u00a05\u00a0") << true;
    QTest::newRow("Arabic-Indic digit") << QString::fromUtf8("\u0663.5") << true;
    QTest::newRow("blanks only") << QString("  \t ") << false;
    for (const char *no : {"", "0,5", "1 000", "1_000", "0x10", "1e", "e5", ".", "- 5", "abc", "5a", "+",
                           "1.2.3", "infinit", "nan1"})
        QTest::newRow(no[0] ? no : "empty") << QString::fromLatin1(no) << false;
}

void TestNewItem::isfloatFollowsTheNumberSyntax()
{
    QFETCH(QString, text);
    QFETCH(bool, number);
    QCOMPARE(isfloat(text), number);
}

// errorNames must hold kErrorCount distinct names, and each of the Title, Text and Details tables
// must be keyed by exactly those names, none missing and none extra. The data below lists
// eighteen: six about the name and the coproduct table, and twelve about the item parameters.
void TestNewItem::messageTablesHoldTheEighteenErrors()
{
    const std::set<std::string_view> names(errorNames.begin(), errorNames.end());
    QCOMPARE(names.size(), std::size_t(kErrorCount));
    for (const auto *table : {&Title, &Text, &Details}) {
        std::set<std::string_view> keys;
        for (const auto &entry : *table)
            keys.insert(entry.first);
        QVERIFY(keys == names);
    }
}

// Each row changes the valid entries in one way and names the first box title expected, or
// "<passes>". Species must be exactly Bovine, Ovine or Calf, so a lower-case letter, a trailing
// blank or a line break is refused. A breed of blanks and a co-product of empty text count as
// given. Co-products must start at row 0, though gaps after it pass. An item matching the
// database's only item in all but rearing passes.
void TestNewItem::eachErrorFlagShowsItsBox_data()
{
    QTest::addColumn<EntriesChange>("change");
    QTest::addColumn<QString>("title");
    // Uses the same four name fields as the one record of the database below.
    QTest::newRow("Error_Item") << EntriesChange([](ItemEntries &e) { e.name = {"Bovine", "Charolaise", "Boeuf", "Pasture"}; })
                                << "Existing Item";
    QTest::newRow("Error_Espece") << EntriesChange([](ItemEntries &e) { e.name.species = "Pig"; })
                                  << "No species provided or invalid species";
    QTest::newRow("Error_Race") << EntriesChange([](ItemEntries &e) { e.name.breed.clear(); }) << "No breed provided";
    QTest::newRow("Error_Category") << EntriesChange([](ItemEntries &e) { e.name.category.clear(); })
                                    << "No category provided";
    QTest::newRow("Error_Rearing") << EntriesChange([](ItemEntries &e) { e.name.rearing.clear(); })
                                   << "No rearing method provided";
    QTest::newRow("Error_Coproduct") << EntriesChange([](ItemEntries &e) { e.rows[0] = CoproductRow(); })
                                     << "No coproduct provided";
    const char *parameterTitles[kParameterRows] = {
        "No Gompertz coefficient provided",
        "No Empty Body Weight at Birth",
        "No Empty Body Weight at Maturity",
        "No Empty Body Weight at Slaughter Age",
        "No Birth Body Fat Percentage",
        "No Normal Mature Body Fat Percentage",
        "No Fat Percentage at Slaughter Age",
        "No Ratio of Body Weight Water to Protein",
        "No Protein Energy Content",
        "No Protein Lipid Content",
        "No Coefficient for Activity Energy",
        "No Carcass Yield",
    };
    // Each parameter gives two rows: one with no value at all and one with "0,5", which is not a
    // number. Both raise that parameter's title.
    for (std::size_t r = 0; r < kParameterRows; ++r) {
        const std::string missing = "parameter " + std::to_string(r) + " without item";
        const std::string comma = "parameter " + std::to_string(r) + " with a decimal comma";
        QTest::newRow(missing.c_str()) << EntriesChange([r](ItemEntries &e) { e.parameters[r].reset(); })
                                       << parameterTitles[r];
        QTest::newRow(comma.c_str()) << EntriesChange([r](ItemEntries &e) { e.parameters[r] = "0,5"; })
                                     << parameterTitles[r];
    }
    QTest::newRow("species in lower case") << EntriesChange([](ItemEntries &e) { e.name.species = "bovine"; })
                                           << "No species provided or invalid species";
    QTest::newRow("species with a blank") << EntriesChange([](ItemEntries &e) { e.name.species = "Bovine "; })
                                          << "No species provided or invalid species";
    QTest::newRow("species with a line break") << EntriesChange([](ItemEntries &e) { e.name.species = "Ovine\n"; })
                                               << "No species provided or invalid species";
    QTest::newRow("breed of blanks is a breed") << EntriesChange([](ItemEntries &e) { e.name.breed = "  "; })
                                                << "<passes>";
    QTest::newRow("calf") << EntriesChange([](ItemEntries &e) { e.name.species = "Calf"; }) << "<passes>";
    QTest::newRow("co-product with an empty text") << EntriesChange([](ItemEntries &e) { e.rows[0].coproduct = ""; })
                                                   << "<passes>";
    QTest::newRow("row 0 empty, row 2 filled") << EntriesChange([](ItemEntries &e) {
        e.rows[2] = e.rows[0];
        e.rows[0] = CoproductRow();
    }) << "No coproduct provided";
    QTest::newRow("gaps after row 0") << EntriesChange([](ItemEntries &e) { std::swap(e.rows[1], e.rows[3]); })
                                      << "<passes>";
    QTest::newRow("existing item only differs in rearing") << EntriesChange([](ItemEntries &e) {
        e.name = {"Bovine", "Charolaise", "Boeuf", "Stall"};
    }) << "<passes>";
}

// The database holds one item, Bovine Charolaise Boeuf Pasture; an empty finding prints as
// "<passes>".
void TestNewItem::eachErrorFlagShowsItsBox()
{
    QFETCH(EntriesChange, change);
    QFETCH(QString, title);
    const GroupedDatabase database = databaseOf(recordLine("Bovine;Charolaise;Boeuf;Pasture", "Meat", "Carcass", "60"));
    ItemEntries entries = validEntries();
    change(entries);
    QCOMPARE(titleOf(checkNewItem(entries, database)), title);
}

// Each tag is the error's key in the message tables, and the texts are compared character for
// character.
void TestNewItem::eachErrorBoxShowsItsThreeTexts_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("details");
    QTest::newRow("Error_Item") << "Existing Item" << "This item already exists in the database" << "You must change at leats one of the three characteristics (Breed, Category or Rearing Method)";
    QTest::newRow("Error_Espece") << "No species provided or invalid species" << "You must fill the field \"Species\" or this field is invalid" << "The species must be Bovine, Ovine or Calf";
    QTest::newRow("Error_Race") << "No breed provided" << "You must fill the field \"Breed\"" << "Examples: Charolaise, Limousine, etc.";
    QTest::newRow("Error_Category") << "No category provided" << "You must fill the field \"Category\"" << "Examples: Boeuf, Jeune Bovin, etc.";
    QTest::newRow("Error_Rearing") << "No rearing method provided" << "You must fill the field \"Rearing Method\"" << "Examples: Pasture, Stall, etc.";
    QTest::newRow("Error_Coproduct") << "No coproduct provided" << "You must enter at least one coproduct in the table" << "If you already entered coproducts, be sure to start at the first line and that your list has no break";
    QTest::newRow("Error_Gompertz") << "No Gompertz coefficient provided" << "You must provide a Gompertz coefficient" << "Recommended value for bovine: 0.012 ; for ovine: 0.03";
    QTest::newRow("Error_EBW0") << "No Empty Body Weight at Birth" << "You must provide a value for the Empty Body Weight at Birth" << "Recommended value for bovine: 50 ; for ovine: 5";
    QTest::newRow("Error_EBWm") << "No Empty Body Weight at Maturity" << "You must provide a value for the Empty Body Weight at Maturity" << "Recommended value for bovine: 1000 ; for ovine: 65";
    QTest::newRow("Error_EBWsl") << "No Empty Body Weight at Slaughter Age" << "You must provide a value for the Empty Body Weight at Slaughter Age" << "Recommended value for bovine: 742 ; for ovine: 39 ; for calf: 252";
    QTest::newRow("Error_FAT0") << "No Birth Body Fat Percentage" << "You must provide a value for the Birth Body Fat Percentage" << "Recommended value for bovine: 0.06 ; for ovine: 0.01";
    QTest::newRow("Error_FATm") << "No Normal Mature Body Fat Percentage" << "You must provide a value for the Normal Mature Body Fat Percentage" << "Recommended value for bovine: 0.3 ; for ovine: 0.25";
    QTest::newRow("Error_FATmax") << "No Fat Percentage at Slaughter Age" << "You must provide a value for the Fat Percentage at Slaughter Age" << "Recommended value for bovine: 0.45 ; for ovine: 0.33";
    QTest::newRow("Error_Rwp") << "No Ratio of Body Weight Water to Protein" << "You must provide a value for the Ratio of Body Weight Water to Protein" << "Recommended value for bovine: 3 ; for ovine: 3.5";
    QTest::newRow("Error_z1") << "No Protein Energy Content" << "You must provide a value for the Protein Energy Content" << "Recommended value: 55.352";
    QTest::newRow("Error_z2") << "No Protein Lipid Content" << "You must provide a value for the Lipid Energy Content" << "Recommended value: 49.167";
    QTest::newRow("Error_act_coeff") << "No Coefficient for Activity Energy" << "You must provide a value for the coefficient for Activity Energy" << "Recommended value for bovine: 0.17 ; for ovine: 0.0107";
    QTest::newRow("Error_Carcass_Yield") << "No Carcass Yield" << "You must provide a value for the Carcass Yield" << "Recommended value for bovine: 0.53 ; for ovine : 0.48";
}

// The tables hold each text exactly, and the box of each error shows them.
void TestNewItem::eachErrorBoxShowsItsThreeTexts()
{
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, details);
    // The data tag is also the key into Title, Text and Details.
    const std::string name = QTest::currentDataTag();
    QCOMPARE(q(Title.at(name)), title);
    QCOMPARE(q(Text.at(name)), text);
    QCOMPARE(q(Details.at(name)), details);

    // Finds the error's position in errorNames. The first six positions are raised by the edits
    // below, in that order. From position 6 on, the code clears parameter index − 6, so position 6
    // clears parameter 0, the Gompertz coefficient.
    const std::size_t index = static_cast<std::size_t>(
        std::find(errorNames.begin(), errorNames.end(), std::string_view(name)) - errorNames.begin());
    ItemEntries entries = validEntries();
    const std::array<std::function<void()>, 6> raise = {
        [&] { entries.name = {"Bovine", "Charolaise", "Boeuf", "Pasture"}; },
        [&] { entries.name.species = "Pig"; },
        [&] { entries.name.breed.clear(); },
        [&] { entries.name.category.clear(); },
        [&] { entries.name.rearing.clear(); },
        [&] { entries.rows[0] = CoproductRow(); },
    };
    if (index < raise.size())
        raise[index]();
    else
        entries.parameters[index - raise.size()].reset();
    const GroupedDatabase database = databaseOf(recordLine("Bovine;Charolaise;Boeuf;Pasture", "Meat", "Carcass", "60"));
    // Valid entries raise nothing else, so the error raised above is the first finding.
    const std::optional<Finding> finding = checkNewItem(entries, database);
    QVERIFY(finding);
    // These boxes carry no informative text, only title, text and details.
    QCOMPARE(QStringList({finding->box.title, finding->box.text, finding->box.informative, finding->box.details}),
             QStringList({title, text, QString(), details}));
}

// An empty GroupedDatabase holds no item, so only the entries can raise a box. A flag error offers
// a single "Cancel" button, no second button, no corrected entries and no refusal box.
void TestNewItem::errorBoxesHaveOneCancelButtonAndExactTexts()
{
    ItemEntries entries = validEntries();
    entries.name.species = "";
    const std::optional<Finding> species = checkNewItem(entries, GroupedDatabase());
    QVERIFY(species);
    QCOMPARE(species->box.text, QString("You must fill the field \"Species\" or this field is invalid"));
    QCOMPARE(species->box.details, QString("The species must be Bovine, Ovine or Calf"));
    QVERIFY(species->box.informative.isEmpty());
    QCOMPARE(species->box.yesButton, QString("Cancel"));
    QVERIFY(species->box.noButton.isEmpty());
    QVERIFY(!species->corrected && !species->refusal);

    entries = validEntries();
    // The text "x" in parameter 9 raises the same box as a missing value would.
    entries.parameters[9] = "x";
    const std::optional<Finding> z2 = checkNewItem(entries, GroupedDatabase());
    QVERIFY(z2);
    QCOMPARE(z2->box.title, QString("No Protein Lipid Content"));
    QCOMPARE(z2->box.text, QString("You must provide a value for the Lipid Energy Content"));
    QCOMPARE(z2->box.details, QString("Recommended value: 49.167"));
    QCOMPARE(q(Details.at("Error_Item")),
             QString("You must change at leats one of the three characteristics (Breed, Category or Rearing Method)"));
}

// The database holds the very item of validEntries. With breed, parameter 0 and energy 0 all
// missing, only flags 2 (breed) and 6 (Gompertz) are set: the name no longer matches the database,
// and missing energies are not among the flags. Each following step clears the reported fault and
// shows which one comes next.
void TestNewItem::onlyTheFirstOfSeveralFaultsIsReported()
{
    const GroupedDatabase database = databaseOf(recordLine("Bovine;Limousine;Boeuf;Organic", "Meat", "Carcass", "60"));
    ItemEntries entries = validEntries();
    entries.name.breed.clear();
    entries.parameters[0].reset();
    entries.energies[0].reset();

    std::array<bool, kErrorCount> expected{};
    expected[2] = expected[6] = true;
    QVERIFY(errorFlags(entries, database) == expected);
    QCOMPARE(titleOf(checkNewItem(entries, database)), QString("No breed provided"));
    entries.name.breed = "Limousine";
    // Now the database holds the very item: that comes before everything.
    QCOMPARE(titleOf(checkNewItem(entries, database)), QString("Existing Item"));
    entries.name.breed = "Blonde";
    QCOMPARE(titleOf(checkNewItem(entries, database)), QString("No Gompertz coefficient provided"));
    entries.parameters[0] = "0.012";
    // Missing energy row 0 comes after all the flag errors.
    QCOMPARE(titleOf(checkNewItem(entries, database)), QString("Energetic data missing"));
}

// With no records there is nothing to match, so valid entries raise no flag and no box.
void TestNewItem::anEmptyDatabaseHoldsNoExistingItem()
{
    QVERIFY((errorFlags(validEntries(), GroupedDatabase()) == std::array<bool, kErrorCount>{}));
    QVERIFY(!checkNewItem(validEntries(), GroupedDatabase()));
}

// Row 1 gets a placeholder destination and no dry matter. Row 3 becomes a new Blood row with
// placeholder destination and group, no water, and BW "abc" and dry matter "" as texts. Row 5 has
// a BW and a placeholder group but no co-product, so it is not a filled row.
void TestNewItem::missingDataOffersDefaultsForEveryFilledRow()
{
    ItemEntries entries = validEntries();
    entries.rows[1].destination = placeholderText();
    entries.rows[1].numbers[2].reset();
    entries.rows[3] = makeRow("Blood", placeholderText(), placeholderText(), {"abc", std::nullopt, "", "1", "2", "3"});
    entries.rows[5].numbers[0] = "7"; // not a filled row: left alone
    entries.rows[5].group = placeholderText();

    const std::optional<Finding> finding = checkNewItem(entries, GroupedDatabase());
    QVERIFY(finding);
    const BoxText &box = finding->box;
    QCOMPARE(box.title, QString("Missing data"));
    QCOMPARE(box.text, QString("Some data are missing"));
    QCOMPARE(box.informative, QString("You can use default value (see details)"));
    QCOMPARE(box.details, QString::fromUtf8("Default values will be: \n\n Destination : C1-C2 for disposal \n Group of "
                                            "Tissus : Others \n Toutes les valeurs numériques : 0"));
    QCOMPARE(box.yesButton, QString("Use default values"));
    QCOMPARE(box.noButton, QString("Manual input"));
    QVERIFY(finding->corrected);

    // The correction puts "C1-C2 for disposal" in a placeholder destination, "Others" in a
    // placeholder group and "0" in a cell that holds nothing. Texts such as "abc" and "" are kept
    // for the number check that follows, and row 5 stays unchanged.
    ItemEntries expected = entries;
    expected.rows[1].destination = "C1-C2 for disposal";
    expected.rows[1].numbers[2] = "0";
    expected.rows[3].destination = "C1-C2 for disposal";
    expected.rows[3].group = "Others";
    expected.rows[3].numbers[1] = "0";
    for (std::size_t r = 0; r < kCoproductRows; ++r) {
        const CoproductRow &got = finding->corrected->rows[r], &want = expected.rows[r];
        QCOMPARE(got.destination, want.destination);
        QCOMPARE(got.group, want.group);
        QVERIFY2(got.numbers == want.numbers, qPrintable(QString("row %1").arg(r)));
    }
}

// Rows are shown from 1, so entries row 1 appears as "Row 2", named by its co-product. The column
// title is quoted as it stands in the table, followed by the text as entered, even when it is
// empty.
void TestNewItem::aNonNumberCellIsReportedAfterMissingData_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("where");
    QTest::newRow("letters") << 1 << "abc" << R"x(Row 2 (coproduct "Skin"), column "Water (%)": "abc")x";
    QTest::newRow("empty text") << 5 << "" << QString::fromUtf8(R"x(Row 2 (coproduct "Skin"), column "Value (€/t)": "")x");
    QTest::newRow("decimal comma") << 0 << "40,0" << R"x(Row 2 (coproduct "Skin"), column "BW (%)": "40,0")x";
}

void TestNewItem::aNonNumberCellIsReportedAfterMissingData()
{
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(QString, where);
    ItemEntries entries = validEntries();
    entries.rows[1].numbers[static_cast<std::size_t>(column)] = text;
    // An invalid number is reported before missing energies.
    entries.energies[0].reset(); // would be the next report
    const std::optional<Finding> finding = checkNewItem(entries, GroupedDatabase());
    QVERIFY(finding);
    QCOMPARE(finding->box.title, QString("Invalid number"));
    QCOMPARE(finding->box.informative, where);
    QCOMPARE(finding->box.yesButton, QString("Cancel"));
    QVERIFY(finding->box.noButton.isEmpty());
    QVERIFY(!finding->corrected && !finding->refusal);
    // The same entries give no records either.
    QVERIFY(!newItemRecords(entries));

    // Missing data is reported first.
    entries.rows[0].numbers[3].reset();
    QCOMPARE(titleOf(checkNewItem(entries, GroupedDatabase())), QString("Missing data"));
}

// Non-finite values are refused only in fields the calculation reads: a row's BW, lipids, proteins
// and value, parameters such as Gompertz, EBWsl and the activity coefficient, and the energy of
// any group some row uses. validEntries has Carcass and Others rows, so energy rows 1 and 4 are
// read and row 2, GIT, is not. The location text counts rows and parameter rows from 1.
void TestNewItem::whatPassesTheChecksCanBeCalculated_data()
{
    QTest::addColumn<EntriesChange>("change");
    QTest::addColumn<QString>("text"); // of the box, empty when the item passes
    QTest::addColumn<QString>("where");
    const QString coproducts = "A value of the coproduct table is not a finite number";
    const QString parameters = "A value of the item parameter table is not a finite number";
    const QString energies = "A value of the energy table is not a finite number";
    // Each helper returns a change that writes one text into one cell of the coproduct, parameter
    // or energy table.
    auto cell = [](int row, int column, const char *text) {
        return EntriesChange([=](ItemEntries &e) {
            e.rows[static_cast<std::size_t>(row)].numbers[static_cast<std::size_t>(column)] = text;
        });
    };
    auto parameter = [](int row, const char *text) {
        return EntriesChange([=](ItemEntries &e) { e.parameters[static_cast<std::size_t>(row)] = text; });
    };
    auto energy = [](int row, const char *text) {
        return EntriesChange([=](ItemEntries &e) { e.energies[static_cast<std::size_t>(row)] = text; });
    };
    QTest::newRow("BW inf") << cell(0, 0, "inf") << coproducts << R"x(Row 1 (coproduct "Meat"), column "BW (%)": "inf")x";
    QTest::newRow("lipids nan") << cell(1, 3, "nan") << coproducts
                                << R"x(Row 2 (coproduct "Skin"), column "Lipids  (%)": "nan")x";
    QTest::newRow("proteins -inf") << cell(1, 4, "-inf") << coproducts
                                   << R"x(Row 2 (coproduct "Skin"), column "Proteins (%)": "-inf")x";
    // Blanks around NaN do not hide it.
    QTest::newRow("value NaN") << cell(0, 5, " NaN ") << coproducts
                               << QString::fromUtf8(R"x(Row 1 (coproduct "Meat"), column "Value (€/t)": " NaN ")x");
    QTest::newRow("Gompertz inf") << parameter(0, "inf") << parameters << R"x(Row 1 (Gompertz Coeff.): "inf")x";
    QTest::newRow("EBWsl nan") << parameter(3, "nan") << parameters << R"x(Row 4 (EBWsl): "nan")x";
    QTest::newRow("activity -infinity") << parameter(10, "-infinity") << parameters
                                        << R"x(Row 11 (Act. Coeff.): "-infinity")x";
    QTest::newRow("energy of a used group") << energy(4, "inf") << energies << R"x(Row 5 (Others): "inf")x";
    QTest::newRow("energy of Carcass") << energy(1, "nan") << energies << R"x(Row 2 (Carcass): "nan")x";
    // Fields that the calculation does not read may hold any number.
    QTest::newRow("water inf") << cell(0, 1, "inf") << QString() << QString();
    QTest::newRow("dry matter nan") << cell(1, 2, "nan") << QString() << QString();
    QTest::newRow("FATsl inf") << parameter(6, "inf") << QString() << QString();
    QTest::newRow("carcass yield nan") << parameter(11, "nan") << QString() << QString();
    QTest::newRow("energy of an unused group") << energy(2, "inf") << QString() << QString();
}

// Nothing that can never be calculated is saved: an item either stops at a box
// or gives records whose allocation factors compute.
void TestNewItem::whatPassesTheChecksCanBeCalculated()
{
    QFETCH(EntriesChange, change);
    QFETCH(QString, text);
    QFETCH(QString, where);
    ItemEntries entries = validEntries();
    change(entries);
    const std::optional<Finding> finding = checkNewItem(entries, GroupedDatabase());
    // An empty text means the entries pass; they must then turn into records whose allocation
    // factors compute.
    if (text.isEmpty()) {
        QVERIFY2(!finding, qPrintable(titleOf(finding)));
        const Expected<std::vector<CoproductRecord>> records = newItemRecords(entries);
        QVERIFY(records);
        const Expected<Alloc_fact> alloc = computeAllocation(*records);
        QVERIFY2(alloc, alloc ? "" : alloc.problem().message.c_str());
        return;
    }
    QVERIFY(finding);
    QCOMPARE(finding->box.title, QString("Invalid number"));
    QCOMPARE(finding->box.text, text);
    QCOMPARE(finding->box.informative, where);
    QVERIFY(finding->box.details.contains("cannot be calculated with nan or an infinity"));
    QCOMPARE(finding->box.yesButton, QString("Cancel"));
    QVERIFY(!finding->corrected && !finding->refusal);
    // The same entries without the fault pass.
    QVERIFY(!checkNewItem(validEntries(), GroupedDatabase()));
}

// Energy row 0 is missing, row 3 holds "abc", and BW totals 60 + 35 = 95. The missing row 0 is
// reported before the total mass. The correction puts its default into every energy that is
// missing or not a number, and keeps the 0.5.
void TestNewItem::energyRowZeroComesBeforeMassesAndTheOthersAfter()
{
    ItemEntries entries = validEntries();
    entries.energies[0].reset();
    entries.energies[1] = "0.5";
    entries.energies[3] = "abc";
    entries.rows[1].numbers[0] = "35"; // total 95
    std::optional<Finding> finding = checkNewItem(entries, GroupedDatabase());
    QVERIFY(finding);
    QCOMPARE(finding->box.title, QString("Energetic data missing"));
    QCOMPARE(finding->box.text, QString("Some energetic parameters are missing"));
    QCOMPARE(finding->box.details, QString("Default values will be: \n\n Whole Body : 0.613 \n Carcass : 0.354 \n GIT : "
                                           "4.024 \n Liver : 2.013 \n Others : 0.343"));
    QCOMPARE(finding->box.yesButton, QString("Use default values"));
    QCOMPARE(finding->box.noButton, QString("Manual input"));
    QVERIFY(finding->corrected);
    const std::array<Cell, kEnergyRows> defaulted = {QString("0.613"), QString("0.5"), QString("4.024"),
                                                     QString("2.013"), QString("0.343")};
    QVERIFY(finding->corrected->energies == defaulted);

    // Once row 0 is set, the total of 95 is reported before the "abc" in row 3. With BW back at 40
    // the energy box returns, and its correction changes only row 3.
    entries.energies[0] = "0.7";
    QCOMPARE(titleOf(checkNewItem(entries, GroupedDatabase())), QString("Total mass is not 100%"));
    entries.rows[1].numbers[0] = "40";
    finding = checkNewItem(entries, GroupedDatabase());
    QCOMPARE(titleOf(finding), QString("Energetic data missing"));
    const std::array<Cell, kEnergyRows> onlyRow3 = {QString("0.7"), QString("0.5"), QString("4.024"),
                                                    QString("2.013"), QString("0.343")};
    QVERIFY(finding->corrected->energies == onlyRow3);
}

// A total that differs from 100 by 0.009 passes, while 100.01 or 99.99 as entered is reported. The
// total is shown with two decimals, so 98.5 appears as "98.50%".
void TestNewItem::totalMassTolerance_data()
{
    QTest::addColumn<QString>("bw");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    const QString head = "The sum of the mass of the coproducts is not equal to 100% but to : ";
    QTest::newRow("100.009") << "100.009" << "<passes>" << "";
    QTest::newRow("99.991") << "99.991" << "<passes>" << "";
    QTest::newRow("100.01") << "100.01" << "Total mass is not 100%" << head + "100.01%";
    QTest::newRow("99.99") << "99.99" << "Total mass is not 100%" << head + "99.99%";
    QTest::newRow("98.5") << "98.5" << "Total mass is not 100%" << head + "98.50%";
}

void TestNewItem::totalMassTolerance()
{
    QFETCH(QString, bw);
    QFETCH(QString, title);
    QFETCH(QString, text);
    ItemEntries entries = validEntries();
    // A single Others row carries the whole mass.
    entries.rows[0] = rowWithBw("Meat", "Others", bw);
    entries.rows[1] = CoproductRow();
    entries.parameters[11] = "0"; // no Carcass row: calculated yield 0
    const std::optional<Finding> finding = checkNewItem(entries, GroupedDatabase());
    QCOMPARE(titleOf(finding), title);
    if (!finding)
        return;
    QCOMPARE(finding->box.text, text);
    QCOMPARE(finding->box.informative, QString("Do you want to use automatic adjustment ? (see details)"));
    QCOMPARE(finding->box.details,
             QString("The mass fraction of each coproduct will be multiplicated by : \n\n the ratio between 100% and "
                     "current total mass \n\n Automatic adjustment is not recommended if the current total is far "
                     "from 100%. Better check first if no coproduct have been forgotten"));
    QCOMPARE(finding->box.yesButton, QString("Automatic adjustment"));
    QCOMPARE(finding->box.noButton, QString("Manual adjustment"));
}

// Filled rows 0, 2 and 5 total 20 + 30 + 40 = 90, so each BW is multiplied by 100/90 and written
// with four decimals: 20 gives 22.2222. Row 6 has BW 50 but no co-product, so it counts neither in
// the total nor in the scaling. Row 1 stays without a BW.
void TestNewItem::totalMassAdjustmentScalesEachFilledRow()
{
    ItemEntries entries = validEntries();
    entries.rows[0] = rowWithBw("A", "Carcass", "20");
    entries.rows[1] = CoproductRow();
    entries.rows[2] = rowWithBw("B", "Others", "30");
    entries.rows[5] = rowWithBw("C", "Others", "40");
    entries.rows[6].numbers[0] = "50"; // not filled
    const std::optional<Finding> finding = checkNewItem(entries, GroupedDatabase());
    QCOMPARE(titleOf(finding), QString("Total mass is not 100%"));
    QVERIFY(finding->corrected);
    QCOMPARE(bwOf(*finding->corrected, 0), QString("22.2222"));
    QCOMPARE(bwOf(*finding->corrected, 2), QString("33.3333"));
    QCOMPARE(bwOf(*finding->corrected, 5), QString("44.4444"));
    QCOMPARE(bwOf(*finding->corrected, 6), QString("50"));
    QVERIFY(!finding->corrected->rows[1].numbers[0]);
}

// The entered carcass yield is 0.5, against 60% of the mass in Carcass. The first press moves the
// Carcass row to 50 (60 × 0.5/0.6) and the other row to 48 (40 × 0.6/0.5), a total of 98. The
// second press scales both by 100/98. The third brings Carcass back to 50 and the other row to
// 48.9796 × 0.510204/0.5. The fourth scales by 100 over the new total of 99.9792, after which a
// fifth check finds nothing.
void TestNewItem::carcassExampleConvergesInFivePresses()
{
    ItemEntries entries = validEntries();
    entries.parameters[11] = "0.5";
    const QString carcass = "Calculated carcass yield is different from entered carcass yield";
    const QString total = "Total mass is not 100%";
    struct Press {
        QString title, text, bw0, bw1;
    };
    const QString head = "The sum of the mass of the coproducts is not equal to 100% but to : ";
    const Press presses[] = {
        {carcass, carcass, "50.0", "48.0"},
        {total, head + "98.00%", "51.0204", "48.9796"},
        {carcass, carcass, "50.0", "49.9791756768"},
        {total, head + "99.98%", "50.0104", "49.9896"},
    };
    for (const Press &press : presses) {
        const std::optional<Finding> finding = checkNewItem(entries, GroupedDatabase());
        QCOMPARE(titleOf(finding), press.title);
        QCOMPARE(finding->box.text, press.text);
        QVERIFY(finding->corrected);
        // Each correction becomes the input of the next check.
        entries = *finding->corrected;
        QCOMPARE(bwOf(entries, 0), press.bw0);
        QCOMPARE(bwOf(entries, 1), press.bw1);
    }
    QVERIFY(!checkNewItem(entries, GroupedDatabase()));
}

// A yield of nan is not reported as an invalid number, because the carcass yield is not among the
// values the calculation reads, and it raises no carcass-yield box either.
void TestNewItem::aNanCarcassYieldShowsNoBox()
{
    ItemEntries entries = validEntries();
    entries.parameters[11] = "nan";
    QVERIFY(!checkNewItem(entries, GroupedDatabase()));
}

// In each case no ratio can be applied: a total of 0, an entered yield of 0, Carcass rows that
// weigh 0, or no Carcass row at all. The reason names the value, e.g. "0.00%" or "0.0".
void TestNewItem::impossibleAdjustmentsChangeNothing_data()
{
    QTest::addColumn<EntriesChange>("change");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("reason");
    const QString carcass = "Calculated carcass yield is different from entered carcass yield";
    QTest::newRow("total of 0") << EntriesChange([](ItemEntries &e) {
        e.rows[0].numbers[0] = "0";
        e.rows[1].numbers[0] = "0";
    }) << "Total mass is not 100%"
                                << "The current total mass is 0.00%: no ratio brings it to 100%.";
    QTest::newRow("entered carcass yield of 0") << EntriesChange([](ItemEntries &e) { e.parameters[11] = "0"; })
                                                << carcass
                                                << "The masses cannot be adjusted to an entered carcass yield of 0.0.";
    QTest::newRow("Carcass rows weighing 0") << EntriesChange([](ItemEntries &e) {
        e.rows[0].numbers[0] = "0";
        e.rows[1].numbers[0] = "100";
    }) << carcass << "The coproducts of the group Carcass weigh 0% in all: they cannot be scaled to the entered "
                     "carcass yield.";
    // As after "Use default values", which puts every unset group to "Others":
    // the adjustment would multiply every mass by 0.
    QTest::newRow("no Carcass row") << EntriesChange([](ItemEntries &e) { e.rows[0].group = "Others"; })
                                    << carcass
                                    << "The coproducts of the group Carcass weigh 0% in all: they cannot be scaled "
                                       "to the entered carcass yield.";
}

// The finding still offers "Automatic adjustment" but holds a refusal box instead of corrected
// entries. The refusal's informative text is the reason followed by a fixed sentence.
void TestNewItem::impossibleAdjustmentsChangeNothing()
{
    QFETCH(EntriesChange, change);
    QFETCH(QString, title);
    QFETCH(QString, reason);
    ItemEntries entries = validEntries();
    change(entries);
    const std::optional<Finding> finding = checkNewItem(entries, GroupedDatabase());
    QCOMPARE(titleOf(finding), title);
    QCOMPARE(finding->box.yesButton, QString("Automatic adjustment"));
    QVERIFY(!finding->corrected);
    QVERIFY(finding->refusal);
    QCOMPARE(finding->refusal->title, QString("Automatic adjustment impossible"));
    QCOMPARE(finding->refusal->text, QString("The masses of the coproducts cannot be adjusted automatically"));
    QCOMPARE(finding->refusal->informative,
             reason + " Nothing has been changed: please adjust the masses manually.");
    QCOMPARE(finding->refusal->yesButton, QString("OK"));
    QVERIFY(finding->refusal->noButton.isEmpty());
}

void TestNewItem::templateCopiesTheItemsRecords()
{
    // Grouped order sorts by co-product name: A (Carcass), B (GIT), C (Carcass).
    const std::string item = "Bovine;Charolaise;Boeuf;Pasture";
    // The file order is C, A, B; the fourth record belongs to the Stall item and must not be
    // copied.
    const GroupedDatabase database = databaseOf(
        recordLine(item, "C", "Carcass", "abc", "3.3") + "\n" + recordLine(item, "A", "Carcass", "25", "1.1") + "\n" +
        recordLine(item, "B", "GIT", "12.3", "2.2") + "\n" +
        recordLine("Bovine;Charolaise;Boeuf;Stall", "D", "whole body", "100", "9.9") + "\n");
    ItemEntries entries;
    // clearCoproductRows empties the rows before the fill but keeps the parameters.
    entries.rows[5] = rowWithBw("old", "Others", "1"); // cleared by the caller before the fill
    entries.parameters[0] = "old";
    entries.energies = {QString("e0"), QString("e1"), QString("e2"), QString("e3"), QString("e4")};
    clearCoproductRows(entries);
    QVERIFY(!entries.rows[5].filled());
    QCOMPARE(entries.parameters[0], Cell("old"));
    entries.name = ItemName{"Bovine", "Charolaise", "Boeuf", "Pasture"};

    // BW gets four decimals when it is a number ("25" gives "25.0000") and is copied as written
    // otherwise ("abc"). Other numbers keep their text, e.g. "70.50". Parameters come from the
    // item's records, so the carcass yield is 0.53. Of the two Carcass records, A gives energy 1.1
    // and C gives 3.3, and row 1 holds 3.3 from C, which comes later in grouped order. Energy rows
    // whose groups have no record keep e0, e3 and e4.
    const TemplateResult result = fillFromTemplate(entries, database);
    QCOMPARE(result.recordsNotCopied, std::size_t(0));
    const ItemEntries &e = result.entries;
    QCOMPARE(e.rows[0].coproduct, Cell("A"));
    QCOMPARE(e.rows[1].coproduct, Cell("B"));
    QCOMPARE(e.rows[2].coproduct, Cell("C"));
    QVERIFY(!e.rows[3].filled());
    QCOMPARE(e.rows[0].destination, QString("Human food"));
    QCOMPARE(e.rows[1].group, QString("GIT"));
    QCOMPARE(bwOf(e, 0), QString("25.0000"));
    QCOMPARE(bwOf(e, 1), QString("12.3000"));
    QCOMPARE(bwOf(e, 2), QString("abc"));
    const std::array<Cell, kNumberColumns> rest = {QString("25.0000"), QString("70.50"), QString("29.5"),
                                                   QString("10"),      QString("19"),    QString("12.50")};
    QVERIFY(e.rows[0].numbers == rest);
    const char *parameters[kParameterRows] = {"0.012", "50",     "1000",   "742",  "0.06", "0.3",
                                              "0.45",  "3",      "55.352", "49.167", "0.17", "0.53"};
    for (std::size_t r = 0; r < kParameterRows; ++r)
        QCOMPARE(e.parameters[r], Cell(parameters[r]));
    const std::array<Cell, kEnergyRows> energies = {QString("e0"), QString("3.3"), QString("2.2"), QString("e3"),
                                                    QString("e4")};
    QVERIFY(e.energies == energies);

    // A group of "whole body" fills energy row 0; an unknown destination and group stay on the placeholder.
    const GroupedDatabase odd = databaseOf(
        "Ovine;Texel;Agneau;Pasture;Meat;Human Food;whole body;100;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;4.4;16;17\n"
        "Ovine;Texel;Agneau;Pasture;Skin;Pet food;Bones;0;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;5.5;16;17\n");
    entries.name = ItemName{"Ovine", "Texel", "Agneau", "Pasture"};
    const ItemEntries o = fillFromTemplate(entries, odd).entries;
    QCOMPARE(o.rows[0].destination, placeholderText());
    QCOMPARE(o.rows[0].group, QString("whole body"));
    QCOMPARE(o.rows[1].destination, QString("Pet food"));
    QCOMPARE(o.rows[1].group, placeholderText());
    QCOMPARE(o.energies[0], Cell("4.4"));
    QCOMPARE(o.parameters[11], Cell("17"));
}

void TestNewItem::templateOfMoreThanSeventyRecordsIsCut()
{
    // The 72 records are named P00 to P71 so that grouped order by co-product name follows i. All
    // are Carcass except P71, a Liver record, and each carries i as its energy.
    std::string lines;
    for (int i = 0; i < 72; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "P%02d", i);
        lines += recordLine("Calf;Holstein;Veal;Stall", name, i == 71 ? "Liver" : "Carcass", "1", std::to_string(i)) + "\n";
    }
    ItemEntries entries;
    entries.name = ItemName{"Calf", "Holstein", "Veal", "Stall"};
    const TemplateResult result = fillFromTemplate(entries, databaseOf(lines));
    // The table holds rows 0 to 69, so P70 and P71 are left out and the last copied row is P69.
    QCOMPARE(result.recordsNotCopied, std::size_t(2));
    QCOMPARE(result.entries.rows[69].coproduct, Cell("P69"));
    QCOMPARE(result.entries.energies[3], Cell("71")); // the records beyond row 70 still give their group's energy

    const BoxText box = templateTruncatedBox(result.recordsNotCopied);
    QCOMPARE(box.title, QString("Template too long"));
    QCOMPARE(box.informative, QString("The table holds 70 coproducts: 2 coproducts of the template were not copied."));
    QCOMPARE(box.yesButton, QString("OK"));
    QVERIFY(box.noButton.isEmpty());
}

// Five records in mixed file order fall into two groups: Bovine Charolaise Boeuf, whose Pasture
// and Stall records share one, and Ovine Texel Agneau.
void TestNewItem::savedBytesHoldLoadedRecordsThenTheNewItem()
{
    const GroupedDatabase database =
        databaseOf(recordLine("Ovine;Texel;Agneau;Pasture", "Liver", "Liver", "5") + "\r\n" +
                   recordLine("Bovine;Charolaise;Boeuf;Pasture", "Skin", "Others", "7") + "\r\n" +
                   recordLine("Bovine;Charolaise;Boeuf;Stall", "Bones", "Others", "12.50") + "\r\n" +
                   recordLine("Ovine;Texel;Agneau;Pasture", "Blood", "Others", "4") + "\r\n" +
                   recordLine("Bovine;Charolaise;Boeuf;Pasture", "Meat", "Carcass", "60") + "\r\n");
    QCOMPARE(database.groupCount(), std::size_t(2));

    // The new item fills rows 0, 1 and 4, its breed holds the separator, and its numbers are
    // written in varied ways. newItemRecords runs without the checks and returns one record per
    // filled row.
    ItemEntries entries = validEntries();
    entries.name = ItemName{"Bovine", "Char;olaise", "Boeuf", "Organic"};
    entries.rows[0] = makeRow("Meat", "Human food", "Carcass", {"12.50", "7", "0.00001", " 5 ", "19", "3000"});
    entries.rows[1] = makeRow("Skin", "Skin tannery C3", "Others", {"40", "60", "40", "1e1", "20", "+250"});
    entries.rows[4] = makeRow("Liver", "Pet food", "Liver", {"1.5", "70", "30", "5", "20", "100"});
    const Expected<std::vector<CoproductRecord>> records = newItemRecords(entries);
    QVERIFY(records);
    QCOMPARE(records->size(), std::size_t(3));

    // The saved file is the title row, then the loaded records in grouped order with their texts
    // as read ("12.50" stays), then the new item's records in row order. New numbers are
    // rewritten: "12.50" as 12.5, "7" as 7.0, "0.00001" as 1e-05, " 5 " as 5.0, "1e1" as 10.0 and
    // "+250" as 250.0. The breed is quoted. Each new record gets its group's energy (Carcass
    // 0.354, Others 0.343, Liver 2.013) and carcass yield 0.6.
    const std::string tail = ";0.012;50.0;1000.0;742.0;0.06;0.3;0.45;3.0;55.352;49.167;0.17;";
    const std::string expected =
        "Species;Breed;Category;Rearing Method;Co-product;Destination;Group of tissues;BW (%);Water (%);DM  (%);"
        "Lipids  (%);Proteins (%);Gompertz Coeff.;EBW0;EBWm;EBWsl;FAT0;FATm;FATsl;Rwp;Z1prot;Z2lip;Act. Coeff.;"
        "Energy for Maint.;Value;Carcass Yield\r\n" +
        recordLine("Bovine;Charolaise;Boeuf;Pasture", "Meat", "Carcass", "60") + "\r\n" +
        recordLine("Bovine;Charolaise;Boeuf;Pasture", "Skin", "Others", "7") + "\r\n" +
        recordLine("Bovine;Charolaise;Boeuf;Stall", "Bones", "Others", "12.50") + "\r\n" +
        recordLine("Ovine;Texel;Agneau;Pasture", "Blood", "Others", "4") + "\r\n" +
        recordLine("Ovine;Texel;Agneau;Pasture", "Liver", "Liver", "5") + "\r\n" +
        "Bovine;\"Char;olaise\";Boeuf;Organic;Meat;Human food;Carcass;12.5;7.0;1e-05;5.0;19.0" + tail +
        "0.354;3000.0;0.6\r\n"
        "Bovine;\"Char;olaise\";Boeuf;Organic;Skin;Skin tannery C3;Others;40.0;60.0;40.0;10.0;20.0" + tail +
        "0.343;250.0;0.6\r\n"
        "Bovine;\"Char;olaise\";Boeuf;Organic;Liver;Pet food;Liver;1.5;70.0;30.0;5.0;20.0" + tail +
        "2.013;100.0;0.6\r\n";
    const std::string bytes = newDatabaseBytes(database, *records);
    QCOMPARE(QString::fromStdString(bytes), QString::fromStdString(expected));

    // The quoted breed reads back whole, and the file opens again.
    const auto reread = readRecordText(bytes);
    QVERIFY(reread);
    // The reread store keeps the header as record 0, so record 6 is the first new one after the
    // five loaded records, and field 1 is its breed.
    QCOMPARE(QString::fromStdString(std::string((*reread)->field(6, 1))), QString("Char;olaise"));
    QVERIFY(preparation_bdd(*reread));
}

// Without a database the file still opens with the title row. The reread store holds 3 records,
// the header and the two new ones, with Skin in record 2, field 4.
void TestNewItem::savingWithoutDatabaseWritesHeaderAndNewItem()
{
    const auto records = newItemRecords(validEntries());
    QVERIFY(records);
    const auto reread = readRecordText(newDatabaseBytes(GroupedDatabase(), *records));
    QVERIFY(reread);
    QCOMPARE((*reread)->recordCount(), std::size_t(3));
    QCOMPARE(QString::fromStdString(std::string((*reread)->field(0, 0))), QString("Species"));
    QCOMPARE(QString::fromStdString(std::string((*reread)->field(2, 4))), QString("Skin"));
}

QTEST_GUILESS_MAIN(TestNewItem)
#include "tst_new_item.moc"
