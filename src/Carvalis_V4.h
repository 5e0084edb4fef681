#pragma once
// The form of the main window: every widget of the first six tabs, built in one
// go by setupUi at absolute, scaled places, then the Analysis tab (AnalysisTab),
// which builds its own. The form holds no logic.

#include "screen_scale.h"

#include <QFont>
#include <QStringList>

class QComboBox;
class AnalysisTab;
class QDialog;
class QGraphicsView;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QTableWidget;
class QTextEdit;
class QWidget;

class Application {
public:
    explicit Application(const carvalis::ScaleRatios &ratios);

    void setupUi(QDialog *window);
    void retranslateUi(QDialog *window);

    carvalis::ScaleRatios ratios;
    QFont font; // the form font

    // The Lexicon's columns; row i explains record field i.
    QStringList Abbreviations;
    QStringList English;
    QStringList French;
    QStringList Unit;

    QTabWidget *tabWidget = nullptr;
    QWidget *tab_intro = nullptr;
    QWidget *tab = nullptr;
    QWidget *tab_2 = nullptr;
    QWidget *tab_3 = nullptr;
    QWidget *tab_4 = nullptr;
    QWidget *tab_5 = nullptr;

    // Introduction
    QLabel *title = nullptr;
    QLabel *general_introduction = nullptr;
    QLabel *developpers = nullptr;

    // Open Database
    QPushButton *pushButton = nullptr;
    QLineEdit *pathLE = nullptr;
    QTableView *csvTv = nullptr;

    // Select an Item
    QComboBox *combobox_especes_tab_2 = nullptr; // species of the item shown
    QComboBox *combobox2 = nullptr;              // its breed
    QComboBox *combobox3 = nullptr;              // its category
    QComboBox *combobox7 = nullptr;              // its rearing method
    QTableWidget *tableIndividu = nullptr;       // the item's records

    // Allocation Factors
    QTableWidget *table_facteurs = nullptr;
    QLabel *result_title_1 = nullptr;
    QLabel *result_title_2 = nullptr;
    QTableWidget *table_facteurs_par_destination = nullptr;
    QGraphicsView *graphe = nullptr;
    QPushButton *Bouton_Excel = nullptr;
    QTextEdit *texte_specie_result = nullptr;
    QTextEdit *texte_race_result = nullptr;
    QTextEdit *texte_category_result = nullptr;
    QTextEdit *texte_rearing_result = nullptr;

    // Create a New Item
    QLabel *label_espece = nullptr;
    QTextEdit *texte_espece = nullptr;
    QLabel *label_race = nullptr;
    QTextEdit *texte_race = nullptr;
    QLabel *label_mois = nullptr;
    QTextEdit *texte_mois = nullptr;
    QLabel *label_elevage = nullptr;
    QTextEdit *texte_elevage = nullptr;
    // The item whose records the template copies (Bouton_Modele): species,
    // breed, category and rearing method.
    QComboBox *combobox4 = nullptr;
    QComboBox *combobox5 = nullptr;
    QComboBox *combobox6 = nullptr;
    QComboBox *combobox8 = nullptr;
    QPushButton *Bouton_Modele = nullptr;
    QPushButton *Bouton_Effacer = nullptr;
    QTableWidget *table4 = nullptr; // the new item's co-products, one per row
    QPushButton *Bouton_Valider = nullptr;
    QTableWidget *table5 = nullptr; // the new item's growth parameters
    QTableWidget *table6 = nullptr; // energy for maintenance per tissue group

    // Lexicon
    QTableWidget *table_lexicon = nullptr;

    // Analysis
    AnalysisTab *tab_analysis = nullptr;

private:
    QWidget *addTab(const char *name, const QString &title);
    void setupIntroductionTab();
    void setupOpenDatabaseTab();
    void setupSelectItemTab();
    void setupAllocationFactorsTab();
    void setupNewItemTab();
    void setupEntryTables();
    void setupLexiconTab();
};
