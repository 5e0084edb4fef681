#pragma once
// The entries of the Create a New Item tab as plain values, and all that the editor
// does with them: filling them from a template item, the checks run before saving
// (with the corrections they offer), and the records and file bytes that saving
// writes. The window only copies entries between these values and its widgets and
// shows the boxes described here.

#include "Division_Database.h"
#include "coproduct_record.h"
#include "errors.h"
#include "outcome.h"

#include <QString>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace carvalis {

constexpr int kFirstNumberColumn = 3; // co-product table columns 3 to 8 hold numbers
constexpr int kNumberColumns = 6;
constexpr int kParameterRows = 12; // item parameter table
constexpr int kEnergyRows = 5;     // energy table, one row per tissue group

// "To be specified", the text of both lists of a row before a choice is made.
QString placeholderText();

// A table cell either holds no item (nullopt) or an item with a text, possibly empty.
using Cell = std::optional<QString>;

struct CoproductRow {
    Cell coproduct; // column 0: the row is filled when this cell holds an item
    // Texts shown by the drop-down lists of columns 1 and 2.
    QString destination = placeholderText();
    QString group = placeholderText();
    // Columns 3 to 8: BW, water, dry matter, lipids, proteins, value.
    std::array<Cell, kNumberColumns> numbers;

    bool filled() const { return coproduct.has_value(); }
    bool operator==(const CoproductRow &) const = default;
};

// Species, breed, category and rearing method, as whole texts.
struct ItemName {
    QString species, breed, category, rearing;
    bool operator==(const ItemName &) const = default;
};

struct ItemEntries {
    ItemName name;
    std::array<CoproductRow, kCoproductRows> rows;
    std::array<Cell, kParameterRows> parameters; // record fields 12 to 22, then 25
    std::array<Cell, kEnergyRows> energies;      // in the order of tissueGroups
    bool operator==(const ItemEntries &) const = default;
};

// Record field of each number column of the co-product table and of each row of
// the parameter table.
extern const std::array<int, kNumberColumns> numberColumnFields;
extern const std::array<int, kParameterRows> parameterRowFields;

// Entries of the two drop-down lists of every row, the placeholder first.
bool isDestinationEntry(const QString &text);
bool isGroupEntry(const QString &text);

// ---- Template and reset -------------------------------------------------------

// Empties columns 0 and 3 to 8 of every row and puts both lists back on the
// placeholder. The parameter and energy tables keep their values.
void clearCoproductRows(ItemEntries &entries);

struct TemplateResult {
    ItemEntries entries;
    std::size_t recordsNotCopied = 0; // records beyond the table's 70 rows
};

// Copies the records of the item named by `entries.name` into the co-product
// rows (which the caller has cleared), the item parameters of its first record,
// and the energy of each tissue group from the group's last record. A BW that
// does not read as a number is copied as its stored text.
TemplateResult fillFromTemplate(const ItemEntries &entries, const GroupedDatabase &database);

// ---- Checks before saving -----------------------------------------------------

// Texts of a modal warning box: a button with the yes role and, when `noButton`
// is not empty, a second one with the no role. Empty texts are not shown.
struct BoxText {
    QString title, text, informative, details;
    QString yesButton, noButton;
};

// The first problem that a press of "Save the New Item" finds.
struct Finding {
    BoxText box;
    // What pressing the yes-role button does: write these corrected entries into
    // the widgets, or show why the offered adjustment cannot be made. Neither is
    // set for a box that offers nothing.
    std::optional<ItemEntries> corrected;
    std::optional<BoxText> refusal;
};

// The eighteen error flags, indexed by NewItemError.
std::array<bool, kErrorCount> errorFlags(const ItemEntries &entries, const GroupedDatabase &database);

// Runs every check in its order and returns the first problem, or nothing when
// the new item can be saved.
std::optional<Finding> checkNewItem(const ItemEntries &entries, const GroupedDatabase &database);

// ---- Saving -------------------------------------------------------------------

// One record per filled row, in row order; numbers in shortest round-trip form.
// Fails, naming the row and column, on a number cell that does not read as one.
Expected<std::vector<CoproductRecord>> newItemRecords(const ItemEntries &entries);

// The header, every loaded record as stored in grouped order, then the new item.
std::string newDatabaseBytes(const GroupedDatabase &database, const std::vector<CoproductRecord> &newItem);

// ---- Other boxes of the editor ------------------------------------------------

BoxText noDatabaseBox();
BoxText templateTruncatedBox(std::size_t recordsNotCopied);
BoxText saveFailedBox(const QString &path, const Problem &problem);
// Asked before the window closes on entries that were not saved; the yes-role
// button discards them.
BoxText unsavedEntriesBox();

} // namespace carvalis
