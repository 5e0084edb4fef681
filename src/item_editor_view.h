#pragma once
// The Create a New Item tab's handlers: copy the entries between the widgets and
// the plain values of new_item.h, and show the editor's boxes and save dialog.

#include "Division_Database.h"
#include "new_item.h"

class Application;
class QWidget;

namespace carvalis::editor {

// "Use a template": the chosen template item into the entry tables.
void Modele(Application &ui, const GroupedDatabase &liste_finale, QWidget *parent);
// "Reset": every entry widget emptied.
void Effacer(Application &ui);
// "Save the New Item": the checks, the offered corrections, then the new database
// file. True when the file was written.
bool Ajouter(Application &ui, const GroupedDatabase &liste_finale, QWidget *parent);

// The entries as the widgets hold them, and back; a cell without an item stays
// without one, an item with an empty text stays an item.
ItemEntries readEntries(const Application &ui);
void writeEntries(Application &ui, const ItemEntries &entries);

} // namespace carvalis::editor
