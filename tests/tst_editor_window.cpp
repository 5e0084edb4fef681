// The Create a New Item tab of the real window: databases opened and templates
// chosen through the window's own lists, its three buttons clicked, every box and
// the save dialog answered through their own buttons, the widgets read back.

#include "AppWindow.h"
#include "Division_Database.h"
#include "item_editor_view.h"
#include "item_lists.h"
#include "new_item.h"
#include "record_io.h"
#include "test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QFileInfo>
#include <QtTest>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>

using namespace carvalis;

namespace {

// What a message box showed, and how it was answered.
struct ShownBox {
    // Set to true by describe, so a test can tell whether a box was shown at all.
    bool shown = false;
    QString title, text, informative, details;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Each button is kept as one "text|role" string, so a comparison checks both text and role in
    // button order.
    QStringList buttons; // "text|role"
};

// Builds the same "text|role" string for the expected lists. eachBoxAndWhatAcceptingDoes cuts the
// text back out with section('|', 0, 0).
QString button(const QString &text, QMessageBox::ButtonRole role)
{
    return text + "|" + QString::number(static_cast<int>(role));
}

// Copies everything the box shows. Steps call it before clicking, while the box is still open.
ShownBox describe(QMessageBox *box)
{
    ShownBox seen;
    seen.shown = true;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.informative = box->informativeText();
    seen.details = box->detailedText();
    seen.icon = box->icon();
    for (QAbstractButton *b : box->buttons())
        if (box->buttonRole(b) != QMessageBox::ActionRole) // the "Show Details..." button
            seen.buttons << button(b->text(), box->buttonRole(b));
    return seen;
}

using Step = std::function<void(QWidget *)>;

// Answers a QMessageBox by clicking the button whose text matches exactly, mnemonic included (as
// in "&Yes"). Any other modal is left untouched by this step.
Step press(const QString &buttonText, ShownBox *seen = nullptr)
{
    return [buttonText, seen](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (box == nullptr)
            return;
        // The box is recorded before the click, so `seen` holds what was on screen when it was
        // answered.
        if (seen)
            *seen = describe(box);
        for (QAbstractButton *b : box->buttons())
            if (b->text() == buttonText) {
                b->click();
                return;
            }
        // When no button matches, the warning names the box and reject() closes it, so the modal
        // returns instead of waiting.
        qWarning("no button \"%s\" in the box \"%s\"", qPrintable(buttonText), qPrintable(box->windowTitle()));
        box->reject();
    };
}

// Sends Escape to any modal, recording it first if it is a message box. This covers the path where
// the user answers with no button.
Step pressEscape(ShownBox *seen)
{
    return [seen](QWidget *modal) {
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            *seen = describe(box);
        // The key goes to the modal itself, which lets the box's own escape handling decide the
        // answer.
        QTest::keyClick(modal, Qt::Key_Escape);
    };
}

// What a file dialog showed. `saving` is true when it was opened in AcceptSave mode.
struct ShownFileDialog {
    bool shown = false;
    QString title;
    QStringList filters;
    bool saving = false;
};

// Types `path` into the file dialog's name field and presses its Save or Open button;
// an empty path cancels the dialog.
Step answerFileDialog(const QString &path, ShownFileDialog *seen)
{
    // Records the dialog before answering it. A modal that is not a QFileDialog is left alone.
    return [path, seen](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (dialog == nullptr)
            return;
        *seen = ShownFileDialog{true, dialog->windowTitle(), dialog->nameFilters(),
                                dialog->acceptMode() == QFileDialog::AcceptSave};
        // "buttonBox" and "fileNameEdit" are the object names of children of Qt's widget-based
        // QFileDialog, so this step relies on that dialog rather than a native one.
        auto *buttons = dialog->findChild<QDialogButtonBox *>("buttonBox");
        if (path.isEmpty()) {
            buttons->button(QDialogButtonBox::Cancel)->click();
            return;
        }
        dialog->findChild<QLineEdit *>("fileNameEdit")->setText(path);
        // The Save button is clicked for a save dialog and Open otherwise, based on the accept
        // mode recorded just above.
        buttons->button(seen->saving ? QDialogButtonBox::Save : QDialogButtonBox::Open)->click();
    };
}

// `item` carries the four identification fields joined by ';', so the line has 26 fields in all.
// The energy value is field 23 and the Gompertz value field 12. Nothing is quoted, so no argument
// may contain ';'.
std::string recordLine(const std::string &item, const std::string &coproduct, const std::string &group,
                       const std::string &bw, const std::string &energy, const std::string &gompertz = "0.012")
{
    return item + ";" + coproduct + ";Human food;" + group + ";" + bw + ";70.50;29.5;10;19;" + gompertz +
           ";50;1000;742;0.06;0.3;0.45;3;55.352;49.167;0.17;" + energy + ";12.50;0.53\n";
}

// Joins the titles with ';' and ends with "\n", without quoting. It serves both to build files and
// as the expected start of a saved file.
std::string header()
{
    std::string line;
    for (const char *title : titres)
        line += std::string(line.empty() ? "" : ";") + title;
    return line + "\n";
}

// Two item keys that differ only in rearing, so each can be chosen as its own template.
const std::string kPasture = "Bovine;Charolaise;Boeuf;Pasture";
const std::string kStall = "Bovine;Charolaise;Boeuf;Stall";

// Three records of the Pasture item in grouped order A, B, C (groups Carcass, GIT,
// Carcass), one of the Stall item.
std::string templateDatabase()
{
    // The Stall record has Gompertz 0.02 instead of 0.012, so table5 shows which template was
    // copied last.
    return header() + recordLine(kPasture, "C", "Carcass", "62.7", "3.3") +
           recordLine(kStall, "Tail", "Others", "100", "9.9", "0.02") + recordLine(kPasture, "A", "Carcass", "25", "1.1") +
           recordLine(kPasture, "B", "GIT", "12.3", "2.2");
}

// The main window, with a database opened through its own button and dialog.
class Editor {
public:
    // The window is built for a 1920 by 1200 screen. `ui` binds to window.ui, which only works
    // because `window` is declared before `ui` and is therefore built first.
    Editor() : window(ScaleRatios::fromScreenSize(1920, 1200)), ui(*window.ui) {}

    // Every open() writes to this one path, so a second open() replaces the first file.
    QString openedPath() const { return m_dir.filePath("opened.csv"); }

    // Writes the bytes, then loads them the way a user would: the open button and its file dialog.
    void open(const std::string &bytes)
    {
        const QString path = openedPath();
        testsupport::writeBytes(path, bytes);
        ShownFileDialog dialog;
        click(ui.pushButton, {answerFileDialog(path, &dialog)});
        // readRecordText counts the header as a record, hence the + 1 against the window's count.
        // A QVERIFY failure here returns from open() only; the calling slot goes on with the test
        // already marked failed.
        const auto records = readRecordText(bytes);
        QVERIFY(records);
        QCOMPARE(window.liste_finale.recordCount() + 1, (*records)->recordCount());
    }

    // Chosen top-down because each choice refills the lists below it. Choosing in another order
    // would search lists that are not filled yet.
    void chooseTemplate(const QString &species, const QString &breed, const QString &category, const QString &rearing)
    {
        select(ui.combobox4, species);
        select(ui.combobox5, breed);
        select(ui.combobox6, category);
        select(ui.combobox8, rearing);
    }

    // Clicks `target` and answers what it opens; fails on a window the steps do not expect.
    void click(QPushButton *target, std::deque<Step> steps = {})
    {
        // The click runs inside act, so the modals it opens are answered by `steps`.
        act([target] { QTest::mouseClick(target, Qt::LeftButton); }, std::move(steps));
    }

    // Closes the window by the Escape key or as its title bar's close button does.
    void close(bool byEscape, std::deque<Step> steps = {})
    {
        act([this, byEscape] {
            if (byEscape)
                QTest::keyClick(&window, Qt::Key_Escape);
            else
                window.close();
        }, std::move(steps));
    }

    // The script must exist before the action runs, because a modal's exec() blocks inside
    // action() and is answered there. Each Step becomes one testsupport::ModalAnswer, used in
    // order.
    void act(const std::function<void()> &action, std::deque<Step> steps)
    {
        testsupport::ModalScript script(std::deque<testsupport::ModalAnswer>(steps.begin(), steps.end()));
        action();
        // Any modal that opened with no step left to answer it is listed in `unexpected` and fails
        // the test.
        QVERIFY2(script.unexpected.isEmpty(), qPrintable("unexpected: " + script.unexpected.join(", ")));
        // finished() is false while steps remain unused, which means a box the test expected never
        // appeared.
        QVERIFY2(script.finished(), "an expected window did not open");
    }

    QString cell(QTableWidget *table, int row, int column) const
    {
        const QTableWidgetItem *item = table->item(row, column);
        // "<no item>" tells a cell without an item apart from an item holding empty text, a
        // difference several tests check.
        return item ? item->text() : QStringLiteral("<no item>");
    }
    void setCell(QTableWidget *table, int row, int column, const QString &text)
    {
        // The table takes ownership of the new item and deletes any item it replaces.
        table->setItem(row, column, new QTableWidgetItem(text));
    }
    // takeItem hands the item back to the caller, so it is deleted here. The cell is then as if
    // never filled.
    void removeCell(QTableWidget *table, int row, int column) { delete table->takeItem(row, column); }
    // Columns 1 and 2 of table4 hold QComboBox cell widgets. For any other column the cast yields
    // null.
    QComboBox *list(int row, int column) const { return qobject_cast<QComboBox *>(ui.table4->cellWidget(row, column)); }
    // On a non-editable list, setCurrentText selects a matching entry only if one exists;
    // otherwise the selection is unchanged.
    void pick(int row, int column, const QString &text) { list(row, column)->setCurrentText(text); }

    // `texts` needs 9 entries: the name, the destination and group lists, then columns 3 to 8 as
    // cells.
    void fillRow(int row, const QStringList &texts)
    {
        setCell(ui.table4, row, 0, texts[0]);
        pick(row, 1, texts[1]);
        pick(row, 2, texts[2]);
        for (int c = 3; c < 9; ++c)
            setCell(ui.table4, row, c, texts[c]);
    }

    // A new item that passes every check.
    void fillValidItem()
    {
        ui.texte_espece->setPlainText("Bovine");
        ui.texte_race->setPlainText("Limousine");
        ui.texte_mois->setPlainText("Boeuf");
        ui.texte_elevage->setPlainText("Organic");
        // The two BW values, 60 and 40, sum to 100, so the total-mass check passes.
        fillRow(0, {"Meat", "Human food", "Carcass", "60", "70", "30", "10", "19", "3000"});
        fillRow(1, {"Skin", "Skin tannery C3", "Others", "40", "60", "40", "5", "20", "250"});
        // Twelve parameters for rows 0 to 11 of table5. The carcass yield the tests change is row
        // 11, 0.6 here.
        const QStringList parameters = {"0.012", "50", "1000", "742", "0.06", "0.3",
                                        "0.45",  "3",  "55.352", "49.167", "0.17", "0.6"};
        for (int r = 0; r < parameters.size(); ++r)
            setCell(ui.table5, r, 0, parameters[r]);
        // These five values equal the default energies listed in the "Energetic data missing" box.
        const QStringList energies = {"0.613", "0.354", "4.024", "2.013", "0.343"};
        for (int r = 0; r < energies.size(); ++r)
            setCell(ui.table6, r, 0, energies[r]);
    }

    // True only if no cell holds an item, not even one with empty text.
    bool noItemIn(QTableWidget *table) const
    {
        for (int r = 0; r < table->rowCount(); ++r)
            for (int c = 0; c < table->columnCount(); ++c)
                if (table->item(r, c))
                    return false;
        return true;
    }
    // Checks both lists of every coproduct row, not just the filled ones.
    bool everyListOnPlaceholder() const
    {
        for (int r = 0; r < kCoproductRows; ++r)
            if (list(r, 1)->currentText() != placeholderText() || list(r, 2)->currentText() != placeholderText())
                return false;
        return true;
    }
    // The identification texts in the order species, breed, category, rearing.
    QStringList identification() const
    {
        return {ui.texte_espece->toPlainText(), ui.texte_race->toPlainText(), ui.texte_mois->toPlainText(),
                ui.texte_elevage->toPlainText()};
    }

    AppWindow window;
    Application &ui;

private:
    // The lists are filled by the window's own cascade: choosing an entry
    // refills the lists below it.
    static void select(QComboBox *list, const QString &text)
    {
        // Fails when the entry is absent. Without this, setCurrentIndex(-1) would clear the list
        // and the cascade below it.
        QVERIFY2(list->findText(text) >= 0, qPrintable(list->objectName() + " lacks " + text));
        list->setCurrentIndex(list->findText(text));
    }

    // Each Editor has its own folder, so the file from open() is fresh for every test and removed
    // with the Editor.
    QTemporaryDir m_dir;
};

using EditorChange = std::function<void(Editor &)>;
using EditorCheck = std::function<void(const Editor &)>;

} // namespace

// Registering the std::function types lets them be used as QTest data columns.
Q_DECLARE_METATYPE(EditorChange)
Q_DECLARE_METATYPE(EditorCheck)

class TestEditorWindow : public QObject {
    Q_OBJECT

private slots:
    // A closed window must not end the test program's event loops.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void templateWithoutDatabaseClearsRowsAndSaysSo();
    void templateCopiesTheChosenItem();
    void templateOverTemplate();
    void templateOfMoreThanSeventyRecords();
    void templateNamesComeBackUnchanged_data();
    void templateNamesComeBackUnchanged();
    void resetEmptiesEveryEntry();

    void eachBoxAndWhatAcceptingDoes_data();
    void eachBoxAndWhatAcceptingDoes();
    void refusingACorrectionChangesNothing_data();
    void refusingACorrectionChangesNothing();
    void anImpossibleAdjustmentIsExplained();
    void anItemWithAnEmptyTextStaysAnItem();
    void noAdjustmentLeavesEveryMassZero();
    void aNumberThatCannotBeCalculatedIsNotSaved_data();
    void aNumberThatCannotBeCalculatedIsNotSaved();
    void tabLeavesEachItemField();
    void closingAsksOnlyWhenEntriesWouldBeLost_data();
    void closingAsksOnlyWhenEntriesWouldBeLost();

    void savesTheNewDatabase();
    void savesBesideTheOpenedDatabaseNeverOverIt();
    void savesWithoutOpenedDatabase();
    void cancelledSaveWritesNothing();
    void failedSaveLeavesTheTargetIntact();
    void aSavedNewItemReopensWithTheLoadedRecordsAndComputes();
};

void TestEditorWindow::templateWithoutDatabaseClearsRowsAndSaysSo()
{
    Editor e;
    e.fillValidItem();
    // Row 69 is the last of the 70 coproduct rows, so the check shows the clearing reaches the end
    // of the table.
    e.setCell(e.ui.table4, 69, 8, "7");
    ShownBox box;
    e.click(e.ui.Bouton_Modele, {press("Cancel", &box)});

    QCOMPARE(box.title, QString("No database loaded"));
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.text, QString("No database loaded"));
    QCOMPARE(box.informative, QString("To load a database, go back to - Open Database -"));
    QCOMPARE(box.details, QString());
    // The box has a single Cancel button with YesRole.
    QCOMPARE(box.buttons, QStringList{button("Cancel", QMessageBox::YesRole)});
    QVERIFY(e.noItemIn(e.ui.table4));
    QVERIFY(e.everyListOnPlaceholder());
    QCOMPARE(e.identification(), QStringList({"", "", "", ""}));
    // The clearing leaves table5 and table6 as typed: only the item fields and coproduct rows are
    // emptied.
    QCOMPARE(e.cell(e.ui.table5, 11, 0), QString("0.6"));
    QCOMPARE(e.cell(e.ui.table6, 2, 0), QString("4.024"));
}

void TestEditorWindow::templateCopiesTheChosenItem()
{
    Editor e;
    e.open(templateDatabase());
    // Markers in every energy row show which rows the template overwrites.
    for (int r = 0; r < kEnergyRows; ++r)
        e.setCell(e.ui.table6, r, 0, QString("before %1").arg(r));
    e.chooseTemplate("Bovine", "Charolaise", "Boeuf", "Pasture");
    e.click(e.ui.Bouton_Modele);

    QCOMPARE(e.identification(), QStringList({"Bovine", "Charolaise", "Boeuf", "Pasture"}));
    // Rows follow the grouped order A, B, C, although the file lists C first.
    QCOMPARE(e.cell(e.ui.table4, 0, 0), QString("A"));
    QCOMPARE(e.cell(e.ui.table4, 1, 0), QString("B"));
    QCOMPARE(e.cell(e.ui.table4, 2, 0), QString("C"));
    // The item has three records, so row 3 stays empty and the Stall record is not copied.
    QCOMPARE(e.cell(e.ui.table4, 3, 0), QString("<no item>"));
    QCOMPARE(e.list(0, 1)->currentText(), QString("Human food"));
    QCOMPARE(e.list(1, 2)->currentText(), QString("GIT"));
    QCOMPARE(e.list(3, 2)->currentText(), placeholderText());
    // BW is shown with four decimals, "25" becoming "25.0000", while the other columns keep the
    // file's text, such as "70.50".
    QCOMPARE(e.cell(e.ui.table4, 0, 3), QString("25.0000"));
    QCOMPARE(e.cell(e.ui.table4, 1, 3), QString("12.3000"));
    QCOMPARE(e.cell(e.ui.table4, 0, 4), QString("70.50"));
    QCOMPARE(e.cell(e.ui.table4, 0, 8), QString("12.50"));
    QCOMPARE(e.cell(e.ui.table5, 0, 0), QString("0.012"));
    QCOMPARE(e.cell(e.ui.table5, 11, 0), QString("0.53"));
    QCOMPARE(e.cell(e.ui.table6, 0, 0), QString("before 0"));
    QCOMPARE(e.cell(e.ui.table6, 1, 0), QString("3.3")); // the third record, the last of group Carcass
    // Row 2 takes its energy from B, the only GIT record.
    QCOMPARE(e.cell(e.ui.table6, 2, 0), QString("2.2"));
    // No record belongs to these two groups, and row 0 is not written either, so all three keep
    // their markers.
    QCOMPARE(e.cell(e.ui.table6, 3, 0), QString("before 3"));
    QCOMPARE(e.cell(e.ui.table6, 4, 0), QString("before 4"));

    // The database holds the item just copied: that is the first report.
    ShownBox box;
    e.click(e.ui.Bouton_Valider, {press("Cancel", &box)});
    QCOMPARE(box.title, QString("Existing Item"));
    QCOMPARE(box.text, QString("This item already exists in the database"));
    QCOMPARE(box.informative, QString());
    QCOMPARE(box.details,
             QString("You must change at leats one of the three characteristics (Breed, Category or Rearing Method)"));
    QCOMPARE(box.buttons, QStringList{button("Cancel", QMessageBox::YesRole)});
}

void TestEditorWindow::templateOverTemplate()
{
    Editor e;
    e.open(templateDatabase());
    e.chooseTemplate("Bovine", "Charolaise", "Boeuf", "Pasture");
    e.click(e.ui.Bouton_Modele);
    e.setCell(e.ui.table5, 5, 0, "typed");
    e.chooseTemplate("Bovine", "Charolaise", "Boeuf", "Stall");
    e.click(e.ui.Bouton_Modele);

    // The second template overwrites row 0 and empties rows 1 and 2 that the first one filled.
    QCOMPARE(e.cell(e.ui.table4, 0, 0), QString("Tail"));
    QCOMPARE(e.list(0, 2)->currentText(), QString("Others"));
    QCOMPARE(e.cell(e.ui.table4, 0, 3), QString("100.0000"));
    for (int r = 1; r < 3; ++r) {
        for (int c : {0, 3, 4, 5, 6, 7, 8})
            QCOMPARE(e.cell(e.ui.table4, r, c), QString("<no item>"));
        QCOMPARE(e.list(r, 1)->currentText(), placeholderText());
        QCOMPARE(e.list(r, 2)->currentText(), placeholderText());
    }
    // table5 is replaced whole: the typed row 5 now shows the Stall record's "0.3".
    QCOMPARE(e.cell(e.ui.table5, 0, 0), QString("0.02"));
    QCOMPARE(e.cell(e.ui.table5, 5, 0), QString("0.3"));
    // The Stall record is in group Others, so its energy goes to row 4.
    QCOMPARE(e.cell(e.ui.table6, 4, 0), QString("9.9"));
    QCOMPARE(e.cell(e.ui.table6, 1, 0), QString("3.3")); // from the first template
}

// 73 records named P100 to P172, all three-digit, so their text order matches their numeric order.
void TestEditorWindow::templateOfMoreThanSeventyRecords()
{
    Editor e;
    std::string bytes = header();
    for (int i = 0; i < 73; ++i)
        bytes += recordLine("Calf;Holstein;Veal;Stall", "P" + std::to_string(100 + i), "Carcass", "1", "0.4");
    e.open(bytes);
    e.chooseTemplate("Calf", "Holstein", "Veal", "Stall");
    ShownBox box;
    e.click(e.ui.Bouton_Modele, {press("OK", &box)});
    QCOMPARE(box.title, QString("Template too long"));
    QCOMPARE(box.icon, QMessageBox::Warning);
    // The table holds 70 rows, so 73 - 70 = 3 records are reported as left out.
    QCOMPARE(box.informative, QString("The table holds 70 coproducts: 3 coproducts of the template were not copied."));
    QCOMPARE(box.buttons, QStringList{button("OK", QMessageBox::YesRole)});
    // The first 70 in grouped order are copied, P100 to P169, and row 69 holds the last of them.
    QCOMPARE(e.cell(e.ui.table4, 69, 0), QString("P169"));
}

void TestEditorWindow::templateNamesComeBackUnchanged_data()
{
    QTest::addColumn<QString>("species");
    QTest::addColumn<QString>("breed");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("rearing");
    // Each row puts one unusual character sequence in an identification field: a byte-order mark,
    // a no-break space, a line feed, or markup-like text.
    QTest::newRow("byte-order mark") << "Bovine" << QString(QChar(0xFEFF)) + "Charolaise" << "Boeuf" << "Pasture";
    QTest::newRow("no-break space") << "Bovine" << QString("Blonde") + QChar(0x00A0) + "d'Aquitaine" << "Boeuf"
                                    << "Pasture";
    QTest::newRow("line feed") << "Bovine" << "Charolaise" << "Boeuf\nlourd" << "Pasture";
    QTest::newRow("markup") << "Bovine" << "<b>Aubrac</b>" << "Boeuf" << "Pasture &amp; stall";
}

// The identification fields give back what "Use a template" put in them, so the
// database is found to hold that item.
void TestEditorWindow::templateNamesComeBackUnchanged()
{
    QFETCH(QString, species);
    QFETCH(QString, breed);
    QFETCH(QString, category);
    QFETCH(QString, rearing);
    // The file is built with RecordWriter rather than recordLine, so texts holding a line feed are
    // written in a form that reads back whole.
    RecordWriter bytes;
    for (const char *title : titres)
        bytes.addText(title);
    bytes.endRecord();
    const std::string texts[] = {species.toStdString(), breed.toStdString(), category.toStdString(),
                                 rearing.toStdString()};
    std::vector<std::string_view> fields(std::begin(texts), std::end(texts));
    // 22 fixed values follow the 4 identification texts, making the 26 fields.
    const std::vector<std::string_view> rest = {"Meat", "Human food", "Carcass", "100", "70", "30", "10", "19",
                                                "0.012", "50", "1000", "742", "0.06", "0.3", "0.45", "3", "55.352",
                                                "49.167", "0.17", "0.354", "900", "1"};
    fields.insert(fields.end(), rest.begin(), rest.end());
    bytes.addRecord(fields);
    Editor e;
    e.open(bytes.bytes());
    e.chooseTemplate(species, breed, category, rearing);
    e.click(e.ui.Bouton_Modele);
    // readEntries must return the exact texts, unstripped and unconverted.
    QCOMPARE(editor::readEntries(e.ui).name, (ItemName{species, breed, category, rearing}));
    ShownBox box;
    e.click(e.ui.Bouton_Valider, {press("Cancel", &box)});
    // The "Existing Item" box shows the typed name matched the item in the database.
    QCOMPARE(box.title, QString("Existing Item"));
}

void TestEditorWindow::resetEmptiesEveryEntry()
{
    Editor e;
    e.open(templateDatabase());
    e.chooseTemplate("Bovine", "Charolaise", "Boeuf", "Pasture");
    e.click(e.ui.Bouton_Modele);
    // Reset runs after a template, so it must undo what the template filled as well as what was
    // typed.
    e.click(e.ui.Bouton_Effacer);

    QVERIFY(e.noItemIn(e.ui.table4));
    QVERIFY(e.noItemIn(e.ui.table5));
    QVERIFY(e.noItemIn(e.ui.table6));
    QVERIFY(e.everyListOnPlaceholder());
    QCOMPARE(e.identification(), QStringList({"", "", "", ""}));
    // The template's own lists are not cleared: combobox8 still shows "Pasture".
    QCOMPARE(e.ui.combobox8->currentText(), QString("Pasture"));

    ShownBox box;
    e.click(e.ui.Bouton_Valider, {press("Cancel", &box)});
    // With every field empty, the first check to fail is the species.
    QCOMPARE(box.title, QString("No species provided or invalid species"));
    QCOMPARE(box.text, QString("You must fill the field \"Species\" or this field is invalid"));
    QCOMPARE(box.details, QString("The species must be Bovine, Ovine or Calf"));
    QCOMPARE(box.buttons, QStringList{button("Cancel", QMessageBox::YesRole)});
}

void TestEditorWindow::eachBoxAndWhatAcceptingDoes_data()
{
    QTest::addColumn<EditorChange>("change");
    QTest::addColumn<QStringList>("texts"); // title, text, informative, details
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<EditorCheck>("check");

    // The role that accepts comes first. eachBoxAndWhatAcceptingDoes clicks buttons[0], so every
    // row accepts the correction it is offered.
    const QStringList defaultsOrManual = {button("Use default values", QMessageBox::YesRole),
                                          button("Manual input", QMessageBox::NoRole)};
    const QStringList automaticOrManual = {button("Automatic adjustment", QMessageBox::YesRole),
                                           button("Manual adjustment", QMessageBox::NoRole)};
    const QStringList cancel = {button("Cancel", QMessageBox::YesRole)};
    const QString energyDetails = "Default values will be: \n\n Whole Body : 0.613 \n Carcass : 0.354 \n GIT : 4.024 \n "
                                  "Liver : 2.013 \n Others : 0.343";

    // The check is empty: answering Cancel is expected to change nothing.
    QTest::newRow("error flag") << EditorChange([](Editor &e) { e.ui.texte_race->clear(); })
                                << QStringList{"No breed provided", "You must fill the field \"Breed\"", "",
                                               "Examples: Charolaise, Limousine, etc."}
                                << cancel << EditorCheck([](const Editor &) {});
    // Row 1 loses a cell, and row 3 gets a name and a non-number but no lists.
    QTest::newRow("missing data") << EditorChange([](Editor &e) {
        e.removeCell(e.ui.table4, 1, 4);
        e.setCell(e.ui.table4, 3, 0, "Blood");
        e.setCell(e.ui.table4, 3, 5, "abc");
    }) << QStringList{"Missing data", "Some data are missing", "You can use default value (see details)",
                      QString::fromUtf8("Default values will be: \n\n Destination : C1-C2 for disposal \n Group of "
                                        "Tissus : Others \n Toutes les valeurs numériques : 0")}
                                  << defaultsOrManual << EditorCheck([](const Editor &e) {
                                         // Accepting fills the missing cells with "0" and sets
                                         // unset lists to "C1-C2 for disposal" and "Others". A
                                         // present cell such as "abc" is left as it is, and so is
                                         // the untouched row 0.
                                         QCOMPARE(e.cell(e.ui.table4, 1, 4), QString("0"));
                                         QCOMPARE(e.list(3, 1)->currentText(), QString("C1-C2 for disposal"));
                                         QCOMPARE(e.list(3, 2)->currentText(), QString("Others"));
                                         QCOMPARE(e.cell(e.ui.table4, 3, 3), QString("0"));
                                         QCOMPARE(e.cell(e.ui.table4, 3, 5), QString("abc"));
                                         QCOMPARE(e.list(0, 1)->currentText(), QString("Human food"));
                                     });
    // A decimal comma is refused. The message gives the 1-based row, the coproduct name and the
    // column title.
    QTest::newRow("invalid number") << EditorChange([](Editor &e) { e.setCell(e.ui.table4, 1, 6, "5,5"); })
                                    << QStringList{"Invalid number", "A value of the coproduct table is not a number",
                                                   "Row 2 (coproduct \"Skin\"), column \"Lipids  (%)\": \"5,5\"",
                                                   "Write numbers with a decimal point, for example 12.5 or 1e-3. A "
                                                   "decimal comma, a digit grouping or an empty cell is not a number."}
                                    << cancel << EditorCheck([](const Editor &e) {
                                           QCOMPARE(e.cell(e.ui.table4, 1, 6), QString("5,5"));
                                       });
    // Row 0 is removed, row 2 holds a non-number, and row 4 holds a typed value.
    QTest::newRow("energy of whole body") << EditorChange([](Editor &e) {
        e.removeCell(e.ui.table6, 0, 0);
        e.setCell(e.ui.table6, 2, 0, "x");
        e.setCell(e.ui.table6, 4, 0, "0.5");
    }) << QStringList{"Energetic data missing", "Some energetic parameters are missing",
                      "You can use default value (see details)", energyDetails}
                                          << defaultsOrManual << EditorCheck([](const Editor &e) {
                                                 // The defaults replace the missing and unreadable
                                                 // energies but keep the typed 0.5.
                                                 QCOMPARE(e.cell(e.ui.table6, 0, 0), QString("0.613"));
                                                 QCOMPARE(e.cell(e.ui.table6, 2, 0), QString("4.024"));
                                                 QCOMPARE(e.cell(e.ui.table6, 4, 0), QString("0.5"));
                                             });
    // 60 + 38.5 = 98.5, shown as "98.50%".
    QTest::newRow("total mass") << EditorChange([](Editor &e) { e.setCell(e.ui.table4, 1, 3, "38.5"); })
                                << QStringList{"Total mass is not 100%",
                                               "The sum of the mass of the coproducts is not equal to 100% but to : "
                                               "98.50%",
                                               "Do you want to use automatic adjustment ? (see details)",
                                               "The mass fraction of each coproduct will be multiplicated by : \n\n "
                                               "the ratio between 100% and current total mass \n\n Automatic "
                                               "adjustment is not recommended if the current total is far from "
                                               "100%. Better check first if no coproduct have been forgotten"}
                                << automaticOrManual << EditorCheck([](const Editor &e) {
                                       // Each mass is multiplied by 100 / 98.5: 60 becomes 60.9137
                                       // and 38.5 becomes 39.0863, shown with four decimals.
                                       QCOMPARE(e.cell(e.ui.table4, 0, 3), QString("60.9137"));
                                       QCOMPARE(e.cell(e.ui.table4, 1, 3), QString("39.0863"));
                                   });
    const QString carcass = "Calculated carcass yield is different from entered carcass yield";
    // The entered carcass yield drops from 0.6 to 0.5, so the calculated yield no longer matches
    // it.
    QTest::newRow("carcass yield") << EditorChange([](Editor &e) { e.setCell(e.ui.table5, 11, 0, "0.5"); })
                                   << QStringList{carcass, carcass,
                                                  "Do you want to use automatic adjustment ? (see details)",
                                                  "The mass of the coproducts will be adjusted to the carcass yield "
                                                  "entered in table"}
                                   << automaticOrManual << EditorCheck([](const Editor &e) {
                                          QCOMPARE(e.cell(e.ui.table4, 0, 3), QString("50.0"));
                                          QCOMPARE(e.cell(e.ui.table4, 1, 3), QString("48.0"));
                                      });
    // Only the Liver energy is removed, yet the same box and defaults apply, and the other rows
    // keep their values.
    QTest::newRow("energy of another group") << EditorChange([](Editor &e) { e.removeCell(e.ui.table6, 3, 0); })
                                             << QStringList{"Energetic data missing",
                                                            "Some energetic parameters are missing",
                                                            "You can use default value (see details)", energyDetails}
                                             << defaultsOrManual << EditorCheck([](const Editor &e) {
                                                    QCOMPARE(e.cell(e.ui.table6, 3, 0), QString("2.013"));
                                                    QCOMPARE(e.cell(e.ui.table6, 0, 0), QString("0.613"));
                                                });
}

void TestEditorWindow::eachBoxAndWhatAcceptingDoes()
{
    QFETCH(EditorChange, change);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, buttons);
    QFETCH(EditorCheck, check);
    Editor e;
    e.open(templateDatabase());
    e.fillValidItem();
    change(e);
    ShownBox box;
    // The answer is the text of the first expected button, cut from its "text|role" string.
    e.click(e.ui.Bouton_Valider, {press(buttons[0].section('|', 0, 0), &box)});
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(QStringList({box.title, box.text, box.informative, box.details}), texts);
    QCOMPARE(box.buttons, buttons);
    // The check runs after the box closes, and no further step is given. Accepting a correction
    // does not go on to the save dialog.
    check(e);
}

void TestEditorWindow::refusingACorrectionChangesNothing_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Manual input") << false;
    QTest::newRow("Escape key") << true;
}

void TestEditorWindow::refusingACorrectionChangesNothing()
{
    QFETCH(bool, escape);
    Editor e;
    e.fillValidItem();
    e.removeCell(e.ui.table4, 1, 4);
    // No database is open: the Missing data box comes from the unset group and the removed cell
    // alone.
    e.pick(1, 2, placeholderText());
    ShownBox box;
    e.click(e.ui.Bouton_Valider, {escape ? pressEscape(&box) : press("Manual input", &box)});
    QCOMPARE(box.title, QString("Missing data"));
    // Whether refused by its button or by Escape, the box leaves both the missing cell and the
    // unset list as they were.
    QCOMPARE(e.cell(e.ui.table4, 1, 4), QString("<no item>"));
    QCOMPARE(e.list(1, 2)->currentText(), placeholderText());
}

void TestEditorWindow::anImpossibleAdjustmentIsExplained()
{
    Editor e;
    e.fillValidItem();
    // An entered carcass yield of 0 makes the offer appear, but the adjustment cannot be done.
    e.setCell(e.ui.table5, 11, 0, "0");
    ShownBox offer, refusal;
    // One click opens two boxes in turn: the offer, accepted, then the refusal.
    e.click(e.ui.Bouton_Valider, {press("Automatic adjustment", &offer), press("OK", &refusal)});
    QCOMPARE(offer.title, QString("Calculated carcass yield is different from entered carcass yield"));
    QCOMPARE(refusal.title, QString("Automatic adjustment impossible"));
    QCOMPARE(refusal.icon, QMessageBox::Warning);
    QCOMPARE(refusal.text, QString("The masses of the coproducts cannot be adjusted automatically"));
    QCOMPARE(refusal.informative, QString("The masses cannot be adjusted to an entered carcass yield of 0.0. Nothing "
                                          "has been changed: please adjust the masses manually."));
    QCOMPARE(refusal.buttons, QStringList{button("OK", QMessageBox::YesRole)});
    // The masses keep their typed texts "60" and "40", not a reformatted form.
    QCOMPARE(e.cell(e.ui.table4, 0, 3), QString("60"));
    QCOMPARE(e.cell(e.ui.table4, 1, 3), QString("40"));
}

void TestEditorWindow::anItemWithAnEmptyTextStaysAnItem()
{
    Editor e;
    e.fillValidItem();
    e.setCell(e.ui.table4, 0, 0, "");   // a filled row with an empty name
    e.setCell(e.ui.table4, 5, 4, "");   // a row that is not filled: ignored
    e.setCell(e.ui.table5, 11, 0, "nan"); // passes, and makes the yield comparison false
    e.removeCell(e.ui.table6, 1, 0);
    ShownBox box;
    e.click(e.ui.Bouton_Valider, {press("Use default values", &box)});
    QCOMPARE(box.title, QString("Energetic data missing"));
    // A single box is shown, and it fills only the removed energy.
    QCOMPARE(e.cell(e.ui.table6, 1, 0), QString("0.354"));
    // Row 0's empty name and row 5's lone empty cell raise no Missing data box, and row 5 gets no
    // defaults.
    QCOMPARE(e.cell(e.ui.table4, 0, 0), QString(""));
    QCOMPARE(e.cell(e.ui.table4, 5, 4), QString(""));
    QCOMPARE(e.cell(e.ui.table4, 5, 3), QString("<no item>"));
}

void TestEditorWindow::noAdjustmentLeavesEveryMassZero()
{
    Editor e;
    e.fillValidItem();
    e.pick(0, 2, placeholderText());
    ShownBox missing, offer, refusal;
    // The default group of an unset row is "Others": no "Carcass" row is left.
    e.click(e.ui.Bouton_Valider, {press("Use default values", &missing)});
    QCOMPARE(missing.title, QString("Missing data"));
    QCOMPARE(e.list(0, 2)->currentText(), QString("Others"));

    // With no Carcass row left, the calculated yield cannot match. The adjustment is offered, then
    // refused.
    e.click(e.ui.Bouton_Valider, {press("Automatic adjustment", &offer), press("OK", &refusal)});
    QCOMPARE(offer.title, QString("Calculated carcass yield is different from entered carcass yield"));
    QCOMPARE(refusal.title, QString("Automatic adjustment impossible"));
    QCOMPARE(e.cell(e.ui.table4, 0, 3), QString("60"));
    QCOMPARE(e.cell(e.ui.table4, 1, 3), QString("40"));
}

void TestEditorWindow::aNumberThatCannotBeCalculatedIsNotSaved_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("where");
    QTest::newRow("BW") << "table4" << 1 << 3 << "inf" << R"x(Row 2 (coproduct "Skin"), column "BW (%)": "inf")x";
    QTest::newRow("proteins") << "table4" << 0 << 7 << "nan" << R"x(Row 1 (coproduct "Meat"), column "Proteins (%)": "nan")x";
    // Row numbers in these messages are 1-based, followed by the coproduct name or the table row's
    // title in parentheses.
    QTest::newRow("Gompertz") << "table5" << 0 << 0 << "NAN" << R"x(Row 1 (Gompertz Coeff.): "NAN")x";
    QTest::newRow("energy") << "table6" << 1 << 0 << "-inf" << R"x(Row 2 (Carcass): "-inf")x";
}

// Such an item would be written, then fail every calculation: the save dialog
// never opens.
void TestEditorWindow::aNumberThatCannotBeCalculatedIsNotSaved()
{
    QFETCH(QString, table);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(QString, where);
    Editor e;
    e.fillValidItem();
    // findChild looks each table up by its object name, "table4", "table5" or "table6".
    e.setCell(e.window.findChild<QTableWidget *>(table), row, column, text);
    ShownBox box;
    e.click(e.ui.Bouton_Valider, {press("Cancel", &box)});
    QCOMPARE(box.title, QString("Invalid number"));
    // Only the end of the text is compared; its start names the value.
    QVERIFY2(box.text.endsWith("is not a finite number"), qPrintable(box.text));
    QCOMPARE(box.informative, where);
    QCOMPARE(box.buttons, QStringList{button("Cancel", QMessageBox::YesRole)});
}

void TestEditorWindow::tabLeavesEachItemField()
{
    Editor e;
    // Switches to the tab that holds the four identification fields.
    e.ui.tabWidget->setCurrentWidget(e.ui.tab_4);
    QTextEdit *const fields[] = {e.ui.texte_espece, e.ui.texte_race, e.ui.texte_mois, e.ui.texte_elevage};
    fields[0]->setFocus();
    for (int i = 0; i < 3; ++i) {
        QTest::keyClicks(fields[i], "Bovine");
        // Tab moves the focus to the next field instead of inserting a tab character into the
        // QTextEdit.
        QTest::keyClick(fields[i], Qt::Key_Tab);
        QCOMPARE(fields[i]->toPlainText(), QString("Bovine"));
        QCOMPARE(e.window.focusWidget(), fields[i + 1]);
    }
    // Backtab moves back to the previous field and types nothing into fields[3].
    QTest::keyClick(fields[3], Qt::Key_Backtab);
    QCOMPARE(e.window.focusWidget(), fields[2]);
    QCOMPARE(fields[3]->toPlainText(), QString());
}

void TestEditorWindow::closingAsksOnlyWhenEntriesWouldBeLost_data()
{
    QTest::addColumn<EditorChange>("change");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<bool>("byEscape");
    const EditorChange typed = [](Editor &e) { e.ui.texte_race->setPlainText("Limousine"); };
    const EditorChange cell = [](Editor &e) { e.setCell(e.ui.table6, 3, 0, "2.5"); };
    const EditorChange afterReset = [](Editor &e) {
        e.fillValidItem();
        e.click(e.ui.Bouton_Effacer);
    };
    const EditorChange afterTemplate = [](Editor &e) {
        e.open(templateDatabase());
        e.chooseTemplate("Bovine", "Charolaise", "Boeuf", "Pasture");
        e.click(e.ui.Bouton_Modele);
    };
    const EditorChange templateEdited = [afterTemplate](Editor &e) {
        afterTemplate(e);
        e.ui.texte_elevage->setPlainText("Organic");
    };
    // The save goes through, so nothing is left to lose. `dir` and the saved file are removed when
    // the lambda returns.
    const EditorChange afterSave = [](Editor &e) {
        e.fillValidItem();
        QTemporaryDir dir;
        ShownFileDialog dialog;
        e.click(e.ui.Bouton_Valider, {answerFileDialog(dir.filePath("saved.csv"), &dialog)});
    };
    // The correction changes entries that are not saved yet, so closing must ask.
    const EditorChange correctionAccepted = [](Editor &e) {
        e.fillValidItem();
        e.setCell(e.ui.table4, 1, 3, "38.5");
        e.click(e.ui.Bouton_Valider, {press("Automatic adjustment")});
    };
    // Each case runs twice, once closing by Escape and once the way the title bar's close button
    // does.
    for (bool byEscape : {true, false}) {
        const char *how = byEscape ? "Escape: " : "title bar: ";
        QTest::newRow(qPrintable(how + QString("nothing entered"))) << EditorChange([](Editor &) {}) << false << byEscape;
        QTest::newRow(qPrintable(how + QString("after Reset"))) << afterReset << false << byEscape;

        QTest::newRow(qPrintable(how + QString("after a save"))) << afterSave << false << byEscape;
        QTest::newRow(qPrintable(how + QString("a typed field"))) << typed << true << byEscape;
        QTest::newRow(qPrintable(how + QString("a typed cell"))) << cell << true << byEscape;
        // A template may keep unsaved energies and parameters typed before it.
        QTest::newRow(qPrintable(how + QString("a template"))) << afterTemplate << true << byEscape;
        QTest::newRow(qPrintable(how + QString("a template edited"))) << templateEdited << true << byEscape;
        QTest::newRow(qPrintable(how + QString("an accepted correction"))) << correctionAccepted << true << byEscape;
    }
}

void TestEditorWindow::closingAsksOnlyWhenEntriesWouldBeLost()
{
    QFETCH(EditorChange, change);
    QFETCH(bool, asks);
    QFETCH(bool, byEscape);
    Editor e;
    change(e);
    // A failed QVERIFY inside a helper returns only from that helper, so the slot stops here
    // rather than closing a half-set-up window.
    if (QTest::currentTestFailed())
        return;
    QVERIFY(e.window.isVisible());
    if (!asks) {
        e.close(byEscape);
        QVERIFY(!e.window.isVisible());
        return;
    }
    // A snapshot of the entries taken before closing, to show that "Keep the entries" changes none
    // of them.
    const ItemEntries before = editor::readEntries(e.ui);
    ShownBox keep, discard;
    e.close(byEscape, {press("Keep the entries", &keep)});
    QCOMPARE(keep.title, QString("Unsaved new item"));
    QCOMPARE(keep.icon, QMessageBox::Warning);
    QCOMPARE(keep.text, QString("The entries of the tab Create a New Item have not been saved"));
    QCOMPARE(keep.buttons, QStringList({button("Close and discard the entries", QMessageBox::YesRole),
                                        button("Keep the entries", QMessageBox::NoRole)}));
    QVERIFY(e.window.isVisible());
    QVERIFY(editor::readEntries(e.ui) == before);

    // Escape on the question keeps the entries too.
    ShownBox escaped;
    e.close(byEscape, {pressEscape(&escaped)});
    QCOMPARE(escaped.title, QString("Unsaved new item"));
    QVERIFY(e.window.isVisible());

    // The third attempt discards, and the window must then be hidden.
    e.close(byEscape, {press("Close and discard the entries", &discard)});
    QVERIFY(discard.shown);
    QVERIFY(!e.window.isVisible());
}

void TestEditorWindow::savesTheNewDatabase()
{
    QTemporaryDir dir;
    Editor e;
    e.open(templateDatabase());
    e.fillValidItem();
    // A ';' in the breed forces quoting in the saved file, which the find on "Lim;ousine" below
    // checks.
    e.ui.texte_race->setPlainText("Lim;ousine");
    // Row 4 adds a third coproduct with BW 0, saved as "0.0".
    e.fillRow(4, {"Liver", "Pet food", "Liver", "0", "70", "30", "5", "20", "100"});
    const QString path = dir.filePath("new database"); // no suffix is added
    ShownFileDialog dialog;
    e.click(e.ui.Bouton_Valider, {answerFileDialog(path, &dialog)});
    QVERIFY(dialog.shown);
    // The title reads "Open File" even for this save dialog; the test pins the text as it is.
    QCOMPARE(dialog.title, QString("Open File"));
    QVERIFY(dialog.saving);
    QCOMPARE(dialog.filters, QStringList{"CSV Files (*.csv)"});
    // The file gets no ".csv" added and is the only file in the folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"new database"});

    const std::string bytes = testsupport::readBytes(path);
    const auto records = readRecordText(bytes);
    QVERIFY(records);
    const RecordStore &store = **records;
    // One header, the 4 loaded records and the 3 new ones: Meat, Skin and Liver.
    QCOMPARE(store.recordCount(), std::size_t(1 + 4 + 3));
    QCOMPARE(QString::fromStdString(std::string(store.field(0, 7))), QString("BW (%)"));
    // Loaded records are written in grouped order, so record 1 is coproduct A.
    QCOMPARE(QString::fromStdString(std::string(store.field(1, 4))), QString("A")); // grouped order
    QCOMPARE(QString::fromStdString(std::string(store.field(4, 3))), QString("Stall"));
    const QStringList expectedLast = {"Bovine", "Lim;ousine", "Boeuf", "Organic", "Liver", "Pet food", "Liver", "0.0"};
    for (int f = 0; f < expectedLast.size(); ++f)
        QCOMPARE(QString::fromStdString(std::string(store.field(7, f))), expectedLast[f]);
    // The Liver coproduct gets the Liver energy from table6 row 3, 2.013.
    QCOMPARE(QString::fromStdString(std::string(store.field(7, EnergyForMaint))), QString("2.013"));
    QVERIFY(bytes.find("Bovine;\"Lim;ousine\";Boeuf;Organic;Meat;Human food;Carcass;60.0;70.0;") != std::string::npos);
    // preparation_bdd accepts the saved records as a database.
    QVERIFY(preparation_bdd(*records));
    // Saving leaves the entries as they were.
    QCOMPARE(e.cell(e.ui.table4, 0, 3), QString("60"));
}

// The opened database is never written over: the user picks another file.
void TestEditorWindow::savesBesideTheOpenedDatabaseNeverOverIt()
{
    Editor e;
    e.open(templateDatabase());
    e.fillValidItem();
    const std::string before = testsupport::readBytes(e.openedPath());
    ShownFileDialog dialog;
    ShownBox replace, refusal;
    // Choosing the opened file brings Qt's replace question and then the refusal; the opened
    // file's bytes stay the same.
    e.click(e.ui.Bouton_Valider,
            {answerFileDialog(e.openedPath(), &dialog), press("&Yes", &replace), press("OK", &refusal)});
    QVERIFY(replace.shown);
    QCOMPARE(refusal.title, QString("Saving failed"));
    QVERIFY2(refusal.informative.contains("the database that is open"), qPrintable(refusal.informative));
    QCOMPARE(testsupport::readBytes(e.openedPath()), before);

    // Saving beside the opened file, under another name, does work.
    const QString other = QFileInfo(e.openedPath()).dir().filePath("with the new item.csv");
    e.click(e.ui.Bouton_Valider, {answerFileDialog(other, &dialog)});
    // The loaded records come first in grouped order, with their numbers written as in the file.
    const std::string expected = header() + recordLine(kPasture, "A", "Carcass", "25", "1.1") +
                                 recordLine(kPasture, "B", "GIT", "12.3", "2.2") +
                                 recordLine(kPasture, "C", "Carcass", "62.7", "3.3") +
                                 recordLine(kStall, "Tail", "Others", "100", "9.9", "0.02");
    std::string saved = testsupport::readBytes(other);
    // Line ends may be written as "\r\n", so the '\r' bytes are dropped before comparing with
    // header() and recordLine.
    saved.erase(std::remove(saved.begin(), saved.end(), '\r'), saved.end());
    QVERIFY2(saved.rfind(expected, 0) == 0, saved.c_str());
    // One header, 4 loaded records and the 2 records of the new item.
    QCOMPARE(std::count(saved.begin(), saved.end(), '\n'), std::ptrdiff_t(1 + 4 + 2));
    QVERIFY(saved.find("Bovine;Limousine;Boeuf;Organic;Skin;") != std::string::npos);
}

void TestEditorWindow::savesWithoutOpenedDatabase()
{
    QTemporaryDir dir;
    Editor e;
    e.fillValidItem();
    const QString path = dir.filePath("alone.csv");
    ShownFileDialog dialog;
    e.click(e.ui.Bouton_Valider, {answerFileDialog(path, &dialog)});
    const auto records = readRecordText(testsupport::readBytes(path));
    QVERIFY(records);
    // With no database, the file holds only the header and the new item's 2 records, with Meat
    // first.
    QCOMPARE((*records)->recordCount(), std::size_t(3));
    QCOMPARE(QString::fromStdString(std::string((*records)->field(1, 4))), QString("Meat"));
}

void TestEditorWindow::cancelledSaveWritesNothing()
{
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    // The dialog starts in the current folder, so the test points it at `dir`.
    QVERIFY(QDir::setCurrent(dir.path())); // where the dialog starts
    Editor e;
    e.fillValidItem();
    ShownFileDialog dialog;
    e.click(e.ui.Bouton_Valider, {answerFileDialog(QString(), &dialog)});
    QVERIFY(dialog.shown);
    // The old folder is restored before the check, so a failing comparison does not leave it
    // changed.
    QDir::setCurrent(previous);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestEditorWindow::failedSaveLeavesTheTargetIntact()
{
    // Read-only even for the superuser, and its folder takes no new file.
    const QString target = "/proc/version";
    const std::string before = testsupport::readBytes(target);
    QVERIFY(!before.empty());
    Editor e;
    e.fillValidItem();
    ShownFileDialog dialog;
    ShownBox replace, failure;
    // The target exists, so the replace question comes first, then the failure box.
    e.click(e.ui.Bouton_Valider, {answerFileDialog(target, &dialog), press("&Yes", &replace), press("OK", &failure)});
    QCOMPARE(failure.title, QString("Saving failed"));
    QCOMPARE(failure.icon, QMessageBox::Warning);
    QCOMPARE(failure.text, QString("The new database could not be saved"));
    QVERIFY2(failure.informative.startsWith(target + ": the file cannot be"), qPrintable(failure.informative));
    QVERIFY(failure.informative.endsWith(". No file was changed."));
    QCOMPARE(failure.buttons, QStringList{button("OK", QMessageBox::YesRole)});
    // The target's bytes are the same after the failed save.
    QCOMPARE(testsupport::readBytes(target), before);
}

// Loaded records whose texts need quoting (';', '"', a line feed) come back from
// the saved file as they were, and the saved new item can be selected and
// calculated.
void TestEditorWindow::aSavedNewItemReopensWithTheLoadedRecordsAndComputes()
{
    QTemporaryDir dir;
    Editor e;
    RecordWriter loaded;
    for (const char *title : titres)
        loaded.addText(title);
    loaded.endRecord();
    // The two records of one item hold ';', '"' and line feeds in their texts.
    const std::vector<std::string> quoted[] = {
        {"Bovine", "Char;olaise", "Boeuf \"lourd\"", "Pasture\nand stall", "Skin; \"hide\"\nand tail"},
        {"Bovine", "Char;olaise", "Boeuf \"lourd\"", "Pasture\nand stall", "Meat"},
    };
    for (std::size_t i = 0; i < 2; ++i) {
        std::vector<std::string_view> fields(quoted[i].begin(), quoted[i].end());
        const std::vector<std::string_view> rest = {
            "Human food", i == 0 ? "Others" : "Carcass", i == 0 ? "40" : "60", "70.50", "29.5", "10", "19", "0.012",
            "50", "1000", "742", "0.06", "0.3", "0.45", "3", "55.352", "49.167", "0.17", "0.354", "12.50", "0.6"};
        fields.insert(fields.end(), rest.begin(), rest.end());
        loaded.addRecord(fields);
    }
    e.open(loaded.bytes());
    const ItemKey loadedKey{quoted[0][0], quoted[0][1], quoted[0][2], quoted[0][3]};
    // The records of the loaded item as the window grouped them, kept for comparison after the
    // round trip.
    const std::vector<CoproductRecord> before = itemRecords(e.window.liste_finale, loadedKey);
    QCOMPARE(before.size(), std::size_t(2));

    e.fillValidItem();
    const QString path = dir.filePath("saved.csv");
    ShownFileDialog saveDialog, openDialog;
    e.click(e.ui.Bouton_Valider, {answerFileDialog(path, &saveDialog)});
    // The file just saved is reopened through the same button, and pathLE shows its path.
    e.click(e.ui.pushButton, {answerFileDialog(path, &openDialog)});
    QCOMPARE(e.ui.pathLE->text(), path);

    // After the round trip, the loaded item's records equal those kept before.
    QVERIFY(itemRecords(e.window.liste_finale, loadedKey) == before);
    QComboBox *const lists[] = {e.ui.combobox_especes_tab_2, e.ui.combobox2, e.ui.combobox3, e.ui.combobox7};
    const QString newItem[] = {"Bovine", "Limousine", "Boeuf", "Organic"};
    // Choosing the four levels top-down lets each list refill the next, so the new item can be
    // selected.
    for (int level = 0; level < 4; ++level) {
        QComboBox *list = lists[level];
        QVERIFY2(list->findText(newItem[level]) >= 0, qPrintable(list->objectName()));
        list->setCurrentIndex(list->findText(newItem[level]));
    }
    // The expected factors come from computing the new item's records directly. The window's
    // facteurs after selection must match them.
    const auto expected = computeItemResults(itemRecords(e.window.liste_finale, {"Bovine", "Limousine", "Boeuf", "Organic"}));
    QVERIFY2(expected.ok(), expected.ok() ? "" : expected.problem().message.c_str());
    QCOMPARE(e.window.facteurs.size(), std::size_t(2));
    QVERIFY(e.window.facteurs == expected->facteurs);
}

// QTEST_MAIN creates a QApplication, which the window and its widgets need.
QTEST_MAIN(TestEditorWindow)
#include "tst_editor_window.moc"
