/*
 * Builds the main window form: setupUi sizes the window and the tab widget from a 1900 by 900
 * reference layout through the scale ratios, then runs one setup method per tab, each creating its
 * page with addTab and placing widgets at absolute scaled rectangles through small factory
 * helpers. The constructor fills the four Lexicon column lists first, so the item table header and
 * the Lexicon tab can read them. Once the six pages exist, six tables are handed to
 * showCutTextsAsTooltips and the Analysis page is appended last. Widgets land in public members,
 * and the form makes no signal connections.
 */
#include "Carvalis_V4.h"

#include "AnalysisTab.h"
#include "analysis_widgets.h"
#include "coproduct_record.h"
#include "table_fitting.h"
#include "utf8_text.h"

#include <QComboBox>
#include <QDialog>
#include <QGraphicsView>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTextEdit>

#include <array>

namespace {

using carvalis::kCoproductRows;
using carvalis::placed;
using carvalis::ScaleRatios;

// Row i of the Lexicon explains record field i; the abbreviations are the record
// header itself.
const std::array<const char *, carvalis::kFieldCount> kLexiconEnglish = {
    "Species", "Breed", "Category", "Rearing Method", "Co-product", "Destination",
    "Group of tissues", "Percentage of Total Weight", "Percentage of Water",
    "Percentage of Dry Matter", "Percentage of Lipids", "Percentage of Proteins",
    "Gompertz Coefficient", "Empty Body Weight at Birth", "Empty Body Weight at Maturity",
    "Empty Body Weight at Slaughter Age", "Birth Body Fat Percentage",
    "Normal Mature Body Fat Percentage", "Fat Percentage at Slaughter Age",
    "Ratio of Body Weight Water to Protein", "Retention rate for growth of proteins",
    "Retention rate for growth of lipids", "Coefficient for Activity Energy",
    "Energy parameter for maintenance", "Economic Value", "Carcass Yield",
};

// Same order as kLexiconEnglish and kLexiconUnit, all read at the same index for one Lexicon row,
// so an entry inserted in one list needs its counterpart at the same place in the others; the
// kFieldCount size turns a surplus entry into a compile error.
const std::array<const char *, carvalis::kFieldCount> kLexiconFrench = {
    "Espèce", "Race", "Catégorie", "Mode d'élevage", "Co-produit", "Destination",
    "Group de tissus", "Pourcentage du poids total", "Pourcentage d'eau",
    "Pourcentage de matière sèche", "Pourcentage de lipides", "Pourcentage de protéines",
    "Coefficient de Gompertz", "Poids vif vide à la naissance", "Poids vif vide à maturité",
    "Poids vif vide à l'abattoir", "Pourcentage de graisses à la naissance",
    "Pourcentage de graisses à maturité", "Pourcentage de graisses à l'abattoir",
    "Ratio Eau-Protéines", "Taux de rétention pour la croissance des protéines",
    "Taux de rétention pour la croissance des lipides", "Coefficient d'activité",
    "Paramètre énergétique pour l'entretien", "Valeur économique", "Rendement carcasse",
};

// FAT0 is a percentage like FATm and FATsl, so it shares their unit.
const std::array<const char *, carvalis::kFieldCount> kLexiconUnit = {
    "Dimensionless", "Dimensionless", "Dimensionless", "Dimensionless", "Dimensionless",
    "Dimensionless", "Dimensionless", "%", "%", "%", "%", "%", "Dimensionless", "kg", "kg",
    "kg", "%", "%", "%", "Dimensionless", "MJ/kg", "MJ/kg", "Dimensionless", "MJ/kg/d",
    "€/ton", "%",
};

const std::array<const char *, 4> kLexiconHeaders = {"Abbreviation", "English", "French", "Unit"};

// Two naming columns, then three total-impact weightings and three per-kg factors, one each for
// the biophysical, mass and economic allocations; the embedded line breaks make each header tall
// and narrow, so columns sized by resizeColumnsToContents stay narrow.
const std::array<const char *, 8> kFacteursHeaders = {
    "Co-product",
    "Destination",
    "Total Impact \n Weighting with \n Biophysical \n Allocation \n (per coproduct)",
    "Total Impact \n Weighting with \n Mass \n Allocation \n (per coproduct)",
    "Total Impact \n Weighting with \n Economic \n Allocation \n (per coproduct)",
    "Allocation \n Factors with \n Biophysical \n Allocation \n (per kg of \n coproduct)",
    "Allocation \n Factors with \n Mass \n Allocation \n (per kg of \n coproduct)",
    "Allocation \n Factors with \n Economic \n Allocation \n (per kg of \n coproduct)",
};

// The same three weightings summed per destination, without the per-kg factors.
const std::array<const char *, 4> kPerDestinationHeaders = {
    "Destination",
    "Total Impact \n Weighting with \n Biophysical \n Allocation",
    "Total Impact \n Weighting with \n Mass \n Allocation",
    "Total Impact \n Weighting with \n Economic \n Allocation",
};

// Nine columns of the new-item editor: columns 1 and 2 later hold drop-down lists of destinations
// and tissue groups, and columns 0 to 2 get the fixed widths of kEntryColumnWidths.
const std::array<const char *, 9> kCoproductEntryHeaders = {
    "Co-products", "Destination", "Group of tissues", "BW (%)", "Water (%)",
    "Dry Matter  (%)", "Lipids  (%)", "Proteins (%)", "Value (€/t)",
};

const std::array<const char *, 12> kItemParameterRows = {
    "Gompertz Coefficient",
    "Empty Body Weight at Birth (kg)",
    "Empty Body Weight at Maturity (kg)",
    "Empty Body Weight at Slaughter Age (kg)",
    "Birth body Fat Percentage",
    "Normal mature body Fat Percentage",
    "Fat percentage at slaughter age",
    "Ratio of Body Weight Water to Protein",
    "Protein Energy Content (MJ/kg)",
    "Lipid Energy Content (MJ/kg)",
    "Coefficient for Activity Energy",
    "Carcass Yield",
};

// Row i holds the energy of tissue group i of the record vocabulary.
const std::array<const char *, 5> kEnergyRows = {"Whole Body", "Carcass", "GIT", "Liver", "Others"};

// The pixel widths of the editor's first three columns fit their drop-down lists
// and stay fixed whatever the screen.
const std::array<int, 3> kEntryColumnWidths = {220, 140, 120};

// The second and third lines are indented by runs of 11 and 21 plain spaces, so how they line up
// depends on the label font they are shown in.
QString introductionText()
{
    return QStringLiteral("Design to Access and Assess \n") + QString(11, QLatin1Char(' '))
        + QStringLiteral("Economic, Mass and Biophysical Allocation Factors \n")
        + QString(21, QLatin1Char(' ')) + QStringLiteral("for the Life Cycle Assessment of meat coproducts");
}

// Converts each entry through toQString in array order, so entry i of the array stays entry i of
// the list; every header, row-label list and Lexicon column is built this way.
template <std::size_t N>
QStringList toStringList(const std::array<const char *, N> &texts)
{
    QStringList list;
    for (const char *text : texts)
        list << carvalis::toQString(text);
    return list;
}

// Prepends kPlaceholder as item 0, so a fresh drop-down list shows the placeholder and real
// choices start at index 1; for the eight destinations the list holds nine items.
template <std::size_t N>
QStringList withPlaceholderFirst(const std::array<const char *, N> &vocabulary)
{
    return QStringList{carvalis::toQString(carvalis::kPlaceholder)}
        + toStringList(vocabulary);
}

// Each of these factories creates the widget under parent through placed, which takes the object
// name and the scaled rectangle, then sets the font and, for labels and buttons, the text.
QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, const QRect &place, const QFont &font)
{
    auto *label = placed<QLabel>(parent, name, place);
    label->setFont(font);
    label->setText(text);
    return label;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &text, const QRect &place, const QFont &font)
{
    auto *button = placed<QPushButton>(parent, name, place);
    button->setFont(font);
    button->setText(text);
    return button;
}

QComboBox *makeComboBox(QWidget *parent, const char *name, const QRect &place, const QFont &font)
{
    auto *list = placed<QComboBox>(parent, name, place);
    list->setFont(font);
    return list;
}

// A table whose columns are its header labels, in the form font down to its header.
QTableWidget *makeTable(QWidget *parent, const char *name, int rows, const QStringList &headers,
                        const QRect &place, const QFont &font)
{
    auto *table = placed<QTableWidget>(parent, name, place);
    table->setRowCount(rows);
    table->setColumnCount(headers.size());
    table->setHorizontalHeaderLabels(headers);
    table->setFont(font);
    table->horizontalHeader()->setFont(font);
    return table;
}

// A one-column table with one row per label: the given text heads the column and the labels head
// the rows, e.g. table5 gets twelve rows named by kItemParameterRows and table6 five rows named by
// kEnergyRows.
QTableWidget *makeRowLabelledTable(QWidget *parent, const char *name, const QString &header,
                                   const QStringList &rowLabels, const QRect &place, const QFont &font)
{
    auto *table = makeTable(parent, name, rowLabels.size(), {header}, place, font);
    table->setVerticalHeaderLabels(rowLabels);
    table->resizeColumnsToContents();
    return table;
}

// Puts a new combo box with the same entries in every row that exists now, so it has to run after
// the row count is set; rows added later get no list. setCellWidget hands each list to the table.
void putCellLists(QTableWidget *table, int column, const QStringList &entries)
{
    for (int row = 0; row < table->rowCount(); ++row) {
        auto *list = new QComboBox;
        list->addItems(entries);
        table->setCellWidget(row, column, list);
    }
}

// Fonts built here have a fixed size and so do not follow the scaled form font.
QFont arial(int pointSize, int weight = QFont::Normal)
{
    return QFont(QStringLiteral("Arial"), pointSize, weight);
}

} // namespace

// Fills the four Lexicon columns in record-field order, the abbreviations from carvalis::titres
// and the other three from the local arrays; setupUi needs them ready, as Abbreviations serves
// both as the item table header and as the Lexicon row count.
Application::Application(const carvalis::ScaleRatios &r)
    : ratios(r),
      Abbreviations(toStringList(carvalis::titres)),
      English(toStringList(kLexiconEnglish)),
      French(toStringList(kLexiconFrench)),
      Unit(toStringList(kLexiconUnit))
{
}

// Order matters: the form font is set before any tab because every setup method reads it,
// tabWidget must exist before addTab runs, tabs appear in call order so Introduction is index 0,
// and the six tables passed for tooltips stay null until their setup method has run.
void Application::setupUi(QDialog *window)
{
    window->setObjectName(QStringLiteral("Application"));
    window->setWindowTitle(QStringLiteral("Carvalis V4.0"));
    // Only the size of the scaled reference rectangle is used; the tab widget below gets the same
    // rectangle so it covers the window.
    window->resize(ratios.scaled(0, 0, 1900, 900).size());

    // Starting from a default font and changing only the point size keeps the system family; every
    // widget given font afterwards takes this scaled size.
    font = QFont();
    font.setPointSize(ratios.formFontPointSize());

    tabWidget = placed<QTabWidget>(window, "tabWidget", ratios.scaled(0, 0, 1900, 900));
    tabWidget->setFont(font);

    setupIntroductionTab();
    setupOpenDatabaseTab();
    setupSelectItemTab();
    setupAllocationFactorsTab();
    setupNewItemTab();
    setupLexiconTab();
    carvalis::showCutTextsAsTooltips(
        {tableIndividu, table_facteurs, table_facteurs_par_destination, table4, table5, table6});

    // Built with the same ratios and form font and added after the six pages, so it is the seventh
    // tab, index 6; it is created without a parent and addTab hands it to the tab widget.
    tab_analysis = new AnalysisTab(ratios, font);
    tab_analysis->setObjectName(QStringLiteral("tab_analysis"));
    tabWidget->addTab(tab_analysis, QStringLiteral("Analysis"));

    tabWidget->setCurrentIndex(0);
    retranslateUi(window);
}

// Every text of the form is built in; there is nothing to translate.
void Application::retranslateUi(QDialog *) {}

// Creates an unparented page, names it and appends it to tabWidget, which then owns it; pages are
// numbered in the order of these calls.
QWidget *Application::addTab(const char *name, const QString &title)
{
    auto *page = new QWidget;
    page->setObjectName(QString::fromLatin1(name));
    tabWidget->addTab(page, title);
    return page;
}

// The three labels use fixed point sizes of 50, 30 and 15 rather than the form font, so only their
// rectangles scale with the screen, not their text.
void Application::setupIntroductionTab()
{
    tab_intro = addTab("tab_intro", QStringLiteral("Introduction"));

    title = makeLabel(tab_intro, "title", QStringLiteral("Carvalis"), ratios.scaled(300, 100, 1500, 100), arial(50));
    title->setStyleSheet(QStringLiteral("color: #F24C04; font : bold"));

    general_introduction = makeLabel(tab_intro, "general_introduction", introductionText(),
                                     ratios.scaled(400, 100, 1500, 500), arial(30));
    general_introduction->setStyleSheet(QStringLiteral("color: blue"));

    developpers = makeLabel(tab_intro, "developpers",
                            QStringLiteral("Developed by the Carvalis team\nLife-cycle assessment of meat co-products"),
                            ratios.scaled(400, 300, 1500, 500), arial(15));
    developpers->setStyleSheet(QStringLiteral("font: italic"));
}

// Places the load button, the path field and the raw table view; no model is given to csvTv here,
// so the view stays empty until one is set on it.
void Application::setupOpenDatabaseTab()
{
    tab = addTab("tab", QStringLiteral("Open Database"));

    pushButton = makeButton(tab, "Chargement", QStringLiteral("Open Database"), ratios.scaled(20, 50, 200, 30), font);

    pathLE = placed<QLineEdit>(tab, "pathLE", ratios.scaled(30, 100, 1500, 30));
    pathLE->setFont(font);

    csvTv = placed<QTableView>(tab, "csvTv", ratios.scaled(30, 150, 1500, 600));
    csvTv->setFont(font);
    csvTv->setSortingEnabled(true);
    // Nothing is sorted before the user clicks a column header.
    csvTv->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
}

// The four lists across the top, at reference x 400, 700, 1000 and 1300, are left empty here;
// tableIndividu gets kCoproductRows rows and one column per record field, headed by the
// abbreviations.
void Application::setupSelectItemTab()
{
    tab_2 = addTab("tab_2", QStringLiteral("Select an Item"));

    combobox_especes_tab_2 = makeComboBox(tab_2, "combobox_especes_tab_2", ratios.scaled(400, 50, 200, 20), font);
    combobox2 = makeComboBox(tab_2, "combobox2", ratios.scaled(700, 50, 200, 20), font);
    combobox3 = makeComboBox(tab_2, "combobox3", ratios.scaled(1000, 50, 200, 20), font);
    combobox7 = makeComboBox(tab_2, "combobox7", ratios.scaled(1300, 50, 200, 20), font);

    tableIndividu = makeTable(tab_2, "tableIndividu", kCoproductRows, Abbreviations,
                              ratios.scaled(100, 150, 1500, 600), font);
    tableIndividu->resizeColumnsToContents();
}

// Left, the per-coproduct table with the export button below it; right, the chart view above the
// per-destination table, with the four result fields beside it at reference x 1600.
void Application::setupAllocationFactorsTab()
{
    tab_3 = addTab("tab_3", QStringLiteral("Allocation Factors"));

    table_facteurs = makeTable(tab_3, "table_facteurs", kCoproductRows, toStringList(kFacteursHeaders),
                               ratios.scaled(50, 50, 800, 700), font);
    table_facteurs->resizeColumnsToContents();

    const QFont titleFont = arial(15, QFont::Bold);
    result_title_1 = makeLabel(tab_3, "result_title_1", QStringLiteral("Results per coproduct"),
                               ratios.scaled(50, 15, 800, 25), titleFont);
    result_title_2 = makeLabel(tab_3, "result_title_2", QStringLiteral("Results per destination"),
                               ratios.scaled(900, 15, 800, 25), titleFont);

    // One row per entry of carvalis::destinations, so the row count follows that vocabulary.
    table_facteurs_par_destination =
        makeTable(tab_3, "table_facteurs_par_destination", int(carvalis::destinations.size()),
                  toStringList(kPerDestinationHeaders), ratios.scaled(900, 400, 500, 300), font);
    table_facteurs_par_destination->resizeColumnsToContents();
    carvalis::fitRowsToFont(table_facteurs_par_destination); // all eight destinations in view

    graphe = placed<QGraphicsView>(tab_3, "graphe", ratios.scaled(900, 50, 900, 300));
    graphe->setFont(font);
    // The chart is drawn to the view's width; scroll bars would only hide part of it.
    graphe->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    graphe->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    Bouton_Excel = makeButton(tab_3, "Bouton_Excel", QStringLiteral("Export to Excel"),
                              ratios.scaled(100, 775, 250, 60), font);

    texte_specie_result = placed<QTextEdit>(tab_3, "texte_specie_result", ratios.scaled(1600, 450, 200, 30));
    texte_race_result = placed<QTextEdit>(tab_3, "texte_race_result", ratios.scaled(1600, 500, 200, 30));
    texte_category_result = placed<QTextEdit>(tab_3, "texte_category_result", ratios.scaled(1600, 550, 200, 30));
    texte_rearing_result = placed<QTextEdit>(tab_3, "texte_rearing_result", ratios.scaled(1600, 600, 200, 30));
    for (QTextEdit *field : {texte_specie_result, texte_race_result, texte_category_result, texte_rearing_result})
        field->setFont(font);
}

// Four label and text pairs are stacked down the left at reference steps of 80, then the four
// template lists and two buttons; setupEntryTables comes last because it places its tables on
// tab_4, which must exist first.
void Application::setupNewItemTab()
{
    tab_4 = addTab("tab_4", QStringLiteral("Create a New Item"));

    label_espece = makeLabel(tab_4, "label_espece", QStringLiteral("Species"), ratios.scaled(50, 70, 200, 30), font);
    texte_espece = placed<QTextEdit>(tab_4, "texte_espece", ratios.scaled(50, 100, 200, 30));
    label_race = makeLabel(tab_4, "label_race", QStringLiteral("Breed"), ratios.scaled(50, 150, 200, 30), font);
    texte_race = placed<QTextEdit>(tab_4, "texte_race", ratios.scaled(50, 180, 200, 30));
    label_mois = makeLabel(tab_4, "label_mois", QStringLiteral("Category"), ratios.scaled(50, 230, 200, 30), font);
    texte_mois = placed<QTextEdit>(tab_4, "texte_mois", ratios.scaled(50, 260, 200, 30));
    label_elevage =
        makeLabel(tab_4, "label_elevage", QStringLiteral("Rearing Method"), ratios.scaled(50, 310, 200, 30), font);
    texte_elevage = placed<QTextEdit>(tab_4, "texte_elevage", ratios.scaled(50, 340, 200, 30));
    // One-line fields: Tab goes on to the next field rather than into the text.
    for (QTextEdit *field : {texte_espece, texte_race, texte_mois, texte_elevage})
        field->setTabChangesFocus(true);

    combobox4 = makeComboBox(tab_4, "combobox4", ratios.scaled(50, 500, 200, 20), font);
    combobox5 = makeComboBox(tab_4, "combobox5", ratios.scaled(50, 530, 200, 20), font);
    combobox6 = makeComboBox(tab_4, "combobox6", ratios.scaled(50, 560, 200, 20), font);
    combobox8 = makeComboBox(tab_4, "combobox8", ratios.scaled(50, 590, 200, 20), font);

    Bouton_Modele = makeButton(tab_4, "Modele", QStringLiteral("Use a template"), ratios.scaled(50, 640, 200, 30), font);
    Bouton_Effacer = makeButton(tab_4, "Effacer", QStringLiteral("Reset"), ratios.scaled(50, 690, 200, 30), font);
    setupEntryTables();
}

void Application::setupEntryTables()
{
    table4 = makeTable(tab_4, "table4", kCoproductRows, toStringList(kCoproductEntryHeaders),
                       ratios.scaled(300, 50, 1100, 600), font);
    // Contents-based sizing runs first; the loop below then overrides columns 0 to 2, so only
    // columns 3 to 8 keep their fitted widths.
    table4->resizeRowsToContents();
    table4->resizeColumnsToContents();
    for (int column = 0; column < int(kEntryColumnWidths.size()); ++column)
        table4->setColumnWidth(column, kEntryColumnWidths[column]);
    // Runs after makeTable set kCoproductRows rows, so each row gets a destination list in column
    // 1 and a tissue-group list in column 2, each starting on the placeholder.
    putCellLists(table4, 1, withPlaceholderFirst(carvalis::destinations));
    putCellLists(table4, 2, withPlaceholderFirst(carvalis::tissueGroups));

    Bouton_Valider =
        makeButton(tab_4, "Validate", QStringLiteral("Save the New Item"), ratios.scaled(600, 700, 300, 60), font);

    table5 = makeRowLabelledTable(tab_4, "table5", QStringLiteral("Value"), toStringList(kItemParameterRows),
                                  ratios.scaled(1420, 50, 400, 480), font);
    table6 = makeRowLabelledTable(tab_4, "table6", QStringLiteral("Energy for maintenance"),
                                  toStringList(kEnergyRows), ratios.scaled(1420, 550, 400, 225), font);
}

// One row per abbreviation; row i takes entry i of Abbreviations, English, French and Unit, so the
// loop relies on the other three lists being at least as long as Abbreviations.
void Application::setupLexiconTab()
{
    tab_5 = addTab("tab_5", QStringLiteral("Lexicon"));

    table_lexicon = makeTable(tab_5, "table_lexicon", Abbreviations.size(), toStringList(kLexiconHeaders),
                              ratios.scaled(20, 20, 1760, 800), font);
    // Pointer order must match kLexiconHeaders: abbreviation, English, French, unit.
    const QStringList *const columns[] = {&Abbreviations, &English, &French, &Unit};
    for (int row = 0; row < Abbreviations.size(); ++row)
        for (int column = 0; column < 4; ++column)
            table_lexicon->setItem(row, column, new QTableWidgetItem(columns[column]->at(row)));
    table_lexicon->resizeColumnsToContents();
}
