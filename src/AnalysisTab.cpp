#include "AnalysisTab.h"

#include "allocation_chart.h"
#include "analysis_charts.h"
#include "item_results.h"
#include "analysis_widgets.h"
#include "file_io.h"
#include "message_boxes.h"
#include "sensitivity.h"
#include "study_report.h"
#include "study_sheet.h"
#include "table_fitting.h"
#include "utf8_text.h"
#include "workbook_export.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QFileInfo>
#include <QListView>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTimer>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QHorizontalStackedBarSeries>
#include <QtCharts/QLegend>
#include <QtCharts/QStackedBarSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <array>
#include <new>
#include <stdexcept>

using namespace carvalis;
using namespace QtCharts;

namespace {

// A comparison chart has room for this many bars, each beside its item's name
// on one line at least, at every screen size; the table holds them all.
constexpr std::size_t kComparedBars = 8;

// The page the scroll area shows, in design units: as wide as the narrowest
// window (1280 wide) leaves beside the scroll bar, so that nothing is cut.
constexpr int kPageWidth = 1860;
constexpr int kPageHeight = 1520;

// One set per destination, in summary order and in the results chart's colours;
// with a ninth place, a last set for the shares in no destination.
void addDestinationSets(QAbstractBarSeries *series, std::size_t places = destinationColours.size())
{
    for (std::size_t d = 0; d < destinationColours.size(); ++d)
        series->append(destinationBarSet(d));
    if (places > kNoDestinationPlace) {
        auto *set = new QBarSet(QString::fromUtf8(kInNoDestination.data(), int(kInNoDestination.size())));
        set->setColor(QColor(kNoDestinationColour));
        set->setBorderColor(QColor(kNoDestinationColour));
        series->append(set);
    }
}

// A stacked bar chart of shares (0 to 1), upright bars named under them or
// bars lying across named beside them by `names`, with the destinations'
// legend in the order a reader meets the segments. Bars lying across have
// their names on the left already: their legend goes below, leaving the plot
// the width the shares are read off.
QChart *shareChart(QAbstractBarSeries *series, const QString &categoryTitle, const QFont &font, CategoryNames *&names,
                   StackLegend *&legend)
{
    const bool across = series->type() == QAbstractSeries::SeriesTypeHorizontalStackedBar;
    QChart *chart = plainChart(font);
    chart->addSeries(series);
    auto *categories = new QBarCategoryAxis;
    chart->addAxis(categories, across ? Qt::AlignLeft : Qt::AlignBottom);
    series->attachAxis(categories);
    auto *values = new QValueAxis;
    titleValueAxis(values, QStringLiteral("Share"), font);
    chart->addAxis(values, across ? Qt::AlignBottom : Qt::AlignLeft);
    series->attachAxis(values);
    new RoundTicks(chart, values, 10); // 0 to 1
    legend = across ? new StackLegend(chart, series->barSets(), font, Qt::Horizontal, StackLegend::Placement::Below)
                    : new StackLegend(chart, series->barSets(), font, Qt::Vertical, StackLegend::Placement::Right);
    names = new CategoryNames(chart, categories, font, categoryTitle);
    return chart;
}

// What tells each item from the others: its breed, then as many of its
// category, rearing method and species as it needs to be told from an item of
// the same breed.
QStringList shortItemNames(const std::vector<ItemKey> &keys)
{
    using Fields = std::vector<std::string ItemKey::*>;
    static const std::array<Fields, 4> narrowing{
        Fields{&ItemKey::breed}, Fields{&ItemKey::breed, &ItemKey::category},
        Fields{&ItemKey::breed, &ItemKey::category, &ItemKey::rearing},
        Fields{&ItemKey::species, &ItemKey::breed, &ItemKey::category, &ItemKey::rearing}};
    QStringList names;
    for (const ItemKey &key : keys) {
        const auto alone = [&](const Fields &fields) {
            return std::count_if(keys.begin(), keys.end(), [&](const ItemKey &other) {
                       return std::all_of(fields.begin(), fields.end(),
                                          [&](auto field) { return other.*field == key.*field; });
                   }) == 1;
        };
        const auto fields = std::find_if(narrowing.begin(), narrowing.end() - 1, alone);
        QStringList parts;
        for (const auto field : *fields)
            parts << toQString(key.*field);
        names << parts.join(QStringLiteral(" / ")); // as item labels join them
    }
    return names;
}

// A name typed without an extension gets `extension` (".xlsx", ".zip").
QString withExtension(const QString &path, const QString &extension)
{
    return QFileInfo(path).suffix().isEmpty() ? path + extension : path;
}

// Where an export wrote, told once it is done.
void tellWritten(QWidget *parent, const QString &title, const QString &what, const QString &path,
                 const QString &informative = {})
{
    QMessageBox box(QMessageBox::Information, title, QStringLiteral("%1 was written to %2").arg(what, path),
                    QMessageBox::Ok, parent);
    box.setInformativeText(informative);
    box.exec();
}

// A text as a file name can hold it.
QString fileSafe(QString name)
{
    name.replace(QLatin1Char('/'), QLatin1Char('-')).replace(QChar(0), QLatin1Char('-'));
    return name;
}

// A file name for an item: its texts, with what a file name cannot hold replaced.
QString fileNameOf(const ItemKey &key)
{
    return fileSafe(toQString(key.species + ", " + key.breed + ", " + key.category + ", " + key.rearing));
}

// A file name for a package: its item's name, or what its items have in common
// and how many they are ("Ovine, Texel, 4 items"), or their species.
QString packageFileName(const std::vector<OlcaItem> &items)
{
    if (items.size() == 1)
        return fileNameOf(items.front().key);
    QStringList parts;
    for (const auto field : {&ItemKey::species, &ItemKey::breed, &ItemKey::category, &ItemKey::rearing}) {
        const std::string &first = items.front().key.*field;
        if (!std::all_of(items.begin(), items.end(), [&](const OlcaItem &item) { return item.key.*field == first; }))
            break;
        parts << toQString(first);
    }
    if (parts.isEmpty()) {
        QStringList species;
        for (const OlcaItem &item : items)
            if (!species.contains(toQString(item.key.species)))
                species << toQString(item.key.species);
        parts << species.join(QStringLiteral(" and "));
    }
    parts << QStringLiteral("%1 items").arg(items.size());
    return fileSafe(parts.join(QStringLiteral(", ")));
}

// The allocation openLCA applies by default, chosen by the method whose shares
// it holds, as carvalis-cli olca --method chooses it: "Biophysical (causal
// allocation)", in the order of kMethods.
QStringList defaultAllocationChoices()
{
    QStringList choices;
    for (std::size_t method = 0; method < kMethods.size(); ++method)
        choices << QStringLiteral("%1 (%2)").arg(QString::fromUtf8(kMethods[method].name),
                                                 QString::fromLatin1(olcaAllocationOf(method).schemaName)
                                                     .toLower()
                                                     .replace(QLatin1Char('_'), QLatin1Char(' ')));
    return choices;
}

// The items a package holds as its box names them: the first few, and how many more.
QString namedItems(const std::vector<OlcaItem> &items)
{
    constexpr std::size_t kNamed = 5;
    QStringList lines{QStringLiteral("Items written:")};
    for (std::size_t i = 0; i < std::min(items.size(), kNamed); ++i)
        lines << QStringLiteral("  ") + toQString(itemLabel(items[i].key));
    if (items.size() > kNamed)
        lines << QStringLiteral("  and %1 more").arg(items.size() - kNamed);
    return lines.join(QLatin1Char('\n'));
}

QStringList keyNames()
{
    QStringList names;
    for (const char *name : allocationKeyNames)
        names << QString::fromUtf8(name);
    return names;
}

} // namespace

AnalysisTab::AnalysisTab(const ScaleRatios &ratios, const QFont &font, QWidget *parent)
    : QWidget(parent), m_ratios(ratios)
{
    setFont(font);
    const QFont titleFont = boldFont(font);
    // The item's name stays above the page as it scrolls: the studies far down
    // are still seen to be of that item.
    itemTitle = new QLabel(this);
    itemTitle->setObjectName(QStringLiteral("analysis_item"));
    itemTitle->setFont(titleFont);
    itemTitle->setTextFormat(Qt::PlainText);
    // The robustness of the factors sits below the keys and the comparison, out
    // of view until scrolled to, so that those keep their places.
    m_page = new QWidget;
    m_page->setFixedSize(ratios.scaled(0, 0, kPageWidth, kPageHeight).size());
    auto *scroll = new QScrollArea(this);
    m_scroll = scroll;
    scroll->setObjectName(QStringLiteral("analysis_scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(m_page);
    scroll->viewport()->installEventFilter(this);
    auto *layout = new QVBoxLayout(this);
    const QRect margins = ratios.scaled(20, 5, 0, 0);
    layout->setContentsMargins(0, margins.y(), 0, 0);
    itemTitle->setContentsMargins(margins.x(), 0, 0, 0); // level with the page's left edge
    layout->addWidget(itemTitle);
    layout->addWidget(scroll);
    buildItemPart();
    buildComparePart(titleFont);
    robustness = new RobustnessPanel(ratios, font, m_page);
    robustness->setObjectName(QStringLiteral("analysis_robustness"));
    robustness->setGeometry(ratios.scaled(0, 820, kPageWidth, 700));
    reportWorker = new ReportWorker(this);
    orderTabStops();
    refreshItemTables();
    refreshComparison();
}

// Tab walks the page as it is read: the item's tables and fields down the left,
// the comparison down the right, then the studies below, left then right. Each
// table is one stop.
void AnalysisTab::orderTabStops()
{
    QList<QWidget *> stops{keysByDestination, keysByCoproduct, burdenField, unitField,  footprintByCoproduct,
                           exportButton,      olcaButton,      reportButton,    compareFilter, compareList, compareKey,
                           comparison};
    stops += robustness->tabStops();
    for (int i = 0; i + 1 < stops.size(); ++i)
        setTabOrder(stops[i], stops[i + 1]);
}

void AnalysisTab::buildItemPart()
{
    const ScaleRatios &r = m_ratios;
    caption(m_page, QStringLiteral("Shares by destination"), r.scaled(20, 5, 900, 22), font());
    m_byDestinationModel = new ResultTableModel(this);
    keysByDestination = resultTableView(m_page, "analysis_by_destination", r.scaled(20, 30, 900, 250), m_byDestinationModel);

    m_coproductCaption =
        caption(m_page, QStringLiteral("Shares and factors per kg by co-product"), r.scaled(20, 288, 900, 22), font());
    m_byCoproductModel = new ResultTableModel(this);
    keysByCoproduct = resultTableView(m_page, "analysis_by_coproduct", r.scaled(20, 312, 900, 220), m_byCoproductModel);

    m_burdenCaption = caption(m_page, QStringLiteral("Burden of one animal"), r.scaled(20, 542, 200, 28), font());
    burdenField = placed<QLineEdit>(m_page, "analysis_burden", r.scaled(225, 542, 140, 28));
    burdenField->setPlaceholderText(QStringLiteral("e.g. 5200"));
    m_unitCaption = caption(m_page, QStringLiteral("Unit"), r.scaled(375, 542, 50, 28), font());
    unitField = placed<QLineEdit>(m_page, "analysis_unit", r.scaled(430, 542, 140, 28));
    unitField->setPlaceholderText(QStringLiteral("e.g. kg CO2e"));
    burdenNote = placed<QLabel>(m_page, "analysis_burden_note", r.scaled(580, 542, 340, 28));

    m_footprintCaption = caption(m_page, QStringLiteral("Footprint by co-product"), r.scaled(20, 575, 900, 22), font());
    m_footprintModel = new ResultTableModel(this);
    footprintByCoproduct = resultTableView(m_page, "analysis_footprint", r.scaled(20, 600, 900, 150), m_footprintModel);

    exportButton = placed<QPushButton>(m_page, "analysis_export", r.scaled(20, 760, 250, 50));
    exportButton->setText(QStringLiteral("Export analysis"));
    olcaButton = placed<QPushButton>(m_page, "analysis_export_olca", r.scaled(280, 760, 250, 50));
    olcaButton->setText(QStringLiteral("Export to openLCA\u2026"));
    reportButton = placed<QPushButton>(m_page, "analysis_study_report", r.scaled(540, 760, 250, 50));
    reportButton->setText(QStringLiteral("Study report\u2026"));

    keysChart = chartView(m_page, "analysis_keys_chart", r.scaled(940, 0, 910, 300));
    makeKeysChart(destinationColours.size());

    connect(burdenField, &QLineEdit::textChanged, this, [this] {
        refreshItemTables();
        refreshComparison();
    });
    connect(unitField, &QLineEdit::textChanged, this, [this] {
        refreshItemTables();
        refreshComparison();
    });
    connect(exportButton, &QPushButton::clicked, this, &AnalysisTab::exportAnalysis);
    connect(olcaButton, &QPushButton::clicked, this, &AnalysisTab::exportOlca);
    connect(reportButton, &QPushButton::clicked, this, &AnalysisTab::writeReport);
}

void AnalysisTab::buildComparePart(const QFont &titleFont)
{
    const ScaleRatios &r = m_ratios;
    const QString title = QStringLiteral("Compare items");
    caption(m_page, title, r.scaled(940, 310, 400, 25), titleFont);
    // The burden typed is of one animal of the item shown: given to every item
    // ticked, a lamb would bear a bull's burden.
    const QRect beside = r.scaled(940, 310, 910, 25).adjusted(
        QFontMetrics(titleFont).horizontalAdvance(title + QStringLiteral("  ")), 0, 0, 0);
    compareCaption = caption(m_page,
                             QStringLiteral("(shares only: burdens are per item; the footprint on the left is "
                                            "the item shown's)"),
                             beside, font());
    compareCaption->setObjectName(QStringLiteral("analysis_compare_caption"));
    compareFilter = placed<QLineEdit>(m_page, "analysis_filter", r.scaled(940, 340, 330, 28));
    compareFilter->setPlaceholderText(QStringLiteral("Filter items"));
    compareFilter->setClearButtonEnabled(true);

    itemList = new CheckableItemListModel(this);
    filteredItems = new QSortFilterProxyModel(this);
    filteredItems->setSourceModel(itemList);
    filteredItems->setFilterCaseSensitivity(Qt::CaseInsensitive);
    compareList = placed<QListView>(m_page, "analysis_items", r.scaled(940, 373, 330, 437));
    compareList->setUniformItemSizes(true); // a database may hold tens of thousands of items
    compareList->setModel(filteredItems);

    caption(m_page, QStringLiteral("Key"), r.scaled(1285, 340, 50, 28), font());
    compareKey = choiceList(m_page, "analysis_key", r.scaled(1335, 340, 200, 28), allocationKeyNames);
    compareNote = placed<QLabel>(m_page, "analysis_compare_note", r.scaled(1545, 340, 305, 28));
    compareNote->setTextFormat(Qt::PlainText);

    m_comparisonModel = new ResultTableModel(this);
    comparison = resultTableView(m_page, "analysis_comparison", r.scaled(1285, 373, 565, 140), m_comparisonModel);
    comparison->verticalHeader()->setVisible(true); // rows counted, as the chart lists its first bars from the top
    comparisonChart = chartView(m_page, "analysis_comparison_chart", r.scaled(1285, 520, 565, 290));
    makeComparisonChart(destinationColours.size());

    connect(compareFilter, &QLineEdit::textChanged, filteredItems, &QSortFilterProxyModel::setFilterFixedString);
    connect(itemList, &CheckableItemListModel::checkedChanged, this, &AnalysisTab::refreshComparison);
    connect(compareKey, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &AnalysisTab::refreshComparison);
}

void AnalysisTab::showItem(const std::vector<CoproductRecord> &records, const Alloc_fact &alloc)
{
    // Memory running out for a very large item is told like a calculation that
    // fails, and the tab is left showing no part of that item.
    try {
        m_records = records;
        m_toldApart = m_database ? coproductsToldApart(records, *m_database) : std::nullopt;
        if (records.empty())
            m_keys.reset();
        else
            m_keys = computeAllocationKeys(records, alloc);
        refreshItemTables();
        robustness->showItem(m_toldApart ? *m_toldApart : records);
        return;
    } catch (const std::bad_alloc &) {
    } catch (const std::length_error &) {
    }
    const Problem outOfMemory{"not enough memory to show this item's analysis", 0, ProblemKind::File};
    m_records.clear();
    m_toldApart.reset();
    m_keys = outOfMemory;
    refreshItemTables();
    robustness->showItem({});
    warn(this, QStringLiteral("Analysis impossible"), QStringLiteral("The Analysis tab cannot show this item."),
         toQString(outOfMemory.message));
}

void AnalysisTab::setDatabase(const GroupedDatabase &database)
{
    m_database = &database;
    m_items = listItems(database);
    m_comparedKeys.clear();
    std::vector<ItemKey> keys;
    keys.reserve(m_items.size());
    for (const ItemSummary &item : m_items)
        keys.push_back(item.key);
    itemList->setItems(std::move(keys));
}

void AnalysisTab::setDatabaseFile(const QString &path, const FileStamp &stamp)
{
    m_databasePath = path;
    m_databaseStamp = stamp;
}

Expected<DatabaseIdentity> AnalysisTab::databaseIdentity() const
{
    if (m_databasePath.isEmpty())
        return DatabaseIdentity{"not known", 0, "not known"};
    return identifyOpenedDatabase(m_databasePath, m_databaseStamp);
}

std::string AnalysisTab::shownItemLabel() const
{
    if (!m_keys || !m_keys->ok())
        return {};
    return itemLabel({m_records[0][Species], m_records[0][Breed], m_records[0][Category], m_records[0][RearingMethod]});
}

std::optional<Burden> AnalysisTab::burden() const
{
    const std::optional<double> value = readBurden(toUtf8(burdenField->text()));
    if (!value)
        return std::nullopt;
    return Burden{*value, toUtf8(unitField->text())};
}

void AnalysisTab::refreshItemTables()
{
    const std::optional<Burden> perAnimal = burden();
    burdenNote->setText(burdenField->text().isEmpty() || perAnimal
                            ? QString()
                            : QStringLiteral("Not a number: write it like 5200 or 5200.5"));
    const bool shown = m_keys && m_keys->ok();
    if (!m_database)
        itemTitle->setText(QStringLiteral("No database open: open one on \"Open Database\""));
    else if (!m_keys)
        itemTitle->setText(QStringLiteral("No item shown: select one on \"Select an Item\""));
    else if (!shown)
        itemTitle->setText(QStringLiteral("The allocation keys cannot be calculated: ") +
                           toQString(m_keys->problem().message));
    else
        itemTitle->setText(toQString(shownItemLabel()));
    m_byDestinationModel->setTable(shown ? keysByDestinationTable(**m_keys, perAnimal) : ResultTable{});
    const std::vector<CoproductRecord> &named = m_toldApart ? *m_toldApart : m_records;
    m_byCoproductModel->setTable(shown ? keysByCoproductTable(named, **m_keys) : ResultTable{});
    m_footprintModel->setTable(shown && perAnimal ? footprintByCoproductTable(named, **m_keys, *perAnimal)
                                                  : ResultTable{});
    for (QTableView *view : {keysByDestination, keysByCoproduct, footprintByCoproduct})
        view->resizeColumnsToContents();
    layoutItemPart();
    showKeysChart();
}

bool AnalysisTab::eventFilter(QObject *watched, QEvent *event)
{
    if (robustness && watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        layoutItemPart();
    return QWidget::eventFilter(watched, event);
}

// The item's tables are as tall as their rows need, each at most as tall as
// the tab shows (or as designed, when that is more), so that a long one is read
// a screenful at a time rather than through a peephole; what lies below them
// moves with them, the studies too. Empty, they keep their designed heights.
void AnalysisTab::layoutItemPart()
{
    const auto units = [this](int designUnits) { return m_ratios.scaled(0, 0, 0, designUnits).height(); };
    const int room = m_scroll->viewport()->height() - units(30);
    const auto tableHeight = [&](const QTableView *view, int designUnits) {
        if (view->model()->rowCount() == 0)
            return units(designUnits);
        return std::min(heightForRows(view), std::max(units(designUnits), room));
    };
    const auto setTop = [](QWidget *widget, int y) { widget->move(widget->x(), y); };
    const auto setHeight = [](QWidget *widget, int height) { widget->resize(widget->width(), height); };
    setHeight(keysByDestination, tableHeight(keysByDestination, 250));
    int y = keysByDestination->y() + keysByDestination->height() + units(8);
    setTop(m_coproductCaption, y);
    y += units(24);
    setTop(keysByCoproduct, y);
    setHeight(keysByCoproduct, tableHeight(keysByCoproduct, 220));
    y += keysByCoproduct->height() + units(10);
    for (QWidget *widget : {static_cast<QWidget *>(m_burdenCaption), static_cast<QWidget *>(burdenField),
                            static_cast<QWidget *>(m_unitCaption), static_cast<QWidget *>(unitField),
                            static_cast<QWidget *>(burdenNote)})
        setTop(widget, y);
    y += units(33);
    setTop(m_footprintCaption, y);
    y += units(25);
    setTop(footprintByCoproduct, y);
    setHeight(footprintByCoproduct, tableHeight(footprintByCoproduct, 150));
    y += footprintByCoproduct->height() + units(10);
    for (QWidget *button : {exportButton, olcaButton, reportButton})
        setTop(button, y);
    y += units(60);
    const int studies = std::max(m_ratios.scaled(0, 820, 0, 0).y(), y);
    setTop(robustness, studies);
    m_page->setFixedHeight(studies + robustness->height());
}

// The key chart with a segment for each of `places`: the eight destinations,
// and the shares in no destination when the item has some, so that each bar
// reaches 1 as its column of the table adds up to 1.
void AnalysisTab::makeKeysChart(std::size_t places)
{
    m_keysSeries = new QStackedBarSeries;
    addDestinationSets(m_keysSeries, places);
    for (QBarSet *set : m_keysSeries->barSets())
        for (std::size_t k = 0; k < kKeyCount; ++k)
            set->append(0.0);
    replaceChart(keysChart, shareChart(m_keysSeries, QStringLiteral("Allocation key"), font(), m_keyNames, m_keysLegend));
}

void AnalysisTab::showKeysChart()
{
    const bool shown = m_keys && m_keys->ok();
    const std::size_t places = shown ? (**m_keys).destinationPlaces : destinationColours.size();
    if (std::size_t(m_keysSeries->count()) != places)
        makeKeysChart(places);
    const QList<QBarSet *> sets = m_keysSeries->barSets();
    for (std::size_t d = 0; d < places; ++d)
        for (std::size_t k = 0; k < kKeyCount; ++k)
            sets[int(d)]->replace(int(k), shown ? (**m_keys).byDestination[k][d] : 0.0);
    m_keyNames->setNames(shown ? keyNames() : QStringList());
    showChartFrame(keysChart->chart(), shown ? QStringLiteral("Shares by destination for each key") : QString(), shown,
                   false);
    m_keysLegend->setVisible(shown);
}

const Expected<ItemKeyFactors> &AnalysisTab::comparedKeys(std::size_t row)
{
    auto found = m_comparedKeys.find(row);
    if (found == m_comparedKeys.end()) {
        const ItemSummary &item = m_items[row];
        std::vector<CoproductRecord> records;
        records.reserve(item.recordCount);
        for (std::size_t pos = item.firstPosition; pos < item.firstPosition + item.recordCount; ++pos)
            records.push_back(m_database->record(pos));
        found = m_comparedKeys.emplace(row, computeAllocationKeys(records)).first;
    }
    return found->second;
}

void AnalysisTab::refreshComparison()
{
    std::vector<ComparedItem> compared;
    std::size_t failed = 0;
    std::string firstProblem;
    for (std::size_t row : itemList->checkedRows()) {
        const Expected<ItemKeyFactors> &keys = comparedKeys(row);
        if (keys.ok()) {
            compared.push_back({m_items[row].key, &*keys});
        } else if (failed++ == 0) {
            firstProblem = itemLabel(m_items[row].key) + ": " + keys.problem().message;
        }
    }
    const auto key = static_cast<AllocationKey>(compareKey->currentIndex());
    m_comparisonModel->setTable(compared.empty() ? ResultTable{} : comparisonTable(compared, key));
    comparison->resizeColumnsToContents();
    compareNote->setText(failed == 0 ? QString()
                                     : QString::number(failed) + QStringLiteral(" ticked item(s) left out"));
    compareNote->setToolTip(toQString(firstProblem));
    showComparisonChart(compared);
}

// The bars are updated in place: building a chart anew costs far more than
// changing its values. The first item compared is the top bar, as in the table.
// The items lie across, each beside its name, in the table's order from the
// top; a segment for each of `places`, as the table has a column for each.
void AnalysisTab::makeComparisonChart(std::size_t places)
{
    m_comparisonSeries = new QHorizontalStackedBarSeries;
    addDestinationSets(m_comparisonSeries, places);
    replaceChart(comparisonChart, shareChart(m_comparisonSeries, QStringLiteral("Item"), font(), m_comparisonNames,
                                             m_comparisonLegend));
}

void AnalysisTab::showComparisonChart(const std::vector<ComparedItem> &items)
{
    const auto key = static_cast<AllocationKey>(compareKey->currentIndex());
    const int bars = int(std::min(items.size(), kComparedBars));
    std::size_t places = destinationColours.size();
    for (const ComparedItem &item : items)
        places = std::max(places, item.keys->destinationPlaces);
    if (std::size_t(m_comparisonSeries->count()) != places)
        makeComparisonChart(places);
    for (QBarSet *set : m_comparisonSeries->barSets()) {
        if (set->count() > bars)
            set->remove(bars, set->count() - bars);
        while (set->count() < bars)
            set->append(0.0);
    }
    const QList<QBarSet *> sets = m_comparisonSeries->barSets();
    std::vector<ItemKey> shown; // from the bottom bar up, as the axis counts its categories
    for (int i = 0; i < bars; ++i) {
        const ComparedItem &item = items[std::size_t(bars - 1 - i)];
        shown.push_back(item.key);
        for (std::size_t d = 0; d < places; ++d)
            sets[int(d)]->replace(i, item.keys->byDestination[key][d]);
    }
    const QStringList names = shortItemNames(shown);
    if (m_comparisonNames->names() != names)
        m_comparisonNames->setNames(names);
    QString title;
    if (bars > 0)
        title = QStringLiteral("Shares by destination, ") + QString::fromUtf8(allocationKeyNames[key]);
    if (items.size() > std::size_t(bars))
        title += QStringLiteral(" (first %1 of %2 items)").arg(bars).arg(items.size());
    showChartFrame(comparisonChart->chart(), title, bars > 0, false);
    m_comparisonLegend->setVisible(bars > 0);
}

std::vector<ResultTable> AnalysisTab::shownTables() const
{
    std::vector<ResultTable> tables;
    for (const ResultTableModel *model : {m_byDestinationModel, m_byCoproductModel, m_footprintModel, m_comparisonModel})
        if (!model->table().rows.empty())
            tables.push_back(model->table());
    for (ResultTable &table : robustness->shownTables())
        tables.push_back(std::move(table));
    return tables;
}

void AnalysisTab::exportAnalysis()
{
    const std::vector<ResultTable> tables = shownTables();
    if (tables.empty()) {
        warn(this, QStringLiteral("Nothing to export"), QStringLiteral("The Analysis tab shows no table."),
             QStringLiteral("Select an item whose allocation factors can be calculated, or tick items to compare."));
        return;
    }
    QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Export analysis"), QString(), QStringLiteral("Excel Files (*.xlsx)"));
    if (path.isEmpty())
        return;
    path = withExtension(path, QStringLiteral(".xlsx"));
    const auto failed = [this](const Problem &problem) {
        warn(this, QStringLiteral("Export failed"), QStringLiteral("The workbook could not be written."),
             toQString(problem.message));
    };
    const Expected<DatabaseIdentity> database = databaseIdentity();
    if (!database)
        return failed(database.problem());
    const Expected<std::int64_t> time = studyTime();
    if (!time)
        return failed(time.problem());
    const std::string item = shownItemLabel();
    const StudyRecord study{item, *database, std::string(carvalisVersion()), *time, burden(),
                            robustness->shownSensitivitySpread(), robustness->shownDrawSettings()};
    std::vector<ResultTable> sheets{studyTable(study, tables)};
    sheets.insert(sheets.end(), tables.begin(), tables.end());
    std::vector<std::string> captions;
    for (const ResultTable &sheet : sheets)
        captions.push_back(sheetCaption(sheet, item));
    if (const Outcome written = writeTablesWorkbook(path, sheets, captions); !written)
        return failed(written.problem());
    tellWritten(this, QStringLiteral("Analysis exported"), QStringLiteral("The analysis"), path);
}

std::vector<OlcaItem> AnalysisTab::olcaItems(const DatabaseIdentity &database, QStringList &leftOut) const
{
    std::vector<OlcaItem> items;
    const auto add = [&](const ItemKey &key, const ItemView &records) {
        Expected<OlcaItem> item = calculateOlcaItem(records, database);
        if (item)
            items.push_back(std::move(*item));
        else
            leftOut << toQString(itemLabel(key) + ": " + item.problem().message);
    };
    const std::vector<std::size_t> ticked = itemList->checkedRows();
    for (std::size_t row : ticked) {
        const ItemSummary &item = m_items[row];
        add(item.key, ItemView(*m_database, {item.firstPosition, item.firstPosition + item.recordCount}));
    }
    if (ticked.empty() && !m_records.empty())
        add({m_records[0][Species], m_records[0][Breed], m_records[0][Category], m_records[0][RearingMethod]},
            ItemView(m_records));
    return items;
}

void AnalysisTab::exportOlca()
{
    const QString title = QStringLiteral("Export to openLCA");
    const bool ticked = !itemList->checkedRows().empty();
    if (!ticked && m_records.empty()) {
        warn(this, QStringLiteral("Nothing to export"), QStringLiteral("No item is shown or ticked."),
             QStringLiteral("Select an item on \"Select an Item\", or tick items under Compare items."));
        return;
    }
    const auto failed = [this](const QString &informative) {
        warn(this, QStringLiteral("Export failed"), QStringLiteral("The openLCA package could not be written."),
             informative);
    };
    const Expected<DatabaseIdentity> database = databaseIdentity();
    if (!database)
        return failed(toQString(database.problem().message));
    Expected<OlcaSettings> settings = olcaSettingsFromEnvironment(std::string(carvalisVersion()));
    if (!settings)
        return failed(toQString(settings.problem().message));
    QStringList leftOut;
    const std::vector<OlcaItem> items = olcaItems(*database, leftOut);
    if (items.empty())
        return failed(QStringLiteral("No item can be calculated, so nothing was written.\n") + leftOut.join('\n'));
    const QStringList choices = defaultAllocationChoices();
    bool chosen = false;
    const QString method =
        QInputDialog::getItem(this, title, QStringLiteral("Allocation that openLCA applies by default:"), choices,
                              m_olcaMethod, false, &chosen);
    if (!chosen)
        return;
    m_olcaMethod = std::max(0, choices.indexOf(method));
    settings->defaultAllocation = olcaAllocationOf(std::size_t(m_olcaMethod)).type;
    QString path = QFileDialog::getSaveFileName(this, title, packageFileName(items) + QStringLiteral(".zip"),
                                                QStringLiteral("openLCA JSON-LD (*.zip)"));
    if (path.isEmpty())
        return;
    path = withExtension(path, QStringLiteral(".zip"));
    if (const Outcome written = writeOlcaPackage(path, items, *settings); !written)
        return failed(toQString(written.problem().message));
    QStringList told{namedItems(items),
                     QStringLiteral("Allocation that openLCA applies by default: ") + method + QLatin1Char('.'),
                     QStringLiteral("To import it: in openLCA, open a database made with reference data, then "
                                    "File > Import > JSON-LD, and choose this file.")};
    if (!leftOut.isEmpty())
        told << QStringLiteral("Left out, as they cannot be calculated:\n") + leftOut.join('\n');
    tellWritten(this, QStringLiteral("Exported to openLCA"),
                (items.size() == 1 ? QStringLiteral("The openLCA package of 1 item")
                                     : QStringLiteral("The openLCA package of %1 items").arg(items.size())), path,
                told.join(QStringLiteral("\n\n")));
}

void AnalysisTab::writeReport()
{
    if (m_records.empty() || !m_database || m_databasePath.isEmpty()) {
        warn(this, QStringLiteral("Nothing to report"), QStringLiteral("No item is shown."),
             QStringLiteral("Select an item on \"Select an Item\"."));
        return;
    }
    const ItemKey item{m_records[0][Species], m_records[0][Breed], m_records[0][Category], m_records[0][RearingMethod]};
    StudyReportSettings settings;
    settings.burden = burden();
    // The spread of the sensitivity shown, or the one typed while a run is pending.
    const std::optional<double> spread =
        robustness->shownSensitivitySpread() ? robustness->shownSensitivitySpread() : robustness->spread();
    if (!spread) {
        warn(this, QStringLiteral("Nothing to report"), QStringLiteral("The spread is not a percentage."),
             QStringLiteral("Type a spread from 0 to 100 under the studies."));
        return;
    }
    settings.spread = *spread;
    settings.destination = std::size_t(std::max(0, robustness->destinationChoice->currentIndex()));
    settings.method = std::size_t(std::max(0, robustness->methodChoice->currentIndex()));
    // Draws made at another spread would not be those of this report's settings.
    const std::optional<DrawSettings> draws = robustness->shownDrawSettings();
    if (draws && draws->spread == *spread) {
        settings.draws = draws->draws;
        settings.seed = draws->seed;
    }
    settings.jobs = defaultJobCount();
    // The studies on screen are taken rather than made again where they answer
    // these settings; the report checks that they do.
    settings.shown = std::make_shared<const ShownStudies>(ShownStudies{
        m_records, robustness->shownSensitivity(), robustness->shownDraws(), draws.value_or(DrawSettings{})});
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Study report"), fileNameOf(item) + QStringLiteral(".pdf"),
                                                QStringLiteral("PDF files (*.pdf)"));
    if (path.isEmpty())
        return;
    path = withExtension(path, QStringLiteral(".pdf"));
    const std::optional<ReportOutcome> report =
        reportInBackground({m_databasePath, m_database, m_databaseStamp, item, std::move(settings),
                            QFileInfo(path).fileName()});
    if (!report)
        return; // cancelled: nothing written, nothing to tell
    const auto failed = [this](const std::string &message) {
        warn(this, QStringLiteral("Report failed"), QStringLiteral("The study report could not be written."),
             toQString(message));
    };
    if (!*report)
        return failed(report->problem().message);
    const QByteArray &bytes = **report;
    if (const Outcome written = writeWholeFile(path, std::string_view(bytes.constData(), std::size_t(bytes.size())));
        !written)
        return failed(toUtf8(path) + ": " + written.problem().message);
    tellWritten(this, QStringLiteral("Study report written"), QStringLiteral("The study report"), path);
}

std::optional<ReportOutcome> AnalysisTab::reportInBackground(ReportRequest request)
{
    QProgressDialog progress(QStringLiteral("Study report of %1: running its studies, then drawing its pages")
                                 .arg(toQString(itemLabel(request.item))),
                             QStringLiteral("Cancel"), 0, 0, this);
    progress.setObjectName(QStringLiteral("analysis_report_progress"));
    progress.setWindowTitle(QStringLiteral("Study report"));
    progress.setWindowModality(Qt::WindowModal); // the database read on the thread stays open
    progress.setMinimumDuration(0);
    progress.setAutoReset(false); // reaching the last run is not the end: the pages are drawn after
    std::optional<ReportOutcome> outcome;
    const QMetaObject::Connection ended =
        connect(reportWorker, &ReportWorker::finished, &progress, [&](const SharedReportOutcome &built) {
            outcome = *built;
            progress.accept();
        });
    QTimer poll;
    connect(&poll, &QTimer::timeout, &progress, [&] {
        // Until the runs are counted, or when every study is taken as shown, the bar only says it is busy.
        progress.setMaximum(int(reportWorker->plannedRuns()));
        progress.setValue(int(reportWorker->finishedRuns()));
    });
    poll.start(100);
    reportWorker->start(std::move(request));
    progress.exec();
    disconnect(ended);
    // Closed before the report came: cancelled. Its thread reads the database,
    // so it is waited for before anything else may change it.
    if (!outcome)
        reportWorker->abandon();
    return outcome;
}
