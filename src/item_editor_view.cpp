/*
 * Connects the new-item tab's widgets to ItemEntries values. readEntries gathers the four name
 * text fields and the cells of table4, table5 and table6, and writeEntries puts values back,
 * touching a widget only where its contents differ. Modele clears the co-product rows, takes the
 * name from four combo boxes and fills the tables from a template in the grouped database. Ajouter
 * either saves a new database file through a save dialog, or shows what checkNewItem found along
 * with its correction or refusal. Effacer writes default-constructed entries.
 */
#include "item_editor_view.h"

#include "Carvalis_V4.h"
#include "file_io.h"
#include "message_boxes.h"

#include <QComboBox>
#include <QFileDialog>
#include <QTableWidget>
#include <QTextDocument>
#include <QTextEdit>

namespace carvalis::editor {
namespace {

// Columns 1 and 2 hold combo boxes, read and set by their text rather than as cell items; column 0
// holds the co-product text as an item.
constexpr int kDestinationColumn = 1;
constexpr int kGroupColumn = 2;

// A missing item reads as no cell, so an absent item and an item with empty text stay distinct
// through a read and a write.
Cell readCell(const QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    return item ? Cell(item->text()) : std::nullopt;
}

void writeCell(QTableWidget *table, int row, int column, const Cell &cell)
{
    QTableWidgetItem *item = table->item(row, column);
    // No cell takes the item out and deletes it; otherwise an item is created if missing, and an
    // existing item's text is set only when it differs.
    if (!cell)
        delete table->takeItem(row, column);
    else if (!item)
        table->setItem(row, column, new QTableWidgetItem(*cell));
    else if (item->text() != *cell)
        item->setText(*cell);
}

QComboBox *listIn(const QTableWidget *table, int row, int column)
{
    return qobject_cast<QComboBox *>(table->cellWidget(row, column));
}

QString shownText(const QTableWidget *table, int row, int column)
{
    const QComboBox *list = listIn(table, row, column);
    // A column with no combo box reads as placeholderText().
    return list ? list->currentText() : placeholderText();
}

// Selects the entry of exactly that text; any other text leaves the list as it is.
void selectEntry(QComboBox *list, const QString &text)
{
    if (list == nullptr)
        return;
    const int index = list->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        list->setCurrentIndex(index);
}

// The text as it was set or typed. toPlainText would turn a no-break space into
// a blank, so a name taken from a template would no longer equal its record;
// the raw text keeps it and separates lines with U+2029.
QString fieldText(const QTextEdit *edit)
{
    QString text = edit->document()->toRawText();
    // Two lines "a" and "b" come back from the raw text as "a", U+2029, "b" and leave here as
    // "a\nb", comparable with text given to setPlainText.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

void writeText(QTextEdit *edit, const QString &text)
{
    // Comparing first leaves an unchanged field alone, since setPlainText would also clear its
    // undo history.
    if (fieldText(edit) != text)
        edit->setPlainText(text);
}

CoproductRow readRow(const QTableWidget *table, int row)
{
    CoproductRow out;
    out.coproduct = readCell(table, row, 0);
    out.destination = shownText(table, row, kDestinationColumn);
    out.group = shownText(table, row, kGroupColumn);
    // The number columns are contiguous from kFirstNumberColumn: column kFirstNumberColumn + c
    // goes to numbers[c].
    for (int c = 0; c < kNumberColumns; ++c)
        out.numbers[static_cast<std::size_t>(c)] = readCell(table, row, kFirstNumberColumn + c);
    return out;
}

void writeRow(QTableWidget *table, int row, const CoproductRow &values)
{
    writeCell(table, row, 0, values.coproduct);
    selectEntry(listIn(table, row, kDestinationColumn), values.destination);
    selectEntry(listIn(table, row, kGroupColumn), values.group);
    for (int c = 0; c < kNumberColumns; ++c)
        writeCell(table, row, kFirstNumberColumn + c, values.numbers[static_cast<std::size_t>(c)]);
}

template <std::size_t N>
void readColumn(const QTableWidget *table, std::array<Cell, N> &cells)
{
    for (std::size_t r = 0; r < N; ++r)
        cells[r] = readCell(table, static_cast<int>(r), 0);
}

template <std::size_t N>
void writeColumn(QTableWidget *table, const std::array<Cell, N> &cells)
{
    for (std::size_t r = 0; r < N; ++r)
        writeCell(table, static_cast<int>(r), 0, cells[r]);
}

// The records are built before the dialog opens, so a conversion problem is shown with an empty
// path and no file is chosen. A cancelled dialog returns an empty path and ends with false and no
// box.
bool saveNewDatabase(const GroupedDatabase &liste_finale, const ItemEntries &entries, QWidget *parent)
{
    const Expected<std::vector<CoproductRecord>> records = newItemRecords(entries);
    if (!records) {
        showBox(saveFailedBox(QString(), records.problem()), parent);
        return false;
    }
    const std::string bytes = newDatabaseBytes(liste_finale, *records);
    const QString path =
        QFileDialog::getSaveFileName(parent, QStringLiteral("Open File"), QString(), QStringLiteral("CSV Files (*.csv)"));
    if (path.isEmpty())
        return false;
    if (const Outcome written = writeWholeFile(path, bytes); !written) {
        showBox(saveFailedBox(path, written.problem()), parent);
        return false;
    }
    return true;
}

} // namespace

ItemEntries readEntries(const Application &ui)
{
    ItemEntries entries;
    entries.name = ItemName{fieldText(ui.texte_espece), fieldText(ui.texte_race), fieldText(ui.texte_mois),
                            fieldText(ui.texte_elevage)};
    for (int r = 0; r < kCoproductRows; ++r)
        entries.rows[static_cast<std::size_t>(r)] = readRow(ui.table4, r);
    readColumn(ui.table5, entries.parameters);
    readColumn(ui.table6, entries.energies);
    return entries;
}

void writeEntries(Application &ui, const ItemEntries &entries)
{
    writeText(ui.texte_espece, entries.name.species);
    writeText(ui.texte_race, entries.name.breed);
    writeText(ui.texte_mois, entries.name.category);
    writeText(ui.texte_elevage, entries.name.rearing);
    for (int r = 0; r < kCoproductRows; ++r)
        writeRow(ui.table4, r, entries.rows[static_cast<std::size_t>(r)]);
    writeColumn(ui.table5, entries.parameters);
    writeColumn(ui.table6, entries.energies);
}

void Modele(Application &ui, const GroupedDatabase &liste_finale, QWidget *parent)
{
    // Reading the widgets first keeps every entry that clearCoproductRows leaves. The name from
    // the combo boxes is written even when combobox8 is empty and the no-database box follows.
    ItemEntries entries = readEntries(ui);
    clearCoproductRows(entries);
    entries.name = ItemName{ui.combobox4->currentText(), ui.combobox5->currentText(), ui.combobox6->currentText(),
                            ui.combobox8->currentText()};
    writeEntries(ui, entries);
    if (ui.combobox8->count() == 0) {
        showBox(noDatabaseBox(), parent);
        return;
    }
    // recordsNotCopied counts template records that were not copied; the tables are written first,
    // then the box reports that count.
    const TemplateResult filled = fillFromTemplate(entries, liste_finale);
    writeEntries(ui, filled.entries);
    if (filled.recordsNotCopied > 0)
        showBox(templateTruncatedBox(filled.recordsNotCopied), parent);
}

void Effacer(Application &ui) { writeEntries(ui, ItemEntries{}); }

// Every path that shows a finding returns false. If its box is declined, nothing else happens. A
// correction is only written into the widgets, so saving takes another Ajouter; without one, the
// refusal box is shown.
bool Ajouter(Application &ui, const GroupedDatabase &liste_finale, QWidget *parent)
{
    const ItemEntries entries = readEntries(ui);
    const std::optional<Finding> finding = checkNewItem(entries, liste_finale);
    if (!finding)
        return saveNewDatabase(liste_finale, entries, parent);
    if (!showBox(finding->box, parent))
        return false;
    if (finding->corrected)
        writeEntries(ui, *finding->corrected);
    else if (finding->refusal)
        showBox(*finding->refusal, parent);
    return false;
}

} // namespace carvalis::editor
