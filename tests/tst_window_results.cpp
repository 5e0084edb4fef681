// The selection cascades and the results display in the real window: lists,
// tables, sums and chart after real openings and real choices.

#include "AppWindow.h"
#include "allocation_chart.h"
#include "item_lists.h"
#include "test_support.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QHorizontalStackedBarSeries>
#include <QtCharts/QLegend>
#include <QtCharts/QBarCategoryAxis>
#include <QtTest>

using namespace testsupport;

namespace {

QString cell(const QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    // A cell with no item reads as an empty string, so comparisons on cleared rows need no null
    // check.
    return item ? item->text() : QString();
}

// Defaults let each test vary only the co-product, destination and body weight it cares about.
FixtureRecord record(std::string coproduct, std::string destination = "Human food", std::string bw = "50")
{
    FixtureRecord r;
    r.coproduct = std::move(coproduct);
    r.destination = std::move(destination);
    r.bw = std::move(bw);
    return r;
}

// `count` identical co-products named P00, P01… of one item.
std::vector<FixtureRecord> coproducts(int count, const std::string &rearing = "Pasture")
{
    std::vector<FixtureRecord> records;
    for (int i = 0; i < count; ++i) {
        // The "P0" prefix below 10 keeps two digits: i = 7 gives "P07", i = 12 gives "P12", so the
        // names sort in numeric order up to P99.
        FixtureRecord r = record((i < 10 ? "P0" : "P") + std::to_string(i));
        r.rearing = rearing;
        records.push_back(r);
    }
    return records;
}

QtCharts::QChart *shownChart(const AppWindow &window)
{
    // The chart is found as an item in the view's scene: no scene, or no QChart among its items,
    // gives nullptr.
    const QGraphicsScene *scene = window.ui->graphe->scene();
    if (scene == nullptr)
        return nullptr;
    for (QGraphicsItem *item : scene->items())
        if (auto *chart = dynamic_cast<QtCharts::QChart *>(item))
            return chart;
    return nullptr;
}

} // namespace

// Each test gets a new window from init. m_dir and m_files last for the whole run, so the database
// file names keep counting up across tests.
class WindowResultsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { verifyRequestedLocale(); }
    void init();
    void cleanup();

    void afterOpeningEveryListHasACurrentEntry();
    void choosingAnUpperListRefillsBelowAndRunsResultsTwice_data();
    void choosingAnUpperListRefillsBelowAndRunsResultsTwice();
    void choosingARearingMethodRunsResultsOnce();
    void listsHoldEachTextOnceAndCaseAndBlanksCount();
    void aLeadingByteOrderMarkIsKeptEverywhere_data();
    void aLeadingByteOrderMarkIsKeptEverywhere();
    void namesThatLookLikeMarkupShowAsStored();

    void theWorkedExampleShowsItsFourDecimalTexts();
    void destinationSumsAreSumsOfTheShownValues();
    void destinationsOutsideTheVocabularyCountNowhere();
    void aNegativeValueRoundingToZeroShowsMinusZero();
    void theChartShowsTheSums();
    void aShorterItemLeavesNoStaleRows();
    void eachResultShowsItsDestinationsFromTheFirst();
    void moreThanSeventyCoproductsAreAllShown();
    void anItemThatCannotBeComputedSaysWhyAndShowsNoResults_data();
    void anItemThatCannotBeComputedSaysWhyAndShowsNoResults();

private:
    void open(const std::vector<FixtureRecord> &records);

    std::unique_ptr<AppWindow> m_window;
    QTemporaryDir m_dir;
    int m_files = 0;
};

void WindowResultsTest::init()
{
    m_window = std::make_unique<AppWindow>(carvalis::ScaleRatios::fromScreenSize(1920, 1200));
}

void WindowResultsTest::cleanup() { m_window.reset(); }

void WindowResultsTest::open(const std::vector<FixtureRecord> &records)
{
    // Every opening writes a new file db1.csv, db2.csv… so a later opening in one test never
    // overwrites a file the window has just read.
    const QString path = m_dir.filePath(QString("db%1.csv").arg(++m_files));
    writeBytes(path, databaseText(records));
    chooseFileInNextDialog(path);
    m_window->ui->pushButton->click();
}

void WindowResultsTest::afterOpeningEveryListHasACurrentEntry()
{
    chooseFileInNextDialog(sourcePath("examples/demo-database.csv"));
    m_window->ui->pushButton->click();

    const Application &ui = *m_window->ui;
    // After an opening, all eight lists of both cascades must point at their first entry.
    for (const QComboBox *list : {ui.combobox_especes_tab_2, ui.combobox2, ui.combobox3, ui.combobox7, ui.combobox4,
                                  ui.combobox5, ui.combobox6, ui.combobox8})
        QVERIFY2(list->currentIndex() == 0, qPrintable(list->objectName()));
    // The key is the first grouped record's species, breed, category and rearing, fields 0 to 3.
    const carvalis::ItemKey first{std::string(m_window->liste_finale.field(0, 0)),
                                  std::string(m_window->liste_finale.field(0, 1)),
                                  std::string(m_window->liste_finale.field(0, 2)),
                                  std::string(m_window->liste_finale.field(0, 3))};
    // The results are computed apart from the window, from the same item's records, and then
    // compared with what the window holds.
    const auto expected = carvalis::computeItemResults(carvalis::itemRecords(m_window->liste_finale, first));
    QVERIFY(expected.ok());
    QVERIFY(m_window->facteurs == expected->facteurs);
    QVERIFY(m_window->alloc_fact_tri == expected->alloc_fact_tri);
    QCOMPARE(ui.texte_rearing_result->toPlainText().toStdString(), first.rearing);
    // Column 4 of the item table is the co-product field of the first record.
    QCOMPARE(cell(ui.tableIndividu, 0, 4).toStdString(), std::string(m_window->liste_finale.field(0, 4)));
}

void WindowResultsTest::choosingAnUpperListRefillsBelowAndRunsResultsTwice_data()
{
    QTest::addColumn<QString>("listName");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("rearingAfter");
    // Each row chooses in one upper list. rearingAfter is the rearing of the single record that
    // choice leaves reachable.
    QTest::newRow("species") << "combobox_especes_tab_2" << "Ovine" << "Bergerie";
    QTest::newRow("breed") << "combobox2" << "Limousine" << "Stall";
    QTest::newRow("category") << "combobox3" << "Vache" << "Outdoor";
}

void WindowResultsTest::choosingAnUpperListRefillsBelowAndRunsResultsTwice()
{
    QFETCH(QString, listName);
    QFETCH(QString, choice);
    QFETCH(QString, rearingAfter);
    // Two default Pasture records, plus one record each that differs only in breed, only in
    // category, or in species. Each choice therefore reaches exactly one other rearing.
    std::vector<FixtureRecord> records = coproducts(2);
    FixtureRecord limousine = record("Meat");
    limousine.breed = "Limousine";
    limousine.rearing = "Stall";
    FixtureRecord vache = record("Meat");
    vache.category = "Vache";
    vache.rearing = "Outdoor";
    FixtureRecord ovine = record("Meat", "Human food", "100");
    ovine.species = "Ovine";
    ovine.breed = "Lacaune";
    ovine.rearing = "Bergerie";
    ovine.growth = {"0.03", "5", "65", "39", "0.01", "0.25", "0.33", "3.5", "55.352", "49.167", "0.0107"};
    records.insert(records.end(), {limousine, vache, ovine});
    open(records);

    const Application &ui = *m_window->ui;
    const QStringList templateBefore = entries(ui.combobox5) + entries(ui.combobox6) + entries(ui.combobox8);
    // combobox7 is the last list of the selection cascade; combobox8 is the last of the template
    // cascade.
    QSignalSpy results(ui.combobox7, &QComboBox::currentTextChanged);
    QSignalSpy templateSide(ui.combobox8, &QComboBox::currentTextChanged);

    auto *list = m_window->findChild<QComboBox *>(listName);
    QVERIFY(list != nullptr);
    list->setCurrentText(choice);

    // Two changes: first to the empty text while the lists below are refilled, then to the new
    // rearing. The template cascade must see none of it.
    QCOMPARE(results.count(), 2);
    QCOMPARE(results.at(0).at(0).toString(), QString());
    QCOMPARE(results.at(1).at(0).toString(), rearingAfter);
    QCOMPARE(ui.combobox7->currentText(), rearingAfter);
    QCOMPARE(ui.texte_rearing_result->toPlainText(), rearingAfter);
    QCOMPARE(templateSide.count(), 0);
    QCOMPARE(entries(ui.combobox5) + entries(ui.combobox6) + entries(ui.combobox8), templateBefore);
}

void WindowResultsTest::choosingARearingMethodRunsResultsOnce()
{
    // One Pasture co-product and two Stall co-products of the same species, breed and category.
    std::vector<FixtureRecord> records = coproducts(1, "Pasture");
    const std::vector<FixtureRecord> stall = coproducts(2, "Stall");
    records.insert(records.end(), stall.begin(), stall.end());
    open(records);

    QSignalSpy results(m_window->ui->combobox7, &QComboBox::currentTextChanged);
    QSignalSpy breeds(m_window->ui->combobox2, &QComboBox::currentTextChanged);
    m_window->ui->combobox7->setCurrentText("Stall");
    // A rearing choice changes only its own list once. The upper lists emit nothing, and the Stall
    // item's two rows replace the single Pasture row.
    QCOMPARE(results.count(), 1);
    QCOMPARE(breeds.count(), 0);
    QCOMPARE(m_window->facteurs.size(), std::size_t{2});
    // The template cascade's last list runs nothing.
    const std::vector<carvalis::FacteursRow> before = m_window->facteurs;
    // combobox8 is the template cascade's last list, so the results must stay as they were.
    m_window->ui->combobox8->setCurrentText("Stall");
    QVERIFY(m_window->facteurs == before);
}

void WindowResultsTest::listsHoldEachTextOnceAndCaseAndBlanksCount()
{
    std::vector<FixtureRecord> records;
    // Nine records: three breeds times three co-products. The breed texts differ only by case or
    // by a trailing space, so each must stay a separate entry.
    for (const char *breed : {"Charolaise", "charolaise", "Charolaise "})
        for (const char *coproduct : {"Meat", "Skin", "Bones"}) {
            FixtureRecord r = record(coproduct, "Human food", "33.3");
            r.breed = breed;
            records.push_back(r);
        }
    open(records);
    // The input order was Charolaise, charolaise, "Charolaise ". The listed order matches byte
    // order: "Charolaise" is a prefix of "Charolaise ", and 'C' (0x43) comes before 'c' (0x63).
    QCOMPARE(entries(m_window->ui->combobox2), QStringList({"Charolaise", "Charolaise ", "charolaise"}));
    QCOMPARE(entries(m_window->ui->combobox5), QStringList({"Charolaise", "Charolaise ", "charolaise"}));
    // Category and rearing keep the record defaults, so each appears once even though nine records
    // carry it.
    QCOMPARE(entries(m_window->ui->combobox3), QStringList{"Boeuf"});
    QCOMPARE(entries(m_window->ui->combobox7), QStringList{"Pasture"});
    // Only the three records whose breed has the trailing space make up the item; index 1 of a
    // record is its breed.
    m_window->ui->combobox2->setCurrentText("Charolaise ");
    QCOMPARE(m_window->data_individu.size(), std::size_t{3});
    for (const carvalis::CoproductRecord &r : m_window->data_individu)
        QCOMPARE(r[1], std::string("Charolaise "));
}

void WindowResultsTest::aLeadingByteOrderMarkIsKeptEverywhere_data()
{
    QTest::addColumn<int>("field");
    // field is used both as the key level and as the raw-view column, so Species to RearingMethod
    // must be 0 to 3 and Coproduct must be 4.
    QTest::newRow("species") << int(carvalis::Species);
    QTest::newRow("breed") << int(carvalis::Breed);
    QTest::newRow("category") << int(carvalis::Category);
    QTest::newRow("rearing method") << int(carvalis::RearingMethod);
    QTest::newRow("co-product") << int(carvalis::Coproduct);
}

// A text that begins with U+FEFF (two files joined, the second with a byte-order
// mark) is another text than the one without: it is listed, chosen, shown and
// read back as stored, and the results are its own item's.
void WindowResultsTest::aLeadingByteOrderMarkIsKeptEverywhere()
{
    QFETCH(int, field);
    // The UTF-8 encoding of U+FEFF.
    const std::string mark = "\xEF\xBB\xBF";
    // Two unmarked records, then copies with the mark in one field. In the raw view the marked
    // records are rows 2 and 3.
    std::vector<FixtureRecord> records = {record("Meat", "Human food", "60"), record("Skin", "Skin tannery C3", "40")};
    records[1].group = "Others";
    std::vector<FixtureRecord> marked = records;
    for (FixtureRecord &r : marked) {
        std::string *const texts[] = {&r.species, &r.breed, &r.category, &r.rearing, &r.coproduct};
        texts[field]->insert(0, mark);
        if (field == carvalis::Coproduct)
            r.breed = "Limousine"; // another item, since the co-product is no part of the key
        r.value = "300"; // other economic shares than the unmarked item's
    }
    // The marked item's economic values are 300 and 200, against the unmarked item's defaults, so
    // a mix-up of the two items changes the economic share.
    marked[1].value = "200";
    records.insert(records.end(), marked.begin(), marked.end());
    open(records);

    // What the widgets must hold, built apart from the conversion under test.
    const auto shown = [&](const std::string &text) {
        // rfind(mark, 0) == 0 tests for the prefix. The expected QString is built from QChar
        // 0xFEFF and the rest, not from a UTF-8 decode of the whole text.
        return text.rfind(mark, 0) == 0 ? QChar(0xFEFF) + QString::fromStdString(text.substr(mark.size()))
                                        : QString::fromStdString(text);
    };
    const Application &ui = *m_window->ui;
    const FixtureRecord &stored = marked[0];
    const QString key[] = {shown(stored.species), shown(stored.breed),
                           shown(stored.category), shown(stored.rearing)};
    const QString coproduct = shown(stored.coproduct);
    // A check that the texts really carry the mark, so the rest of the test cannot pass on
    // unmarked data.
    QVERIFY(field == carvalis::Coproduct ? coproduct.startsWith(QChar(0xFEFF)) : key[field].startsWith(QChar(0xFEFF)));

    // The raw view shows the cell as stored.
    QCOMPARE(ui.csvTv->model()->index(2, field).data().toString(), field < 4 ? key[field] : coproduct);

    // Both cascades list the marked text beside the unmarked one, and choosing it
    // level by level reaches the marked item.
    QComboBox *const selection[] = {ui.combobox_especes_tab_2, ui.combobox2, ui.combobox3, ui.combobox7};
    QComboBox *const templates[] = {ui.combobox4, ui.combobox5, ui.combobox6, ui.combobox8};
    // A marked species is not exactly "Bovine", so a box is expected and is answered only in that
    // case.
    const bool calculable = field != carvalis::Species;
    BoxSeen box;
    if (!calculable)
        answerNextBox(box);
    for (QComboBox *const *lists : {selection, templates})
        for (int level = 0; level < 4; ++level) {
            // The search must be exact and case-sensitive. Otherwise it could return the unmarked
            // entry, which would take the cascade to the other item.
            const int index = lists[level]->findText(key[level], Qt::MatchExactly | Qt::MatchCaseSensitive);
            QVERIFY2(index >= 0, qPrintable(lists[level]->objectName()));
            // Only the marked level lists two texts. The levels above the mark list one text,
            // because both items share those levels.
            if (level == field)
                QCOMPARE(lists[level]->count(), 2);
            lists[level]->setCurrentIndex(index);
            QCOMPARE(lists[level]->currentText(), key[level]);
        }

    const carvalis::ItemKey itemKey{stored.species, stored.breed, stored.category, stored.rearing};
    // itemRecords must find the two marked records by the stored key texts, with the mark as
    // stored.
    const std::vector<carvalis::CoproductRecord> itemRecords = carvalis::itemRecords(m_window->liste_finale, itemKey);
    QCOMPARE(itemRecords.size(), std::size_t{2});
    QCOMPARE(shown(itemRecords[0][carvalis::Coproduct]), coproduct);
    // All 26 columns of the first item row show the stored text, mark included.
    for (int c = 0; c < 26; ++c)
        QCOMPARE(cell(ui.tableIndividu, 0, c), shown(itemRecords[0][static_cast<std::size_t>(c)]));
    const QTextEdit *const resultFields[] = {ui.texte_specie_result, ui.texte_race_result, ui.texte_category_result,
                                             ui.texte_rearing_result};
    for (int level = 0; level < 4; ++level)
        QCOMPARE(resultFields[level]->toPlainText(), key[level]);
    if (calculable) {
        const auto expected = carvalis::computeItemResults(itemRecords);
        QVERIFY(expected.ok());
        QVERIFY(m_window->data_individu == itemRecords);
        QVERIFY(m_window->facteurs == expected->facteurs);
        QCOMPARE(cell(ui.table_facteurs, 0, 0), coproduct);
        // The economic share is 60 × 300 = 18000 out of 18000 + 40 × 200 = 26000, which is 0.6923.
        // The unmarked item would give 0.6000.
        QCOMPARE(cell(ui.table_facteurs, 0, 4), QString("0.6923")); // 60 × 300 of 60 × 300 + 40 × 200; 0.6 unmarked
    } else {
        // No calculation exists for a species that is not exactly "Bovine".
        QCOMPARE(box.title, QString("Calculation impossible"));
        QVERIFY(m_window->facteurs.empty());
    }

    // The template copies the marked texts, and they come back from the editor
    // unchanged: the database holds that item.
    BoxSeen existing;
    // The template editor is filled from the current selection.
    ui.Bouton_Modele->click();
    const QTextEdit *const nameFields[] = {ui.texte_espece, ui.texte_race, ui.texte_mois, ui.texte_elevage};
    for (int level = 0; level < 4; ++level)
        QCOMPARE(nameFields[level]->toPlainText(), key[level]);
    QCOMPARE(cell(ui.table4, 0, 0), coproduct);
    // Validating an item whose key is already in the database shows "Existing Item"; it is
    // answered with Cancel so nothing is written.
    answerNextBox(existing, "Cancel");
    ui.Bouton_Valider->click();
    QCOMPARE(existing.title, QString("Existing Item"));
}

void WindowResultsTest::namesThatLookLikeMarkupShowAsStored()
{
    FixtureRecord r = record("<i>Meat</i>", "Human food", "100");
    r.breed = "<b>Aubrac</b>";
    r.rearing = "<u>Pasture</u> & stall";
    open({r});
    const Application &ui = *m_window->ui;
    // The result fields and the table show the stored text with its tags, not rendered markup.
    QCOMPARE(ui.texte_race_result->toPlainText(), QString("<b>Aubrac</b>"));
    QCOMPARE(ui.texte_rearing_result->toPlainText(), QString("<u>Pasture</u> & stall"));
    QCOMPARE(cell(ui.table_facteurs, 0, 0), QString("<i>Meat</i>"));
    QVERIFY(!m_window->facteurs.empty());
}

void WindowResultsTest::theWorkedExampleShowsItsFourDecimalTexts()
{
    std::vector<FixtureRecord> records = {record("A", "Human food", "50"), record("B", "Pet food", "20"),
                                          record("C", "Spreading/Compost", "10"),
                                          record("D", "C1-C2 for disposal", "20")};
    // Per-record values for A to D, in the same order as records.
    const char *lipids[] = {"20", "30", "0", "10"}, *proteins[] = {"20", "10", "2", "15"};
    const char *emaint[] = {"0.5", "0.6", "0.3", "0.4"}, *value[] = {"900", "200", "0", "100"};
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].lipids = lipids[i];
        records[i].proteins = proteins[i];
        records[i].emaint = emaint[i];
        records[i].value = value[i];
    }
    open(records);

    // Columns are co-product, destination, the three shares (biophysical, mass, economic), then
    // the three per-kg values. Mass counts only A and B: 50/70 = 0.7143 and 20/70 = 0.2857.
    // Economic weighs value by body weight: A = 50 × 900 / (45000 + 4000 + 0 + 2000) = 0.8824.
    const QStringList expected[] = {
        {"A", "Human food", "0.7726", "0.7143", "0.8824", "0.0019", "0.0017", "0.0021"},
        {"B", "Pet food", "0.2274", "0.2857", "0.0784", "0.0014", "0.0017", "0.0005"},
        {"C", "Spreading/Compost", "0.0000", "0.0000", "0.0000", "0.0000", "0.0000", "0.0000"},
        {"D", "C1-C2 for disposal", "0.0000", "0.0000", "0.0392", "0.0000", "0.0000", "0.0002"},
    };
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c)
            QCOMPARE(cell(m_window->ui->table_facteurs, r, c), expected[r][c]);
    // Summary row 0 is "Pet Food", and column 1 holds biophysical shares, so it is B's 0.2274.
    QCOMPARE(cell(m_window->ui->table_facteurs_par_destination, 0, 0), QString("Pet Food"));
    QCOMPARE(cell(m_window->ui->table_facteurs_par_destination, 0, 1), QString("0.2274"));
    // Row 5 is the "Human food" destination and column 2 holds mass. A is its only record, so the
    // sum is A's 0.7143.
    QCOMPARE(cell(m_window->ui->table_facteurs_par_destination, 5, 2), QString("0.7143"));
}

void WindowResultsTest::destinationSumsAreSumsOfTheShownValues()
{
    // Three equal shares of 1/3 show 0.3333 each and 0.9999 for their destination.
    open({record("A", "Human food", "10"), record("B", "Human food", "10"), record("C", "Human food", "10")});
    for (int r = 0; r < 3; ++r)
        QCOMPARE(cell(m_window->ui->table_facteurs, r, 3), QString("0.3333"));
    // The summary adds the rounded values: 3 × 0.3333 gives 0.9999, not 1.0000.
    QCOMPARE(cell(m_window->ui->table_facteurs_par_destination, 5, 2), QString("0.9999"));

    // Mass shares 0.1000 and 0.2000: the sum is the double 0.1 + 0.2.
    open({record("A", "PAP C3", "10"), record("B", "PAP C3", "20"), record("C", "Human food", "70")});
    QCOMPARE(cell(m_window->ui->table_facteurs, 0, 3), QString("0.1000"));
    QCOMPARE(cell(m_window->ui->table_facteurs, 1, 3), QString("0.2000"));
    // alloc_fact_tri[1] is the PAP C3 row and index 1 is mass. QCOMPARE on doubles is fuzzy, so
    // the exact check on the next line is what tells 0.1 + 0.2 (0.30000000000000004) apart from
    // 0.3.
    QCOMPARE(m_window->alloc_fact_tri[1][1], 0.1 + 0.2);
    QVERIFY(m_window->alloc_fact_tri[1][1] != 0.3);
    QCOMPARE(cell(m_window->ui->table_facteurs_par_destination, 1, 2), QString("0.3000"));
}

void WindowResultsTest::destinationsOutsideTheVocabularyCountNowhere()
{
    // The database opens; a box then warns of the record in no destination.
    BoxSeen warning;
    answerNextBox(warning);
    open({record("A", "Pet Food", "25"), record("B", "Pet food", "75")});
    QVERIFY2(warning.informative.startsWith("line 2: co-product \"A\""), qPrintable(warning.informative));
    QCOMPARE(cell(m_window->ui->table_facteurs, 0, 1), QString("Pet Food"));
    QCOMPARE(cell(m_window->ui->table_facteurs, 0, 3), QString("0.2500"));
    // Only "Pet food" counts, in row 0 labelled "Pet Food".
    QCOMPARE(m_window->alloc_fact_tri[0][1], 0.75);
    // Mass summed over every destination row gives 0.75, which shows that A's 0.25 counts in no
    // row.
    double massTotal = 0;
    for (const auto &row : m_window->alloc_fact_tri)
        massTotal += row[1];
    QCOMPARE(massTotal, 0.75);
    QCOMPARE(cell(m_window->ui->table_facteurs_par_destination, 0, 0), QString("Pet Food"));
    QCOMPARE(cell(m_window->ui->table_facteurs_par_destination, 0, 2), QString("0.7500"));
}

void WindowResultsTest::aNegativeValueRoundingToZeroShowsMinusZero()
{
    FixtureRecord negative = record("A", "Human food", "50");
    // A tiny negative value makes A's economic share round to zero while keeping its sign.
    negative.value = "-0.001";
    open({negative, record("B", "Human food", "50")});
    // Columns 4 and 7 are the economic share and its per-kg value; both show the sign.
    QCOMPARE(cell(m_window->ui->table_facteurs, 0, 4), QString("-0.0000"));
    QCOMPARE(cell(m_window->ui->table_facteurs, 0, 7), QString("-0.0000"));
}

void WindowResultsTest::theChartShowsTheSums()
{
    open({record("A", "PAP C3", "10"), record("B", "PAP C3", "20"), record("C", "Human food", "70")});
    QtCharts::QChart *chart = shownChart(*m_window);
    QVERIFY(chart != nullptr);
    QCOMPARE(chart->title(), QString("Facteurs d'allocation des coproduits de la viande"));
    // The chart's geometry comes from the same ratios as the window, here those of the 1920×1200
    // screen.
    QCOMPARE(chart->geometry().toRect(), m_window->ui->ratios.chartGeometry());
    QCOMPARE(chart->legend()->alignment(), Qt::AlignRight);
    const auto series = chart->series();
    QCOMPARE(series.size(), 1);
    auto *bars = qobject_cast<QtCharts::QHorizontalStackedBarSeries *>(series.first());
    QVERIFY(bars != nullptr);
    const QList<QtCharts::QBarSet *> sets = bars->barSets();
    // One bar set per destination, in the order of alloc_fact_tri_destinations. Each set holds
    // three values, one per method, read as alloc_fact_tri[d][m].
    QCOMPARE(sets.size(), 8);
    for (int d = 0; d < 8; ++d) {
        QCOMPARE(sets[d]->label(), QString::fromUtf8(carvalis::alloc_fact_tri_destinations[static_cast<std::size_t>(d)]));
        QCOMPARE(sets[d]->color(), QColor(carvalis::destinationColours[static_cast<std::size_t>(d)]));
        QCOMPARE(sets[d]->count(), 3);
        for (int m = 0; m < 3; ++m)
            QCOMPARE(sets[d]->at(m), m_window->alloc_fact_tri[static_cast<std::size_t>(d)][static_cast<std::size_t>(m)]);
    }
    QCOMPARE(sets[0]->label(), QString("Pet Food"));
    // The vertical category axis names the three methods in the order of the m index.
    auto *axis = qobject_cast<QtCharts::QBarCategoryAxis *>(chart->axes(Qt::Vertical).value(0));
    QVERIFY(axis != nullptr);
    QCOMPARE(axis->categories(),
             QStringList({"Allocation biophysique", "Allocation massique", "Allocation économique"}));
}

void WindowResultsTest::aShorterItemLeavesNoStaleRows()
{
    // Twelve Pasture co-products and five Stall co-products of the same species, breed and
    // category.
    std::vector<FixtureRecord> records = coproducts(12, "Pasture");
    const std::vector<FixtureRecord> shorter = coproducts(5, "Stall");
    records.insert(records.end(), shorter.begin(), shorter.end());
    open(records);
    QCOMPARE(cell(m_window->ui->tableIndividu, 11, 4), QString("P11"));

    m_window->ui->combobox7->setCurrentText("Stall");
    QCOMPARE(cell(m_window->ui->tableIndividu, 4, 3), QString("Stall"));
    // The table keeps 70 rows even for five records. Switching from 12 to 5 records must clear
    // rows 5 to 11 of both tables, not leave the earlier item's rows.
    QCOMPARE(m_window->ui->tableIndividu->rowCount(), 70);
    for (int r = 5; r < 12; ++r) {
        QCOMPARE(m_window->ui->tableIndividu->item(r, 0), nullptr);
        QCOMPARE(m_window->ui->table_facteurs->item(r, 0), nullptr);
    }

    // An emptied rearing-method list leaves no item's rows and no results.
    m_window->ui->combobox7->clear();
    QCOMPARE(m_window->ui->tableIndividu->item(0, 0), nullptr);
    QCOMPARE(m_window->ui->table_facteurs->item(0, 0), nullptr);
    QCOMPARE(cell(m_window->ui->table_facteurs_par_destination, 5, 1), QString("0.0000"));
    QVERIFY(m_window->facteurs.empty());
}

void WindowResultsTest::eachResultShowsItsDestinationsFromTheFirst()
{
    std::vector<FixtureRecord> records = coproducts(2, "Pasture");
    const std::vector<FixtureRecord> stall = coproducts(2, "Stall");
    records.insert(records.end(), stall.begin(), stall.end());
    open(records);
    m_window->ui->tabWidget->setCurrentWidget(m_window->ui->tab_3);
    QTableWidget *summary = m_window->ui->table_facteurs_par_destination;
    // The eight rows fit at every screen size; rows the user made taller do not.
    for (int r = 0; r < summary->rowCount(); ++r)
        summary->setRowHeight(r, summary->viewport()->height() / 2);
    QCoreApplication::processEvents(); // the scroll range follows on the next layout
    QScrollBar *bar = summary->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    // Scrolled to the bottom, so the next result must scroll the summary back to its first row.
    bar->setValue(bar->maximum());

    m_window->ui->combobox7->setCurrentText("Stall");
    QCOMPARE(bar->value(), 0);
    QCOMPARE(summary->rowAt(0), 0);
    QCOMPARE(cell(summary, 0, 0), QString("Pet Food"));
}

void WindowResultsTest::moreThanSeventyCoproductsAreAllShown()
{
    // 75 identical co-products of 1 kg each, beyond the tables' 70 preset rows.
    std::vector<FixtureRecord> records = coproducts(75);
    for (FixtureRecord &r : records)
        r.bw = "1";
    open(records);
    QCOMPARE(m_window->ui->tableIndividu->rowCount(), 75);
    QCOMPARE(m_window->ui->table_facteurs->rowCount(), 75);
    QCOMPARE(cell(m_window->ui->tableIndividu, 74, 4), QString("P74"));
    QCOMPARE(cell(m_window->ui->table_facteurs, 74, 0), QString("P74"));
    QCOMPARE(m_window->facteurs.size(), std::size_t{75});
}

void WindowResultsTest::anItemThatCannotBeComputedSaysWhyAndShowsNoResults_data()
{
    QTest::addColumn<QString>("species");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("reason");
    // Porcine has no calculation at all, and the reason must name the species. A Bovine value of 0
    // makes the calculation fail. Its reason "" is contained in any text, so only a non-empty
    // explanation is checked.
    QTest::newRow("species without a calculation") << "Porcine" << "900" << "Porcine";
    QTest::newRow("calculation failure") << "Bovine" << "0" << "";
}

void WindowResultsTest::anItemThatCannotBeComputedSaysWhyAndShowsNoResults()
{
    QFETCH(QString, species);
    QFETCH(QString, value);
    QFETCH(QString, reason);
    FixtureRecord good = record("Meat", "Human food", "100");
    good.breed = "Aubrac";
    FixtureRecord bad = record("Meat", "Human food", "100");
    bad.species = species.toStdString();
    bad.breed = "Blonde";
    bad.value = value.toStdString();
    // The Aubrac item is computed first, so facteurs holds results that the failure must clear.
    open({good, bad});
    QVERIFY(!m_window->facteurs.empty());

    BoxSeen box;
    answerNextBox(box);
    const QString item = species + " / Blonde / Boeuf / Pasture";
    // Species is already Bovine, so choosing the Blonde breed reaches the failing item. A Porcine
    // species is reached by choosing the species itself.
    if (species == "Bovine")
        m_window->ui->combobox2->setCurrentText("Blonde");
    else
        m_window->ui->combobox_especes_tab_2->setCurrentText(species);

    QVERIFY2(box.text.contains(item), qPrintable(box.text));
    QVERIFY2(!box.informative.isEmpty() && box.informative.contains(reason), qPrintable(box.informative));
    QVERIFY(m_window->facteurs.empty());
    // No results row and a zero Human food sum, while a chart is still shown.
    QCOMPARE(m_window->ui->table_facteurs->item(0, 0), nullptr);
    QCOMPARE(cell(m_window->ui->table_facteurs_par_destination, 5, 1), QString("0.0000"));
    QtCharts::QChart *chart = shownChart(*m_window);
    QVERIFY(chart != nullptr);
    // The records of the item are still shown, so the user sees what failed.
    QCOMPARE(cell(m_window->ui->tableIndividu, 0, 1), QString("Blonde"));

    BoxSeen exportBox;
    answerNextBox(exportBox);
    // After a failed item, the export has nothing to write and says so.
    m_window->ui->Bouton_Excel->click();
    QCOMPARE(exportBox.title, QString("Nothing to export"));
}

QTEST_MAIN(WindowResultsTest)
#include "tst_window_results.moc"
