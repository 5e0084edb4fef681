// The Analysis tab in the real window: it follows the item shown, the burden
// field, ticking items to compare, and "Export analysis" read back.

#include "AnalysisTab.h"
#include "AppWindow.h"
#include "allocation_keys.h"
#include "database_file.h"
#include "number_format.h"
#include "test_support.h"
#include "utf8_text.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QStackedBarSeries>
#include <QtTest>

#include <bit>
#include <map>

using namespace carvalis;
using namespace testsupport;

namespace {

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

double exact(const QTableView *view, int row, int column)
{
    return view->model()->index(row, column).data(Qt::UserRole).toDouble();
}

QString shown(const QTableView *view, int row, int column)
{
    return view->model()->index(row, column).data().toString();
}

QString header(const QTableView *view, int column)
{
    return view->model()->headerData(column, Qt::Horizontal).toString();
}

// The number cells of a worksheet by reference, as written.
std::map<QString, QString> sheetNumbers(const Package &workbook, int sheet)
{
    std::map<QString, QString> numbers;
    static const QRegularExpression cell(QStringLiteral("<c r=\"([A-Z]+[0-9]+)\"( s=\"[0-9]+\")?><v>([^<]*)</v></c>"));
    const QString xml = QString::fromStdString(workbook.at("xl/worksheets/sheet" + std::to_string(sheet) + ".xml"));
    for (auto match = cell.globalMatch(xml); match.hasNext();) {
        const QRegularExpressionMatch m = match.next();
        numbers[m.captured(1)] = m.captured(3);
    }
    return numbers;
}

QString column(int index) { return QString(QChar('A' + index)); }

} // namespace

class WindowAnalysisTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { verifyRequestedLocale(); }
    void init();
    void cleanup() { m_window.reset(); }
    void theTabFollowsTheShownItem();
    void theBurdenFieldUpdatesAsTyped();
    void tickedItemsAreComparedByTheChosenKey();
    void theExportHoldsEveryTableShownExactly();
    void nothingToExportBeforeAnOpening();
    void aCancelledOrRefusedExportWritesNothing();

private:
    void openExample();
    void tick(const QString &filter, int row, Qt::CheckState after = Qt::Checked);
    AnalysisTab *tab() const { return m_window->ui->tab_analysis; }
    std::unique_ptr<AppWindow> m_window;
};

void WindowAnalysisTest::init()
{
    m_window = std::make_unique<AppWindow>(ScaleRatios::fromScreenSize(1920, 1200));
}

void WindowAnalysisTest::openExample()
{
    chooseFileInNextDialog(sourcePath("examples/demo-database.csv"));
    m_window->ui->pushButton->click();
    QVERIFY(!m_window->facteurs.empty());
}

// Ticks (or unticks) a row of the filtered list as a user would: select it, press Space.
void WindowAnalysisTest::tick(const QString &filter, int row, Qt::CheckState after)
{
    tab()->compareFilter->clear();
    QTest::keyClicks(tab()->compareFilter, filter);
    QListView *list = tab()->compareList;
    QVERIFY(list->model()->rowCount() > row);
    list->setCurrentIndex(list->model()->index(row, 0));
    QTest::keyClick(list, Qt::Key_Space);
    QCOMPARE(list->model()->index(row, 0).data(Qt::CheckStateRole).toInt(), int(after));
}

void WindowAnalysisTest::theTabFollowsTheShownItem()
{
    QTabWidget *tabs = m_window->ui->tabWidget;
    QCOMPARE(tabs->count(), 7);
    QCOMPARE(tabs->tabText(6), QString("Analysis"));
    QCOMPARE(tabs->widget(6), static_cast<QWidget *>(tab()));
    QCOMPARE(tab()->itemTitle->text(), QString("No item shown: select one on \"Select an Item\""));
    QCOMPARE(tab()->keysByDestination->model()->rowCount(), 0);

    openExample();
    QCOMPARE(tab()->compareList->model()->rowCount(), 11);
    for (const QString &breed : {QString("Charolaise"), QString("Limousine")}) {
        m_window->ui->combobox2->setCurrentText(breed);
        const std::vector<CoproductRecord> &records = m_window->data_individu;
        QCOMPARE(tab()->itemTitle->text(), toQString(itemLabel({records[0][Species], records[0][Breed],
                                                                 records[0][Category], records[0][RearingMethod]})));
        const Expected<ItemKeyFactors> keys = computeAllocationKeys(records);
        QVERIFY(keys.ok());

        const QTableView *byDestination = tab()->keysByDestination;
        QCOMPARE(byDestination->model()->rowCount(), 8);
        QCOMPARE(byDestination->model()->columnCount(), 7);
        QCOMPARE(shown(byDestination, 0, 0), QString("Pet Food"));
        QCOMPARE(header(byDestination, 4), QString("Dry matter"));
        for (int d = 0; d < 8; ++d)
            for (int k = 0; k < 6; ++k) {
                QCOMPARE(bits(exact(byDestination, d, k + 1)), bits(keys->byDestination[std::size_t(k)][std::size_t(d)]));
                QCOMPARE(shown(byDestination, d, k + 1),
                         toQString(fourDecimals(keys->byDestination[std::size_t(k)][std::size_t(d)])));
            }

        // The calculation's own shares, as Allocation Factors has them.
        const QTableView *byCoproduct = tab()->keysByCoproduct;
        QCOMPARE(byCoproduct->model()->rowCount(), int(records.size()));
        QCOMPARE(byCoproduct->model()->columnCount(), 14);
        for (int i = 0; i < int(records.size()); ++i) {
            QCOMPARE(shown(byCoproduct, i, 0), toQString(records[std::size_t(i)][Coproduct]));
            QCOMPARE(bits(exact(byCoproduct, i, 3)), bits(m_window->alloc_fact.Mass_alloc_fact[std::size_t(i)]));
            QCOMPARE(bits(exact(byCoproduct, i, 8)), bits(m_window->alloc_fact.Biophys_alloc_fact_kg[std::size_t(i)]));
        }

        // One bar per key, one segment per destination in the results chart's colours.
        auto *series = qobject_cast<QtCharts::QStackedBarSeries *>(tab()->keysChart->chart()->series().at(0));
        QVERIFY(series);
        QCOMPARE(series->count(), 8);
        QCOMPARE(series->barSets().at(0)->color(), QColor("#C23859"));
        for (int d = 0; d < 8; ++d)
            QCOMPARE(series->barSets().at(d)->at(DryMatterKey), keys->byDestination[DryMatterKey][std::size_t(d)]);
    }
}

void WindowAnalysisTest::theBurdenFieldUpdatesAsTyped()
{
    openExample();
    const Expected<ItemKeyFactors> keys = computeAllocationKeys(m_window->data_individu);
    QVERIFY(keys.ok());
    QCOMPARE(tab()->footprintByCoproduct->model()->rowCount(), 0);

    QTest::keyClicks(tab()->burdenField, "5200.5");
    QTest::keyClicks(tab()->unitField, "kg CO2e");
    const QTableView *footprint = tab()->footprintByCoproduct;
    QCOMPARE(footprint->model()->rowCount(), int(m_window->data_individu.size()));
    QCOMPARE(header(footprint, 2), QString("Biophysical burden (kg CO2e)"));
    QCOMPARE(header(footprint, 13), QString("Energy content burden per kg (kg CO2e/kg)"));
    for (int i = 0; i < footprint->model()->rowCount(); ++i)
        for (int k = 0; k < 6; ++k) {
            QCOMPARE(bits(exact(footprint, i, 2 + k)), bits(keys->keys[std::size_t(k)].shares[std::size_t(i)] * 5200.5));
            QCOMPARE(bits(exact(footprint, i, 8 + k)), bits(keys->keys[std::size_t(k)].perKg[std::size_t(i)] * 5200.5));
        }
    const QTableView *byDestination = tab()->keysByDestination;
    QCOMPARE(byDestination->model()->columnCount(), 13);
    QCOMPARE(header(byDestination, 7), QString("Biophysical burden (kg CO2e)"));
    QCOMPARE(bits(exact(byDestination, 5, 8)), bits(keys->byDestination[MassKey][5] * 5200.5));
    QVERIFY(tab()->burdenNote->text().isEmpty());

    // A decimal comma is not a number here, whatever the locale: the footprint goes.
    tab()->burdenField->clear();
    QTest::keyClicks(tab()->burdenField, "5200,5");
    QCOMPARE(tab()->burdenNote->text(), QString("Not a number: write it like 5200 or 5200.5"));
    QCOMPARE(footprint->model()->rowCount(), 0);
    QCOMPARE(byDestination->model()->columnCount(), 7);
}

void WindowAnalysisTest::tickedItemsAreComparedByTheChosenKey()
{
    openExample();
    tick("texel", 0); // the filter ignores case
    QCOMPARE(tab()->compareList->model()->rowCount(), 1);
    tick("Lacaune", 0);
    const QTableView *comparison = tab()->comparison;
    QCOMPARE(comparison->model()->rowCount(), 2);
    // In the database's order, not the order of the ticks.
    QCOMPARE(shown(comparison, 0, 1), QString("Lacaune"));
    QCOMPARE(shown(comparison, 1, 1), QString("Texel"));
    QCOMPARE(header(comparison, 4), QString("Pet Food"));

    Expected<OpenedDatabase> db = openDatabase(sourcePath("examples/demo-database.csv"));
    QVERIFY(db.ok());
    const Expected<ItemKeyFactors> texel =
        computeAllocationKeys(itemRecords(db->liste_finale, {"Ovine", "Texel", "Agneau", "Pasture"}));
    QVERIFY(texel.ok());
    for (const AllocationKey key : {BiophysicalKey, ProteinKey, EnergyContentKey}) {
        tab()->compareKey->setCurrentIndex(key);
        for (int d = 0; d < 8; ++d)
            QCOMPARE(bits(exact(comparison, 1, 4 + d)), bits(texel->byDestination[key][std::size_t(d)]));
        auto *series = qobject_cast<QtCharts::QStackedBarSeries *>(tab()->comparisonChart->chart()->series().at(0));
        QVERIFY(series);
        QCOMPARE(series->barSets().at(5)->count(), 2);
        QCOMPARE(series->barSets().at(5)->at(1), texel->byDestination[key][5]);
    }

    // Unticking takes an item out again.
    tick("Lacaune", 0, Qt::Unchecked);
    QCOMPARE(comparison->model()->rowCount(), 1);
    QCOMPARE(shown(comparison, 0, 1), QString("Texel"));
}

void WindowAnalysisTest::theExportHoldsEveryTableShownExactly()
{
    openExample();
    QTest::keyClicks(tab()->burdenField, "5200");
    tick("Limousine", 1);
    tab()->compareKey->setCurrentIndex(DryMatterKey);
    QTemporaryDir dir;
    const QString path = dir.filePath("analysis.xlsx");
    chooseFileInNextDialog(path);
    tab()->exportButton->click();
    const Package workbook = readPackage(path);
    QVERIFY(!workbook.empty());
    const std::string sheets = workbook.at("xl/workbook.xml");
    for (const char *name : {"Shares by destination", "Shares by co-product", "Footprint by co-product",
                             "Comparison by Dry matter"})
        QVERIFY2(sheets.find(std::string("name=\"") + name + "\"") != std::string::npos, name);
    QVERIFY(workbook.count("xl/worksheets/sheet5.xml") == 0);

    // Every number cell is the exact double that the table holds, shortest form.
    const std::vector<ResultTable> tables = tab()->shownTables();
    QCOMPARE(tables.size(), std::size_t(4));
    for (std::size_t s = 0; s < tables.size(); ++s) {
        const std::map<QString, QString> numbers = sheetNumbers(workbook, int(s) + 1);
        std::size_t expected = 0;
        for (std::size_t r = 0; r < tables[s].rows.size(); ++r)
            for (std::size_t c = 0; c < tables[s].rows[r].size(); ++c) {
                const double *value = std::get_if<double>(&tables[s].rows[r][c]);
                if (!value)
                    continue;
                ++expected;
                const QString ref = column(int(c)) + QString::number(r + 2);
                QVERIFY2(numbers.count(ref), qPrintable(ref));
                QCOMPARE(numbers.at(ref), toQString(shortestRoundTrip(*value)));
            }
        QCOMPARE(numbers.size(), expected);
    }
    // Some shares need 17 significant digits, which the workbook writer alone would cut to 16.
    bool beyondSixteenDigits = false;
    for (const std::vector<TableCell> &row : tables[0].rows)
        for (const TableCell &cell : row)
            if (const double *value = std::get_if<double>(&cell))
                beyondSixteenDigits |= QString::number(*value, 'g', 16).toDouble() != *value;
    QVERIFY(beyondSixteenDigits);
    const std::map<QString, QString> destinations = sheetNumbers(workbook, 1);
    QCOMPARE(bits(parseNumber(destinations.at("D7")).value()), bits(exact(tab()->keysByDestination, 5, 3)));
}

void WindowAnalysisTest::nothingToExportBeforeAnOpening()
{
    BoxSeen box;
    answerNextBox(box);
    tab()->exportButton->click();
    QCOMPARE(box.title, QString("Nothing to export"));
    QCOMPARE(box.text, QString("The Analysis tab shows no table."));
}

void WindowAnalysisTest::aCancelledOrRefusedExportWritesNothing()
{
    openExample();
    QTemporaryDir dir;
    chooseFileInNextDialog(QString());
    tab()->exportButton->click();
    QVERIFY(QDir(dir.path()).isEmpty());

    // A folder that does not exist: the box says why, and no file appears.
    const QString path = dir.filePath("missing/analysis.xlsx");
    BoxSeen box;
    chooseFileInNextDialog(path);
    answerNextBox(box);
    tab()->exportButton->click();
    QCOMPARE(box.title, QString("Export failed"));
    QVERIFY2(box.informative.startsWith("cannot write ") && box.informative.contains("missing/analysis.xlsx: "),
             qPrintable(box.informative));
    QVERIFY(!QFile::exists(path));
}

QTEST_MAIN(WindowAnalysisTest)
#include "tst_window_analysis.moc"
