// The main window's form: scaling by screen size, the six tabs, the Lexicon, the
// editor's drop-down lists and the fixed texts that other code and users rely on.

#include "Carvalis_V4.h"

#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTextEdit>
#include <QtTest>

#include <set>

namespace {

// Holds the dialog and the form built for one screen size. Because window is declared first, it is
// constructed before form and destroyed after it.
struct BuiltForm {
    QDialog window;
    Application form;
    // The ratios come from the given width and height, not from the real screen, so each test can
    // pick the screen it needs.
    BuiltForm(int width, int height) : form(carvalis::ScaleRatios::fromScreenSize(width, height))
    {
        // The tests read the form's widgets only after this call has built them on window.
        form.setupUi(&window);
    }
};

// Returns the column header texts in column order, so comparing the result checks both the labels
// and their order. It expects a header item in every column.
QStringList horizontalLabels(const QTableWidget *table)
{
    QStringList labels;
    for (int c = 0; c < table->columnCount(); ++c)
        labels << table->horizontalHeaderItem(c)->text();
    return labels;
}

// Does the same for the row headers, in row order. It expects a header item in every row.
QStringList verticalLabels(const QTableWidget *table)
{
    QStringList labels;
    for (int r = 0; r < table->rowCount(); ++r)
        labels << table->verticalHeaderItem(r)->text();
    return labels;
}

// Returns the list's entries in list order, so a comparison also catches reordered entries.
QStringList entries(const QComboBox *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->itemText(i);
    return texts;
}

// Data rows name a table by its objectName string. This maps that name back to one of the seven
// form tables and returns nullptr when none matches, which the caller checks before using the
// result.
QTableWidget *tableNamed(const Application &form, const QString &name)
{
    QTableWidget *const tables[] = {form.tableIndividu, form.table_facteurs, form.table_facteurs_par_destination,
                                    form.table4, form.table5, form.table6, form.table_lexicon};
    for (QTableWidget *table : tables)
        if (table->objectName() == name)
            return table;
    return nullptr;
}

// The first entry and the starting current text of every destination and tissue-group list in the
// editor table.
const QString kPlaceholder = QStringLiteral("To be specified");

} // namespace

// Each test slot builds its own form, so no state passes between tests. Each _data slot feeds its
// rows to the slot of the same name, which reads them with QFETCH.
class FormTest : public QObject {
    Q_OBJECT

private slots:
    void scalesWithTheScreen_data();
    void scalesWithTheScreen();
    void sixTabsInOrderFirstCurrent();
    void lexiconRows_data();
    void lexiconRows();
    void lexiconIsFullAndFitsItsTexts();
    void tableShapesAndHeaders_data();
    void tableShapesAndHeaders();
    void editorRowsHaveTheirListsAndFixedWidths();
    void selectionListsSitOnTheirPages_data();
    void selectionListsSitOnTheirPages();
    void buttonsAndTexts();
};

// The expected values scale from a 1920 x 1200 design. The window's 1900 x 900 and the title place
// scale by width / 1920 on both axes, with truncation. The chart ratios are width / 1920 and
// height / 1200. The font is 10 points times height / 1200, also truncated.
void FormTest::scalesWithTheScreen_data()
{
    QTest::addColumn<int>("screenWidth");
    QTest::addColumn<int>("screenHeight");
    QTest::addColumn<QSize>("windowSize");
    QTest::addColumn<int>("fontPoints");
    QTest::addColumn<double>("chartX");
    QTest::addColumn<double>("chartY");
    QTest::addColumn<QRect>("titlePlace"); // designed at 300, 100, 1500 x 100

    // The design screen itself, where every ratio is 1 and nothing moves.
    QTest::newRow("1920x1200") << 1920 << 1200 << QSize(1900, 900) << 10 << 1.0 << 1.0 << QRect(300, 100, 1500, 100);
    QTest::newRow("1920x1080") << 1920 << 1080 << QSize(1900, 900) << 9 << 1.0 << 0.9 << QRect(300, 100, 1500, 100);
    // Example: 1366 / 1920 ≈ 0.7115, so 1900 gives 1351, 900 gives 640 and the title's 300, 100,
    // 1500 x 100 give 213, 71, 1067 x 71. The height 768 / 1200 gives 0.64 and a 6.4 point font,
    // kept as 6.
    QTest::newRow("1366x768") << 1366 << 768 << QSize(1351, 640) << 6 << 1366 / 1920.0 << 0.64
                              << QRect(213, 71, 1067, 71);
    // Truncation rather than rounding shows here: 100 × 1280 / 1920 ≈ 66.67 becomes 66, and 10 ×
    // 1024 / 1200 ≈ 8.53 points becomes 8.
    QTest::newRow("1280x1024") << 1280 << 1024 << QSize(1266, 600) << 8 << 1280 / 1920.0 << 1024 / 1200.0
                               << QRect(200, 66, 1000, 66);
    QTest::newRow("3840x2160") << 3840 << 2160 << QSize(3800, 1800) << 18 << 2.0 << 1.8 << QRect(600, 200, 3000, 200);
}

// Builds the form at the row's screen size. The tab widget, the editor table and the form font all
// follow the scaled size. The title and the result heading keep the same font at every size, and
// only the title's place scales.
void FormTest::scalesWithTheScreen()
{
    QFETCH(int, screenWidth);
    QFETCH(int, screenHeight);
    QFETCH(QSize, windowSize);
    QFETCH(int, fontPoints);
    QFETCH(double, chartX);
    QFETCH(double, chartY);
    QFETCH(QRect, titlePlace);

    BuiltForm built(screenWidth, screenHeight);
    const Application &form = built.form;
    QCOMPARE(built.window.size(), windowSize);
    // The tab widget must fill the whole window, starting at its top-left corner.
    QCOMPARE(form.tabWidget->geometry(), QRect(QPoint(0, 0), windowSize));
    QCOMPARE(form.font.pointSize(), fontPoints);
    QCOMPARE(form.tabWidget->font().pointSize(), fontPoints);
    QCOMPARE(form.table4->font().pointSize(), fontPoints);
    QCOMPARE(form.ratios.ratio_largeur2, chartX);
    QCOMPARE(form.ratios.ratio_hauteur2, chartY);
    // The vertical ratio follows the width, not the height.
    QCOMPARE(form.ratios.ratio_hauteur, form.ratios.ratio_largeur);

    QCOMPARE(form.title->geometry(), titlePlace);
    QCOMPARE(form.title->font().family(), QStringLiteral("Arial"));
    QCOMPARE(form.title->font().pointSize(), 50);
    QCOMPARE(form.result_title_1->font().pointSize(), 15);
    QVERIFY(form.result_title_1->font().bold());
}

// Checks the window's identity and the tab order. Pages are compared as pointers, so each form
// member must be the very widget shown on its tab.
void FormTest::sixTabsInOrderFirstCurrent()
{
    BuiltForm built(1920, 1200);
    const Application &form = built.form;
    QCOMPARE(built.window.objectName(), QStringLiteral("Application"));
    QCOMPARE(built.window.windowTitle(), QStringLiteral("Carvalis V4.0"));

    const QStringList titles = {"Introduction", "Open Database", "Select an Item",
                                "Allocation Factors", "Create a New Item", "Lexicon"};
    QWidget *const pages[] = {form.tab_intro, form.tab, form.tab_2, form.tab_3, form.tab_4, form.tab_5};
    const QStringList names = {"tab_intro", "tab", "tab_2", "tab_3", "tab_4", "tab_5"};
    // The six tabs come first; the Analysis tab follows them.
    QCOMPARE(form.tabWidget->count(), 7);
    // For each of the first six tabs, checks that its title, page widget and page objectName line
    // up.
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(form.tabWidget->tabText(i), titles[i]);
        QCOMPARE(form.tabWidget->widget(i), pages[i]);
        QCOMPARE(pages[i]->objectName(), names[i]);
    }
    QCOMPARE(form.tabWidget->tabText(6), QStringLiteral("Analysis"));
    // The introduction tab must be the one showing after setup.
    QCOMPARE(form.tabWidget->currentIndex(), 0);
}

// Samples rows at the start, the middle and the end. The double space in "DM  (%)" and "Lipids
// (%)" is part of the expected text, as it is in the records table headers.
void FormTest::lexiconRows_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("texts");

    QTest::newRow("first") << 0 << QStringList{"Species", "Species", "Espèce", "Dimensionless"};
    QTest::newRow("two blanks, DM") << 9 << QStringList{"DM  (%)", "Percentage of Dry Matter",
                                                         "Pourcentage de matière sèche", "%"};
    QTest::newRow("two blanks, lipids") << 10 << QStringList{"Lipids  (%)", "Percentage of Lipids",
                                                              "Pourcentage de lipides", "%"};
    QTest::newRow("FAT0") << 16 << QStringList{"FAT0", "Birth Body Fat Percentage",
                                                "Pourcentage de graisses à la naissance", "%"};
    QTest::newRow("Z1prot") << 20 << QStringList{"Z1prot", "Retention rate for growth of proteins",
                                                  "Taux de rétention pour la croissance des protéines", "MJ/kg"};
    QTest::newRow("energy") << 23 << QStringList{"Energy for Maint.", "Energy parameter for maintenance",
                                                  "Paramètre énergétique pour l'entretien", "MJ/kg/d"};
    QTest::newRow("value") << 24 << QStringList{"Value", "Economic Value", "Valeur économique", "€/ton"};
    QTest::newRow("last") << 25 << QStringList{"Carcass Yield", "Carcass Yield", "Rendement carcasse", "%"};
}

// Compares all four columns of one row: abbreviation, English, French and unit.
void FormTest::lexiconRows()
{
    QFETCH(int, row);
    QFETCH(QStringList, texts);

    BuiltForm built(1920, 1200);
    for (int column = 0; column < 4; ++column)
        QCOMPARE(built.form.table_lexicon->item(row, column)->text(), texts[column]);
}

// Uses the smallest screen, where the form font drops to 6 points. Every lexicon cell must still
// hold text, and the French column must be wider than the Z1prot row's French text measured in
// that font.
void FormTest::lexiconIsFullAndFitsItsTexts()
{
    BuiltForm built(1366, 768);
    const Application &form = built.form;
    QTableWidget *lexicon = form.table_lexicon;
    // Twenty-six rows, one for each of the 26 column headers of the records table.
    QCOMPARE(lexicon->rowCount(), 26);
    QCOMPARE(horizontalLabels(lexicon), (QStringList{"Abbreviation", "English", "French", "Unit"}));
    for (int row = 0; row < 26; ++row)
        for (int column = 0; column < 4; ++column) {
            const QTableWidgetItem *item = lexicon->item(row, column);
            // The message names the first empty or missing cell.
            QVERIFY2(item && !item->text().isEmpty(), qPrintable(QStringLiteral("row %1 column %2").arg(row).arg(column)));
        }
    // The abbreviations are the records table's column headers.
    QCOMPARE(form.Abbreviations, horizontalLabels(form.tableIndividu));

    // The lexicon and its header both use the scaled form font, so the width check below measures
    // text in the font it is actually drawn in.
    QCOMPARE(lexicon->font(), form.font);
    QCOMPARE(lexicon->horizontalHeader()->font(), form.font);
    const QFontMetrics metrics(form.font);
    QVERIFY(lexicon->columnWidth(2)
            > metrics.horizontalAdvance(QStringLiteral("Taux de rétention pour la croissance des protéines")));
}

// Each row gives a table's objectName, its row count and its exact header labels. Labels with " \n
// " are split over several header lines, and the blanks around each break are part of the expected
// text.
void FormTest::tableShapesAndHeaders_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("headers");

    QTest::newRow("records") << "tableIndividu" << 70
                             << QStringList{"Species", "Breed", "Category", "Rearing Method", "Co-product",
                                            "Destination", "Group of tissues", "BW (%)", "Water (%)", "DM  (%)",
                                            "Lipids  (%)", "Proteins (%)", "Gompertz Coeff.", "EBW0", "EBWm",
                                            "EBWsl", "FAT0", "FATm", "FATsl", "Rwp", "Z1prot", "Z2lip",
                                            "Act. Coeff.", "Energy for Maint.", "Value", "Carcass Yield"};
    // The per co-product table has the same 70 rows as the records table and eight columns.
    QTest::newRow("per co-product")
        << "table_facteurs" << 70
        << QStringList{"Co-product",
                       "Destination",
                       "Total Impact \n Weighting with \n Biophysical \n Allocation \n (per coproduct)",
                       "Total Impact \n Weighting with \n Mass \n Allocation \n (per coproduct)",
                       "Total Impact \n Weighting with \n Economic \n Allocation \n (per coproduct)",
                       "Allocation \n Factors with \n Biophysical \n Allocation \n (per kg of \n coproduct)",
                       "Allocation \n Factors with \n Mass \n Allocation \n (per kg of \n coproduct)",
                       "Allocation \n Factors with \n Economic \n Allocation \n (per kg of \n coproduct)"};
    // The per destination table has one row for each of the eight real destination entries in the
    // editor lists, leaving out the placeholder.
    QTest::newRow("per destination") << "table_facteurs_par_destination" << 8
                                     << QStringList{"Destination",
                                                    "Total Impact \n Weighting with \n Biophysical \n Allocation",
                                                    "Total Impact \n Weighting with \n Mass \n Allocation",
                                                    "Total Impact \n Weighting with \n Economic \n Allocation"};
    QTest::newRow("editor") << "table4" << 70
                            << QStringList{"Co-products", "Destination", "Group of tissues", "BW (%)", "Water (%)",
                                           "Dry Matter  (%)", "Lipids  (%)", "Proteins (%)", "Value (€/t)"};
    // These tables each have a single value column, and their meaning lies in the row labels
    // checked elsewhere.
    QTest::newRow("parameters") << "table5" << 12 << QStringList{"Value"};
    QTest::newRow("energy") << "table6" << 5 << QStringList{"Energy for maintenance"};
}

// Right after setup every cell must be empty. The editor's drop-down lists count as empty here
// because they are cell widgets, which item() does not return.
void FormTest::tableShapesAndHeaders()
{
    QFETCH(QString, table);
    QFETCH(int, rows);
    QFETCH(QStringList, headers);

    BuiltForm built(1920, 1080);
    const QTableWidget *widget = tableNamed(built.form, table);
    QVERIFY(widget);
    QCOMPARE(widget->rowCount(), rows);
    QCOMPARE(horizontalLabels(widget), headers);
    // The headers use the form font, so the size hints compared below are measured in that font.
    QCOMPARE(widget->horizontalHeader()->font(), built.form.font);
    for (int r = 0; r < widget->rowCount(); ++r)
        for (int c = 0; c < widget->columnCount(); ++c)
            QVERIFY2(!widget->item(r, c), qPrintable(QStringLiteral("cell %1, %2 holds an item").arg(r).arg(c)));
    // Widths fitted to the header labels, except the editor's three fixed columns.
    const int fittedFrom = widget == built.form.table4 ? 3 : 0;
    for (int c = fittedFrom; c < widget->columnCount(); ++c)
        QCOMPARE(widget->columnWidth(c), widget->horizontalHeader()->sectionSizeHint(c));
}

// Every one of the editor's 70 rows must hold a fixed, non-editable list in column 1 for
// destinations and in column 2 for tissue groups, each showing the placeholder at first.
void FormTest::editorRowsHaveTheirListsAndFixedWidths()
{
    BuiltForm built(1366, 768);
    const Application &form = built.form;
    const QStringList destinations = {kPlaceholder, "Pet food", "PAP C3", "Gelatin C3", "C1-C2 for disposal",
                                      "Skin tannery C3", "Human food", "Fat and greaves C3", "Spreading/Compost"};
    const QStringList groups = {kPlaceholder, "whole body", "Carcass", "GIT", "Liver", "Others"};
    // Indexed by column − 1, so column 1 maps to destinations and column 2 to groups.
    const QStringList *const expected[] = {&destinations, &groups};

    std::set<const QWidget *> lists;
    for (int row = 0; row < 70; ++row)
        for (int column : {1, 2}) {
            const auto *list = qobject_cast<const QComboBox *>(form.table4->cellWidget(row, column));
            QVERIFY2(list, qPrintable(QStringLiteral("row %1 column %2").arg(row).arg(column)));
            QCOMPARE(entries(list), *expected[column - 1]);
            QCOMPARE(list->currentText(), kPlaceholder);
            QVERIFY(!list->isEditable());
            lists.insert(list);
        }
    // Counting distinct pointers (70 rows × 2 columns = 140) proves that no list is shared between
    // two cells.
    QCOMPARE(lists.size(), std::size_t(140));

    // Fixed pixels, even on a screen that scales everything else down.
    QCOMPARE(form.table4->columnWidth(0), 220);
    QCOMPARE(form.table4->columnWidth(1), 140);
    QCOMPARE(form.table4->columnWidth(2), 120);

    // Twelve labels, one for each of table5's 12 rows, in the order of the parameter rows.
    QCOMPARE(verticalLabels(form.table5),
             (QStringList{"Gompertz Coefficient", "Empty Body Weight at Birth (kg)",
                          "Empty Body Weight at Maturity (kg)", "Empty Body Weight at Slaughter Age (kg)",
                          "Birth body Fat Percentage", "Normal mature body Fat Percentage",
                          "Fat percentage at slaughter age", "Ratio of Body Weight Water to Protein",
                          "Protein Energy Content (MJ/kg)", "Lipid Energy Content (MJ/kg)",
                          "Coefficient for Activity Energy", "Carcass Yield"}));
    // Five labels, one for each of table6's 5 rows, naming the tissue groups without the
    // placeholder.
    QCOMPARE(verticalLabels(form.table6), (QStringList{"Whole Body", "Carcass", "GIT", "Liver", "Others"}));
}

// The four tab_2 lists share one row at y 35 and stand side by side. The four tab_4 template lists
// share x 35 and stack downward.
void FormTest::selectionListsSitOnTheirPages_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QRect>("place"); // on a 1366-wide screen

    // Design places scale by 1366 / 1920; e.g. 400, 50, 200 x 20 gives 284, 35, 142 x 14.
    QTest::newRow("species") << "combobox_especes_tab_2" << "tab_2" << QRect(284, 35, 142, 14);
    QTest::newRow("breed") << "combobox2" << "tab_2" << QRect(498, 35, 142, 14);
    QTest::newRow("category") << "combobox3" << "tab_2" << QRect(711, 35, 142, 14);
    QTest::newRow("rearing") << "combobox7" << "tab_2" << QRect(924, 35, 142, 14);
    QTest::newRow("template species") << "combobox4" << "tab_4" << QRect(35, 355, 142, 14);
    QTest::newRow("template breed") << "combobox5" << "tab_4" << QRect(35, 377, 142, 14);
    QTest::newRow("template category") << "combobox6" << "tab_4" << QRect(35, 398, 142, 14);
    QTest::newRow("template rearing") << "combobox8" << "tab_4" << QRect(35, 419, 142, 14);
}

// Finds the list by objectName anywhere under the window and checks that its direct parent is the
// named page. The list must also be empty, fixed and drawn in the scaled form font right after
// setup.
void FormTest::selectionListsSitOnTheirPages()
{
    QFETCH(QString, list);
    QFETCH(QString, page);
    QFETCH(QRect, place);

    BuiltForm built(1366, 768);
    const auto *widget = built.window.findChild<QComboBox *>(list);
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget()->objectName(), page);
    QCOMPARE(widget->geometry(), place);
    QCOMPARE(widget->count(), 0);
    QVERIFY(!widget->isEditable());
    QCOMPARE(widget->font(), built.form.font);
}

// The introduction must match exactly, including the leading blanks that indent its second and
// third lines. The developers label must hold exactly one line break, so it spans two lines.
void FormTest::buttonsAndTexts()
{
    BuiltForm built(1920, 1200);
    const Application &form = built.form;

    const QString introduction = QStringLiteral("Design to Access and Assess \n")
        + QStringLiteral("           Economic, Mass and Biophysical Allocation Factors \n")
        + QStringLiteral("                     for the Life Cycle Assessment of meat coproducts");
    QCOMPARE(form.general_introduction->text(), introduction);
    QCOMPARE(form.title->text(), QStringLiteral("Carvalis"));
    QCOMPARE(form.developpers->text().count(QLatin1Char('\n')), 1);

    const QPushButton *const buttons[] = {form.pushButton, form.Bouton_Modele, form.Bouton_Effacer,
                                          form.Bouton_Valider, form.Bouton_Excel};
    // The object names differ from the member names; for example, pushButton is named "Chargement"
    // and Bouton_Valider is named "Validate".
    const QStringList names = {"Chargement", "Modele", "Effacer", "Validate", "Bouton_Excel"};
    const QStringList texts = {"Open Database", "Use a template", "Reset", "Save the New Item", "Export to Excel"};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(buttons[i]->objectName(), names[i]);
        QCOMPARE(buttons[i]->text(), texts[i]);
    }

    // The CSV view allows sorting, yet it starts with no model, no sorted column and an empty path
    // field.
    QVERIFY(form.csvTv->isSortingEnabled());
    QCOMPARE(form.csvTv->horizontalHeader()->sortIndicatorSection(), -1); // nothing is sorted yet
    QVERIFY(!form.csvTv->model());
    QVERIFY(form.pathLE->text().isEmpty());
    // The one-line item fields pass Tab on to the next field.
    for (const QTextEdit *field : {form.texte_espece, form.texte_race, form.texte_mois, form.texte_elevage})
        QVERIFY2(field->tabChangesFocus(), qPrintable(field->objectName()));
}

// Creates the application object and runs every private slot of FormTest. The moc include is
// needed because this Q_OBJECT class is defined in the .cpp file.
QTEST_MAIN(FormTest)
#include "tst_form.moc"
