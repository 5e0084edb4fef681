#pragma once
// The Analysis tab: the six allocation keys of the item shown on Allocation
// Factors by destination and by co-product, with a chart of one stacked bar per
// key; the footprint that a burden per animal gives each co-product; several
// items side by side for one key; below them, how robust the item's shares are
// (RobustnessPanel); and the export of every table shown. The numbers come from
// the core (allocation_keys); the tab only shows them.

#include "allocation_keys.h"
#include "analysis_models.h"
#include "Division_Database.h"
#include "item_lists.h"
#include "RobustnessPanel.h"
#include "olca_export.h"
#include "report_worker.h"
#include "screen_scale.h"
#include "study_provenance.h"

#include <QWidget>

#include <map>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QScrollArea;
class QSortFilterProxyModel;
class QTableView;

namespace carvalis {
class CategoryNames;
class StackLegend;
} // namespace carvalis

namespace QtCharts {
class QChart;
class QChartView;
class QHorizontalStackedBarSeries;
class QStackedBarSeries;
class QValueAxis;
} // namespace QtCharts

class AnalysisTab : public QWidget {
    Q_OBJECT
public:
    AnalysisTab(const carvalis::ScaleRatios &ratios, const QFont &font, QWidget *parent = nullptr);

    // The item shown on Allocation Factors and its calculation; no records
    // empties the item's part of the tab.
    void showItem(const std::vector<carvalis::CoproductRecord> &records, const carvalis::Alloc_fact &alloc);
    // Every item of a newly opened database, unticked, for the comparison. The
    // database must outlive the tab or the next call.
    void setDatabase(const carvalis::GroupedDatabase &database);
    // The file that database was opened from, as it was then: what the exports
    // name as their source.
    void setDatabaseFile(const QString &path, const carvalis::FileStamp &stamp);

    // The burden per animal typed, when it is a finite number.
    std::optional<carvalis::Burden> burden() const;
    // The tables on screen that hold rows, in the order of the exported sheets.
    std::vector<carvalis::ResultTable> shownTables() const;

    QLabel *itemTitle = nullptr;
    QTableView *keysByDestination = nullptr;
    QTableView *keysByCoproduct = nullptr;
    QLineEdit *burdenField = nullptr;
    QLineEdit *unitField = nullptr;
    QLabel *burdenNote = nullptr;
    QTableView *footprintByCoproduct = nullptr;
    QtCharts::QChartView *keysChart = nullptr;
    QLineEdit *compareFilter = nullptr;
    QListView *compareList = nullptr;
    QComboBox *compareKey = nullptr;
    QLabel *compareNote = nullptr;
    // Says what the comparison holds: shares only, as burdens are per item.
    QLabel *compareCaption = nullptr;
    QTableView *comparison = nullptr;
    QtCharts::QChartView *comparisonChart = nullptr;
    QPushButton *exportButton = nullptr;
    QPushButton *olcaButton = nullptr;
    QPushButton *reportButton = nullptr;
    RobustnessPanel *robustness = nullptr;
    // Builds the study report in the background for "Study report…".
    ReportWorker *reportWorker = nullptr;

    carvalis::CheckableItemListModel *itemList = nullptr;
    QSortFilterProxyModel *filteredItems = nullptr;

public slots:
    // "Export analysis": asks for a file and writes one sheet per table shown.
    void exportAnalysis();
    // "Export to openLCA…": asks for a file and writes the openLCA package of
    // the items ticked under Compare, or of the item shown when none is.
    void exportOlca();
    // "Study report…": asks for a file and writes the study report of the item
    // shown, with the burden, spread, destination and method on screen and the
    // draws shown when they were made at that spread. The report is built in the
    // background behind a progress dialog whose Cancel writes nothing; the
    // sensitivity and draws shown are taken rather than made again where they
    // were made at the report's settings.
    void writeReport();

private:
    void buildItemPart();
    void buildComparePart(const QFont &titleFont);
    void orderTabStops();
    void refreshItemTables();
    void layoutItemPart();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void refreshComparison();
    void makeKeysChart(std::size_t places);
    void makeComparisonChart(std::size_t places);
    void showKeysChart();
    void showComparisonChart(const std::vector<carvalis::ComparedItem> &items);
    // The keys of item `row` of the list, computed once per opening.
    const carvalis::Expected<carvalis::ItemKeyFactors> &comparedKeys(std::size_t row);
    // The item shown, as its label; empty when none is.
    std::string shownItemLabel() const;
    // The opened database's file as the exports name it; fails once the file
    // has changed since it was opened.
    carvalis::Expected<carvalis::DatabaseIdentity> databaseIdentity() const;
    // The items the openLCA package is of, calculated; those that cannot be are
    // described in `leftOut`.
    std::vector<carvalis::OlcaItem> olcaItems(const carvalis::DatabaseIdentity &database, QStringList &leftOut) const;
    // The report's bytes or its problem, built by reportWorker while a modal
    // progress dialog shows how far it got; nothing when it was cancelled.
    std::optional<ReportOutcome> reportInBackground(ReportRequest request);

    carvalis::ScaleRatios m_ratios;
    QWidget *m_page = nullptr; // what the scroll area shows
    QScrollArea *m_scroll = nullptr;
    QLabel *m_coproductCaption = nullptr;
    QLabel *m_burdenCaption = nullptr;
    QLabel *m_unitCaption = nullptr;
    QLabel *m_footprintCaption = nullptr;
    carvalis::ResultTableModel *m_byDestinationModel = nullptr;
    carvalis::ResultTableModel *m_byCoproductModel = nullptr;
    carvalis::ResultTableModel *m_footprintModel = nullptr;
    carvalis::ResultTableModel *m_comparisonModel = nullptr;
    QtCharts::QStackedBarSeries *m_keysSeries = nullptr;
    QtCharts::QHorizontalStackedBarSeries *m_comparisonSeries = nullptr;
    carvalis::CategoryNames *m_keyNames = nullptr;
    carvalis::StackLegend *m_keysLegend = nullptr;
    carvalis::CategoryNames *m_comparisonNames = nullptr;
    carvalis::StackLegend *m_comparisonLegend = nullptr;

    std::vector<carvalis::CoproductRecord> m_records;
    // The records as the tables name them where co-products share a name.
    std::optional<std::vector<carvalis::CoproductRecord>> m_toldApart;
    std::optional<carvalis::Expected<carvalis::ItemKeyFactors>> m_keys;

    const carvalis::GroupedDatabase *m_database = nullptr;
    QString m_databasePath;
    carvalis::FileStamp m_databaseStamp;
    std::vector<carvalis::ItemSummary> m_items;
    std::map<std::size_t, carvalis::Expected<carvalis::ItemKeyFactors>> m_comparedKeys;
    // The method of the allocation openLCA applies by default last chosen, in
    // kMethods; biophysical at first, as on the command line.
    int m_olcaMethod = 0;
};
