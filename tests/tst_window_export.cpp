// "Export to Excel" in the real window: nothing to export, the dialog answered or
// cancelled, and a path that cannot be written.

#include "AppWindow.h"
#include "allocation.h"
#include "number_format.h"
#include "test_support.h"
#include "utf8_text.h"

#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <map>
#include <set>

#include <unistd.h>

using namespace testsupport;

namespace {

// The texts of a worksheet's string cells by reference ("C3"), resolved through
// the workbook's shared strings.
std::map<QString, QString> sheetTexts(const Package &workbook, int sheet)
{
    // Each si element is one shared string, and its position in the vector is the index that
    // string cells store. IncludeChildElements joins the text of rich-text runs inside an si, so a
    // formatted string still yields one entry.
    std::vector<QString> shared;
    QXmlStreamReader strings(QByteArray::fromStdString(workbook.at("xl/sharedStrings.xml")));
    while (!strings.atEnd())
        if (strings.readNext() == QXmlStreamReader::StartElement && strings.name() == QLatin1String("si"))
            shared.push_back(strings.readElementText(QXmlStreamReader::IncludeChildElements));

    std::map<QString, QString> texts;
    QXmlStreamReader cells(
        QByteArray::fromStdString(workbook.at("xl/worksheets/sheet" + std::to_string(sheet) + ".xml")));
    // ref and isString carry over from a c start element to the v element read after it, so each
    // value is paired with the most recent cell opened before it.
    QString ref;
    bool isString = false;
    while (!cells.atEnd()) {
        if (cells.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (cells.name() == QLatin1String("c")) {
            ref = cells.attributes().value("r").toString();
            // Only cells with t="s" hold a shared-string index; number cells and other types are
            // left out of the map, so a lookup of them finds no text.
            isString = cells.attributes().value("t") == QLatin1String("s");
        } else if (cells.name() == QLatin1String("v") && isString) {
            // The v text is a zero-based index into shared: "2" picks the third si. An index past
            // the end makes shared.at throw std::out_of_range instead of reading out of bounds.
            texts[ref] = shared.at(cells.readElementText().toULongLong());
        }
    }
    return texts;
}

} // namespace

// init gives each test a new window and a new temporary folder, so every check that the folder is
// empty or holds one file starts from nothing.
class WindowExportTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { verifyRequestedLocale(); }
    void init();
    void cleanup();
    void beforeAnyItemThereIsNothingToExport();
    void theChosenFileReceivesTheWorkbook();
    void aCancelledDialogWritesNothing();
    void anUnwritablePathSaysWhyAndLeavesTheFileIntact();
    void eachValueColumnHoldsItsOwnMethod();

private:
    void openExample();
    std::unique_ptr<AppWindow> m_window;
    std::unique_ptr<QTemporaryDir> m_folder;
    QDir m_dir;
};

void WindowExportTest::init()
{
    // A fixed 1920×1200 screen makes the window's scaled layout the same on every machine.
    m_window = std::make_unique<AppWindow>(carvalis::ScaleRatios::fromScreenSize(1920, 1200));
    m_folder = std::make_unique<QTemporaryDir>();
    m_dir = QDir(m_folder->path());
}

void WindowExportTest::cleanup()
{
    m_window.reset();
    // Runs while the folder still exists, before m_folder's destructor removes it. The exit status
    // is not checked, so a file system without attributes does not fail the test.
    QProcess::execute("chattr", {"-i", m_dir.path()});
    m_folder.reset();
}

void WindowExportTest::openExample()
{
    // Loads the bundled demo database; facteurs being non-empty shows that results were computed,
    // so an export has something to write.
    chooseFileInNextDialog(sourcePath("examples/demo-database.csv"));
    m_window->ui->pushButton->click();
    QVERIFY(!m_window->facteurs.empty());
}

void WindowExportTest::beforeAnyItemThereIsNothingToExport()
{
    BoxSeen box;
    answerNextBox(box);
    // No database has been opened, so the box is answered and its title captured. The folder must
    // stay empty, with no workbook and no partial file.
    m_window->ui->Bouton_Excel->click();
    QCOMPARE(box.title, QString("Nothing to export"));
    QVERIFY(m_dir.isEmpty());
}

void WindowExportTest::theChosenFileReceivesTheWorkbook()
{
    openExample();
    const QString path = m_dir.filePath("results.xlsx");
    chooseFileInNextDialog(path);
    m_window->ui->Bouton_Excel->click();
    const std::string bytes = readBytes(path);
    // An .xlsx workbook is a ZIP package, and a ZIP file begins with the signature "PK". The size
    // floor rules out an empty or truncated file.
    QVERIFY(bytes.size() > 1000);
    QCOMPARE(bytes.substr(0, 2), std::string("PK"));
    // Nothing but the workbook is left in the folder.
    QCOMPARE(m_dir.entryList(QDir::Files), QStringList{"results.xlsx"});
}

void WindowExportTest::aCancelledDialogWritesNothing()
{
    openExample();
    // An empty choice for the next dialog is what this test treats as a cancelled dialog.
    chooseFileInNextDialog(QString());
    m_window->ui->Bouton_Excel->click();
    QVERIFY(m_dir.isEmpty());
}

void WindowExportTest::anUnwritablePathSaysWhyAndLeavesTheFileIntact()
{
    openExample();
    const QString path = m_dir.filePath("results.xlsx");
    // Known bytes, so the final comparison shows whether the failed export touched the file.
    writeBytes(path, "an earlier workbook");
    // A file that cannot be written, even by root: immutable where the file
    // system allows it, read-only otherwise. (A folder that takes no new file
    // would not do: its writable file is then written in place.)
    const bool immutable = QProcess::execute("chattr", {"+i", path}) == 0;
    if (!immutable && geteuid() == 0)
        QSKIP("no way to make a file unwritable for root here");
    if (!immutable)
        QFile::setPermissions(path, QFile::ReadOwner);

    BoxSeen replace, failure;
    chooseFileInNextDialog(path);
    // The boxes are answered in the order they appear: first the replace confirmation with "&Yes",
    // then the failure box, whose texts are captured.
    answerNextBox(replace, "&Yes"); // the dialog asks before replacing a file
    answerNextBox(failure);
    m_window->ui->Bouton_Excel->click();
    // Write access is restored before any comparison. A failing QCOMPARE returns at once, and
    // cleanup must still be able to delete the file.
    if (immutable)
        QProcess::execute("chattr", {"-i", path});
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);

    QCOMPARE(failure.title, QString("Export failed"));
    QVERIFY2(failure.informative.contains("results.xlsx"), qPrintable(failure.informative));
    // The earlier bytes are unchanged and no other file sits beside them, so the failed write left
    // neither a partial workbook nor a leftover temporary file.
    QCOMPARE(readBytes(path), std::string("an earlier workbook"));
    QCOMPARE(m_dir.entryList(QDir::Files), QStringList{"results.xlsx"});
}

// Six different values in every row, so that two swapped columns cannot pass.
void WindowExportTest::eachValueColumnHoldsItsOwnMethod()
{
    const QString database = m_dir.filePath("four.csv");
    // Four co-products of one item; the values are chosen so that all six allocation results
    // differ within each row.
    writeBytes(database, databaseText({fixtureCoproduct("A", "Human food", "50", "20", "20", "0.5", "900"),
                                       fixtureCoproduct("B", "Pet food", "20", "30", "10", "0.6", "250"),
                                       fixtureCoproduct("C", "PAP C3", "10", "5", "25", "0.3", "40"),
                                       fixtureCoproduct("D", "Skin tannery C3", "20", "10", "15", "0.4", "100")}));
    chooseFileInNextDialog(database);
    m_window->ui->pushButton->click();
    QCOMPARE(m_window->data_individu.size(), std::size_t(4));
    const QString path = m_dir.filePath("results.xlsx");
    chooseFileInNextDialog(path);
    m_window->ui->Bouton_Excel->click();

    // Expected values come from computeAllocation on the window's own records, apart from the
    // export code.
    const carvalis::Expected<carvalis::Alloc_fact> alloc = carvalis::computeAllocation(m_window->data_individu);
    QVERIFY(alloc);
    // The array order is the column order: methods[m] is compared with column 'C' + m, from C to
    // H.
    const std::vector<double> *const methods[] = {
        &alloc->Biophys_alloc_fact,    &alloc->Mass_alloc_fact,    &alloc->Eco_alloc_fact,
        &alloc->Biophys_alloc_fact_kg, &alloc->Mass_alloc_fact_kg, &alloc->Eco_alloc_fact_kg};
    // The results table is on the workbook's second worksheet.
    const std::map<QString, QString> sheet = sheetTexts(readPackage(path), 2);
    // A missing cell yields "<no text>", which no formatted value equals, so QCOMPARE fails with a
    // readable value.
    const auto text = [&sheet](char column, std::size_t row) {
        const auto found = sheet.find(QString("%1%2").arg(column).arg(row));
        return found == sheet.end() ? QString("<no text>") : found->second;
    };
    // Data rows start at row 3: record i is on row i + 3, so the four records fill rows 3 to 6.
    for (std::size_t i = 0; i < 4; ++i) {
        std::set<QString> values;
        QCOMPARE(text('A', i + 3), carvalis::toQString(m_window->data_individu[i][carvalis::Coproduct]));
        QCOMPARE(text('B', i + 3), carvalis::toQString(m_window->data_individu[i][carvalis::Destination]));
        for (std::size_t m = 0; m < 6; ++m) {
            // The expected text goes through the same four-decimal formatting as the displayed
            // tables, so the comparison is exact text and not fuzzy.
            const QString expected = carvalis::toQString(carvalis::fourDecimals((*methods[m])[i]));
            QCOMPARE(text(char('C' + m), i + 3), expected);
            values.insert(expected);
        }
        QVERIFY2(values.size() == 6, qPrintable(QStringList(values.begin(), values.end()).join(" ")));
    }
    // Row 7, one past the last record, must hold no co-product name.
    QCOMPARE(text('A', 7), QString("<no text>"));
}

QTEST_MAIN(WindowExportTest)
#include "tst_window_export.moc"
