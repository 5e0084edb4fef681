#include "AppWindow.h"

#include "AnalysisTab.h"
#include "CsvTableModel.h"
#include "allocation_chart.h"
#include "database_file.h"
#include "destination_check.h"
#include "file_io.h"
#include "item_editor_view.h"
#include "item_lists.h"
#include "message_boxes.h"
#include "number_format.h"
#include "table_fitting.h"
#include "utf8_text.h"
#include "workbook_export.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QTableWidget>
#include <QTextEdit>
#include <QtCharts/QChart>

#include <algorithm>
#include <new>
#include <stdexcept>

using namespace carvalis;

namespace {

std::string currentText(const QComboBox *list) { return toUtf8(list->currentText()); }

bool contains(const std::vector<std::string> &list, const std::string &text)
{
    return std::find(list.begin(), list.end(), text) != list.end();
}

// Adds the entries one by one: the first one added to the empty list becomes
// current and runs the list's handler before the others are added.
void fillList(QComboBox *list, const std::vector<std::string> &entries)
{
    for (const std::string &entry : entries)
        list->addItem(toQString(entry));
}

void setCell(QTableWidget *table, int row, int column, std::string_view text)
{
    table->setItem(row, column, new QTableWidgetItem(toQString(text)));
}

// Writes one row per entry and leaves no row of an earlier, longer content: the
// table has room for every row and never fewer than kCoproductRows rows.
template <class Row>
void showRows(QTableWidget *table, const std::vector<Row> &rows)
{
    const int count = static_cast<int>(rows.size());
    table->setRowCount(std::max(kCoproductRows, count));
    for (int r = 0; r < count; ++r)
        for (int c = 0; c < table->columnCount(); ++c)
            setCell(table, r, c, rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
    for (int r = count; r < table->rowCount(); ++r)
        for (int c = 0; c < table->columnCount(); ++c)
            delete table->takeItem(r, c);
}

// Keeps the busy cursor up while a file is read and checked, whatever happens.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

// A new table stands in file order: no column is marked as sorted. Nothing is
// sorted by this, so the view need not hear of it.
void clearSortIndicator(QTableView *view)
{
    QHeaderView *header = view->horizontalHeader();
    const QSignalBlocker quiet(header);
    header->setSortIndicator(-1, Qt::AscendingOrder);
}

// Records whose destination is none of the eight do not keep a database from
// opening; the user is told of the first few, and of how many there are.
void warnOfRecordsInNoDestination(QWidget *parent, const GroupedDatabase &database)
{
    constexpr std::size_t kShown = 5;
    const RecordsInNoDestination found = recordsInNoDestination(database, kShown);
    if (found.count == 0)
        return;
    warn(parent, "Destinations outside the vocabulary", toQString(noDestinationSummary(found)),
         toQString(noDestinationList(found)));
}

} // namespace

AppWindow::AppWindow(const ScaleRatios &ratios, QWidget *parent)
    : QDialog(parent), ui(new Application(ratios))
{
    ui->setupUi(this);
    m_entriesKept = editor::readEntries(*ui);
    show();
    connectHandlers();
}

AppWindow::~AppWindow()
{
    // The raw view's model has no parent (a view does not own its model).
    delete ui->csvTv->model();
    delete ui;
}

void AppWindow::connectHandlers()
{
    connect(ui->pushButton, &QPushButton::clicked, this, &AppWindow::Chargement, Qt::DirectConnection);
    connect(ui->combobox_especes_tab_2, &QComboBox::currentTextChanged, this, &AppWindow::Combobox_especes_tab_2,
            Qt::DirectConnection);
    connect(ui->combobox2, &QComboBox::currentTextChanged, this, &AppWindow::Combobox2, Qt::DirectConnection);
    connect(ui->combobox3, &QComboBox::currentTextChanged, this, &AppWindow::Combobox3, Qt::DirectConnection);
    connect(ui->combobox4, &QComboBox::currentTextChanged, this, &AppWindow::Combobox4, Qt::DirectConnection);
    connect(ui->combobox5, &QComboBox::currentTextChanged, this, &AppWindow::Combobox5, Qt::DirectConnection);
    connect(ui->combobox6, &QComboBox::currentTextChanged, this, &AppWindow::Combobox6, Qt::DirectConnection);
    connect(ui->combobox7, &QComboBox::currentTextChanged, this, &AppWindow::Combobox7, Qt::DirectConnection);
    connect(ui->Bouton_Valider, &QPushButton::clicked, this, &AppWindow::Ajouter, Qt::DirectConnection);
    connect(ui->Bouton_Modele, &QPushButton::clicked, this, &AppWindow::Modele, Qt::DirectConnection);
    connect(ui->Bouton_Effacer, &QPushButton::clicked, this, &AppWindow::Effacer, Qt::DirectConnection);
    connect(ui->Bouton_Excel, &QPushButton::clicked, this, &AppWindow::Excel, Qt::DirectConnection);
}

// ---- Opening a database ----------------------------------------------------

void AppWindow::Chargement()
{
    const QString path = QFileDialog::getOpenFileName(this, "Open File", "", "CSV Files (*.csv)");
    if (path.isEmpty())
        return;
    openDatabaseFile(path);
}

void AppWindow::openDatabaseFile(const QString &path)
{
    // Both readers and the grouping run before anything on screen changes, so a
    // refused file leaves the previous database in place.
    Expected<OpenedDatabase> opened = [&] {
        BusyCursor busy;
        return openDatabase(path);
    }();
    if (!opened) {
        warn(this, "Cannot open the database", "The database cannot be opened.",
             toQString(describeProblem(path, opened.problem())));
        return;
    }

    ui->pathLE->setText(path);
    protectFromOverwriting(path);
    QAbstractItemModel *previous = ui->csvTv->model();
    ui->csvTv->setModel(new CsvTableModel(opened->table));
    clearSortIndicator(ui->csvTv);
    delete previous;
    fitColumnsToHeader(ui->csvTv);

    liste_finale = std::move(opened->liste_finale);
    liste_especes = std::move(opened->liste_especes);
    ui->tab_analysis->setDatabase(liste_finale);
    ui->tab_analysis->setDatabaseFile(path, opened->stamp);

    ui->combobox_especes_tab_2->clear();
    ui->combobox4->clear();
    for (const std::string &species : liste_especes) {
        ui->combobox_especes_tab_2->addItem(toQString(species));
        ui->combobox4->addItem(toQString(species));
    }
    warnOfRecordsInNoDestination(this, liste_finale);
}

// ---- Selection cascades ----------------------------------------------------

AppWindow::Cascade AppWindow::selectionCascade()
{
    return {ui->combobox_especes_tab_2, ui->combobox2, ui->combobox3, ui->combobox7, &liste_races, &liste_mois};
}

AppWindow::Cascade AppWindow::templateCascade()
{
    return {ui->combobox4, ui->combobox5, ui->combobox6, ui->combobox8, &liste_races_modele, &liste_mois_modele};
}

// Each step stores its list before adding the first entry: the handler of the
// next level runs inside that addition and tests its text against the list.
void AppWindow::speciesChanged(const Cascade &cascade)
{
    cascade.breed->clear();
    const std::string species = currentText(cascade.species);
    *cascade.races = contains(liste_especes, species) ? breedsOf(liste_finale, species) : std::vector<std::string>{};
    fillList(cascade.breed, *cascade.races);
}

void AppWindow::breedChanged(const Cascade &cascade)
{
    cascade.category->clear();
    const std::string species = currentText(cascade.species);
    const std::string breed = currentText(cascade.breed);
    const bool known = contains(liste_especes, species) && contains(*cascade.races, breed);
    *cascade.mois = known ? categoriesOf(liste_finale, species, breed) : std::vector<std::string>{};
    fillList(cascade.category, *cascade.mois);
}

void AppWindow::categoryChanged(const Cascade &cascade)
{
    cascade.rearing->clear();
    const std::string species = currentText(cascade.species);
    const std::string breed = currentText(cascade.breed);
    const std::string category = currentText(cascade.category);
    const bool known = contains(liste_especes, species) && contains(*cascade.races, breed) &&
                       contains(*cascade.mois, category);
    if (known)
        fillList(cascade.rearing, rearingMethodsOf(liste_finale, species, breed, category));
}

void AppWindow::Combobox_especes_tab_2() { speciesChanged(selectionCascade()); }
void AppWindow::Combobox2() { breedChanged(selectionCascade()); }
void AppWindow::Combobox3() { categoryChanged(selectionCascade()); }
void AppWindow::Combobox4() { speciesChanged(templateCascade()); }
void AppWindow::Combobox5() { breedChanged(templateCascade()); }
void AppWindow::Combobox6() { categoryChanged(templateCascade()); }

// ---- Results ---------------------------------------------------------------

void AppWindow::Combobox7()
{
    const ItemKey individu{currentText(ui->combobox_especes_tab_2), currentText(ui->combobox2),
                           currentText(ui->combobox3), currentText(ui->combobox7)};
    // As plain text: a name that looks like markup is still shown as stored.
    ui->texte_specie_result->setPlainText(toQString(individu.species));
    ui->texte_race_result->setPlainText(toQString(individu.breed));
    ui->texte_category_result->setPlainText(toQString(individu.category));
    ui->texte_rearing_result->setPlainText(toQString(individu.rearing));

    if (ui->combobox7->count() == 0) {
        showItemRecords({});
        clearResults();
        return;
    }
    // Memory running out for a very large item is told like a calculation that fails.
    Expected<ItemResults> results = Problem{"not enough memory to calculate this item"};
    try {
        std::vector<CoproductRecord> records = itemRecords(liste_finale, individu);
        showItemRecords(records);
        results = computeItemResults(std::move(records));
    } catch (const std::bad_alloc &) {
    } catch (const std::length_error &) {
    }
    if (!results) {
        clearResults();
        const QString item = toQString(individu.species + " / " + individu.breed + " / " + individu.category +
                                       " / " + individu.rearing);
        warn(this, "Calculation impossible", "The allocation factors of " + item + " cannot be calculated.",
             toQString(results.problem().message));
        return;
    }
    data_individu = std::move(results->data_individu);
    alloc_fact = std::move(results->alloc);
    facteurs = std::move(results->facteurs);
    alloc_fact_tri = results->alloc_fact_tri;
    showResults();
}

void AppWindow::showItemRecords(const std::vector<CoproductRecord> &records)
{
    showRows(ui->tableIndividu, records);
}

void AppWindow::clearResults()
{
    data_individu.clear();
    alloc_fact = {};
    facteurs.clear();
    alloc_fact_tri = {};
    showResults();
}

void AppWindow::showResults()
{
    showRows(ui->table_facteurs, facteurs);
    QTableWidget *summary = ui->table_facteurs_par_destination;
    for (int d = 0; d < 8; ++d) {
        setCell(summary, d, 0, alloc_fact_tri_destinations[static_cast<std::size_t>(d)]);
        for (int m = 0; m < 3; ++m)
            setCell(summary, d, m + 1, fourDecimals(alloc_fact_tri[static_cast<std::size_t>(d)][static_cast<std::size_t>(m)]));
    }
    // Each result shows its destinations from the first ("Pet Food").
    summary->scrollToTop();
    showChart();
    ui->tab_analysis->showItem(data_individu, alloc_fact);
}

void AppWindow::showChart()
{
    QtCharts::QChart *chart = buildAllocationChart(alloc_fact_tri, ui->ratios);
    chart->setGeometry(ui->ratios.chartGeometry());
    auto *scene = new QGraphicsScene(this);
    scene->addItem(chart);
    ui->graphe->setScene(scene);
    // The replaced scene, and the chart it owns, is never shown again.
    delete m_chartScene;
    m_chartScene = scene;
}

// ---- Export ----------------------------------------------------------------

void AppWindow::Excel()
{
    if (facteurs.empty()) {
        warn(this, "Nothing to export",
             "There are no results to export.",
             "Open a database and select an item whose allocation factors can be calculated.");
        return;
    }
    const QString path = QFileDialog::getSaveFileName(this, "Open File", "", "Excel Files (*.xlsx)");
    if (path.isEmpty())
        return;
    if (const Outcome written = writeWorkbook(path, data_individu, facteurs, alloc_fact_tri); !written)
        warn(this, "Export failed", "The workbook could not be written.", toQString(written.problem().message));
}

// ---- New item editor -------------------------------------------------------

void AppWindow::Modele() { editor::Modele(*ui, liste_finale, this); }

void AppWindow::Effacer()
{
    editor::Effacer(*ui);
    m_entriesKept = editor::readEntries(*ui);
}

void AppWindow::Ajouter()
{
    // Memory running out while the new database is built loses none of the entries.
    try {
        if (editor::Ajouter(*ui, liste_finale, this))
            m_entriesKept = editor::readEntries(*ui);
    } catch (const std::bad_alloc &) {
        warn(this, "Saving failed", "The new database could not be saved", "Not enough memory. No file was changed.");
    } catch (const std::length_error &) {
        warn(this, "Saving failed", "The new database could not be saved", "Not enough memory. No file was changed.");
    }
}

void AppWindow::reject()
{
    if (editor::readEntries(*ui) != m_entriesKept && !showBox(unsavedEntriesBox(), this))
        return;
    QDialog::reject();
}
