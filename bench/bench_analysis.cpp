// The Analysis tab: showing another item, choosing another key for the items
// compared (each ticked item computed once, then kept), and filtering the list
// of items of a large database. Each should take well under 50 ms.

#include "AnalysisTab.h"
#include "AppWindow.h"
#include "bench_support.h"
#include "database_file.h"
#include "item_lists.h"
#include "item_results.h"
#include "test_support.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

namespace {

carvalis::GroupedDatabase openGrouped(std::size_t records)
{
    carvalis::Expected<carvalis::OpenedDatabase> db =
        carvalis::openDatabase(benchsupport::exampleLikeDatabaseFile(records));
    if (!db)
        throw std::runtime_error(db.problem().message);
    return std::move(db->liste_finale);
}

struct ShownItem {
    std::vector<carvalis::CoproductRecord> records;
    carvalis::Alloc_fact alloc;
};

ShownItem itemAt(const carvalis::GroupedDatabase &db, const carvalis::ItemSummary &item)
{
    ShownItem shown{carvalis::itemRecords(db, item.key), {}};
    shown.alloc = carvalis::calculateBySpecies(shown.records).value();
    return shown;
}

// What the tab does after Allocation Factors shows another item, with a burden
// typed: its keys, three tables and the chart. The calculation is that tab's.
void BM_AnalysisShowAnotherItem(benchmark::State &state)
{
    const carvalis::GroupedDatabase db = openGrouped(static_cast<std::size_t>(state.range(0)));
    const std::vector<carvalis::ItemSummary> items = carvalis::listItems(db);
    const ShownItem shown[] = {itemAt(db, items[1]), itemAt(db, items[items.size() / 2])};
    AnalysisTab tab(carvalis::ScaleRatios::fromScreenSize(1920, 1200), QFont());
    tab.setDatabase(db);
    tab.burdenField->setText(QStringLiteral("5200"));
    int next = 0;
    for (auto _ : state) {
        tab.showItem(shown[next].records, shown[next].alloc);
        next ^= 1;
    }
    state.counters["items"] = static_cast<double>(items.size());
}
BENCHMARK(BM_AnalysisShowAnotherItem)->Arg(100000)->Unit(benchmark::kMillisecond);

// Another key for the ticked items: their table and chart again.
void BM_AnalysisChooseAnotherKey(benchmark::State &state)
{
    const carvalis::GroupedDatabase db = openGrouped(100000);
    AnalysisTab tab(carvalis::ScaleRatios::fromScreenSize(1920, 1200), QFont());
    tab.setDatabase(db);
    tab.burdenField->setText(QStringLiteral("5200"));
    const int ticked = static_cast<int>(state.range(0));
    for (int row = 0; row < ticked; ++row)
        tab.itemList->setData(tab.itemList->index(row), Qt::Checked, Qt::CheckStateRole);
    int key = 0;
    for (auto _ : state) {
        key = (key + 1) % 6;
        tab.compareKey->setCurrentIndex(key);
    }
}
BENCHMARK(BM_AnalysisChooseAnotherKey)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

// Choosing another breed in the window on a 100,000-record database: the
// results and the Analysis tab, both updated.
void BM_AnalysisWindowChooseAnotherItem(benchmark::State &state)
{
    AppWindow window(carvalis::ScaleRatios::fromScreenSize(1920, 1200));
    testsupport::chooseFileInNextDialog(benchsupport::exampleLikeDatabaseFile(100000));
    window.ui->pushButton->click();
    window.ui->tab_analysis->burdenField->setText(QStringLiteral("5200"));
    int next = 1;
    for (auto _ : state) {
        window.ui->combobox2->setCurrentIndex(next);
        next = next == 1 ? 2 : 1;
    }
    if (window.ui->tab_analysis->keysByCoproduct->model()->rowCount() == 0)
        state.SkipWithError("no item shown on the Analysis tab");
}
BENCHMARK(BM_AnalysisWindowChooseAnotherItem)->Unit(benchmark::kMillisecond);

// Typing a filter over the items of a million-record database (about 54,000 items).
void BM_AnalysisFilterItems(benchmark::State &state)
{
    const carvalis::GroupedDatabase db = openGrouped(1000000);
    AnalysisTab tab(carvalis::ScaleRatios::fromScreenSize(1920, 1200), QFont());
    tab.setDatabase(db);
    const QString filters[] = {QStringLiteral("Texel 123"), QString()};
    int next = 0;
    for (auto _ : state) {
        tab.compareFilter->setText(filters[next]);
        next ^= 1;
    }
    state.counters["items"] = static_cast<double>(tab.itemList->rowCount());
}
BENCHMARK(BM_AnalysisFilterItems)->Unit(benchmark::kMillisecond);

} // namespace
