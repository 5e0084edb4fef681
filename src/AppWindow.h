#pragma once
// The main window: its form, the state its handlers share, and the twelve
// handlers. Each handler wires widgets to the core library; none computes.

#include "Carvalis_V4.h"
#include "Division_Database.h"
#include "item_results.h"
#include "new_item.h"

#include <QDialog>

#include <string>
#include <vector>

class QComboBox;
class QGraphicsScene;
class QAbstractItemModel;

class AppWindow : public QDialog {
    Q_OBJECT
public:
    // Builds the form scaled by `ratios`, shows the window, then connects the handlers.
    explicit AppWindow(const carvalis::ScaleRatios &ratios, QWidget *parent = nullptr);
    ~AppWindow() override;

    // Opens the database file at `path` as "Open Database" does once a file is
    // chosen: shown whole, or refused in a box with the window left as it was.
    void openDatabaseFile(const QString &path);

    Application *ui;

    // Shared state. Empty until the first opening / the first result.
    carvalis::GroupedDatabase liste_finale;
    std::vector<std::string> liste_especes;
    std::vector<std::string> liste_races, liste_mois;
    std::vector<std::string> liste_races_modele, liste_mois_modele;

    // The last results, read by the export. `facteurs` is empty when no results
    // are shown (nothing selected yet, an empty rearing-method list, a failure).
    std::vector<carvalis::CoproductRecord> data_individu;
    carvalis::Alloc_fact alloc_fact;
    std::vector<carvalis::FacteursRow> facteurs;
    carvalis::AllocFactTri alloc_fact_tri{};

public slots:
    // Escape and the title bar's close button: entries of a new item that were
    // not saved are not lost without asking.
    void reject() override;

    void Chargement();
    void Combobox_especes_tab_2();
    void Combobox2();
    void Combobox3();
    void Combobox7();
    void Excel();
    void Combobox4();
    void Combobox5();
    void Combobox6();
    void Ajouter();
    void Modele();
    void Effacer();

private:
    // The four lists of one selection cascade and the breed and category lists it keeps.
    struct Cascade {
        QComboBox *species, *breed, *category, *rearing;
        std::vector<std::string> *races, *mois;
    };
    Cascade selectionCascade();
    Cascade templateCascade();
    void speciesChanged(const Cascade &cascade);
    void breedChanged(const Cascade &cascade);
    void categoryChanged(const Cascade &cascade);

    void connectHandlers();
    void showItemRecords(const std::vector<carvalis::CoproductRecord> &records);
    void showResults();
    void clearResults();
    void showChart();

    QGraphicsScene *m_chartScene = nullptr;
    // The new item's entries as they stood after start-up, "Reset" or the last
    // save: closing loses nothing while they are unchanged. A template is not
    // such a state: it keeps earlier entries in the parameter and energy tables.
    carvalis::ItemEntries m_entriesKept;
};
