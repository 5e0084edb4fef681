// The exported workbook is read back from its package: the sheets' cells, the
// styles they point to, the merges, the column widths and the chart.

#include "number_format.h"
#include "test_support.h"
#include "workbook_exact_numbers.h"
#include "workbook_export.h"

#include <xlsxwriter.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>


#include <cerrno>
#include <bit>
#include <cmath>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <map>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace carvalis;

namespace {

using testsupport::Package;
using testsupport::readPackage;

// Walks every element of an XML part; `visit` sees the reader on each start tag.
template <class Visit>
void forEachElement(const std::string &xml, Visit visit)
{
    // The reader runs over the whole part, and only start tags reach `visit`. A visitor may
    // consume its element with readElementText; the loop then carries on from that element's end
    // tag, so elements nested inside a consumed one are never visited.
    QXmlStreamReader reader(QByteArray::fromStdString(xml));
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            visit(reader);
    }
    // A parse error is recorded as a test failure. The macro returns only from this helper, so the
    // caller carries on with whatever the visitor collected before the error.
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
}

// Gives one entry per matching element, in document order. An absent attribute gives an empty
// string, so the vector's length always counts the elements. The chart test relies on this when it
// passes an empty attribute name to count `ser` elements.
std::vector<QString> attributeValues(const std::string &xml, const QString &element, const QString &attribute)
{
    std::vector<QString> values;
    // Matches on the local name only, so a prefixed element such as c:ser matches "ser".
    forEachElement(xml, [&](QXmlStreamReader &reader) {
        if (reader.name() == element)
            values.push_back(reader.attributes().value(attribute).toString());
    });
    return values;
}

// IncludeChildElements joins the text of every descendant. A shared string split into runs such as
// <r><t>Pet</t></r><r><t> Food</t></r> gives "Pet Food". Reading consumes the element, so matching
// elements nested inside it are not collected separately.
std::vector<QString> elementTexts(const std::string &xml, const QString &element)
{
    std::vector<QString> texts;
    forEachElement(xml, [&](QXmlStreamReader &reader) {
        if (reader.name() == element)
            texts.push_back(reader.readElementText(QXmlStreamReader::IncludeChildElements));
    });
    return texts;
}

// Reads a number with the project's parseNumber, giving -1.0 when it yields no value, for example
// for an absent attribute. Index conversions built on it then fail loudly through at() rather than
// silently pointing at entry 0.
double number(const QString &text) { return parseNumber(text).value_or(-1.0); }

// One `c` element of a worksheet, as parseSheet fills it.
struct Cell {
    QString type; // "s" for a shared string, "inlineStr" for a text in the cell, empty for a number or a blank
    // Index into Styles::cellXfs. Stays 0, the default format, when the cell has no `s` attribute.
    int style = 0;
    // Text of the cell's `v` element, or of the `t` inside an inline string. hasValue tells a
    // styled but blank cell apart from one that holds an empty text.
    QString value;
    bool hasValue = false;
};

struct Sheet {
    // Keyed by reference such as "B2". A std::map orders "B10" before "B2", so iteration follows
    // text order, not sheet order.
    std::map<QString, Cell> cells;
    // Filled from `col` ranges, so each column a range covers has its own entry, e.g. min=2 max=4
    // yields keys 2, 3 and 4 with one shared width.
    std::map<int, double> widths; // by column number, as stored in the file
    std::vector<QString> merges;
    // Counts `row` elements only, so a row the writer leaves out entirely is not counted.
    int rows = 0;
};

// Keeps state across elements. A `c` start tag records the reference, and the next `v` or `t`
// writes into that cell. This relies on the writer putting each value inside its own cell element,
// which is where the format places it.
Sheet parseSheet(const std::string &xml)
{
    Sheet sheet;
    QString cellRef; // a value belongs to the cell read last
    forEachElement(xml, [&](QXmlStreamReader &reader) {
        const QXmlStreamAttributes a = reader.attributes();
        if (reader.name() == QLatin1String("row")) {
            ++sheet.rows;
        } else if (reader.name() == QLatin1String("col")) {
            // Both bounds are inclusive. If `min` or `max` were absent, number() would give -1 and
            // the loop would write nothing or one stray key; neither happens with the library's
            // output.
            for (int c = int(number(a.value("min").toString())); c <= int(number(a.value("max").toString())); ++c)
                sheet.widths[c] = number(a.value("width").toString());
        } else if (reader.name() == QLatin1String("mergeCell")) {
            sheet.merges.push_back(a.value("ref").toString());
        } else if (reader.name() == QLatin1String("c")) {
            cellRef = a.value("r").toString();
            // operator[] creates the entry, so a cell that only carries a style is still counted
            // in cells.size(). Several size checks below depend on this.
            Cell &cell = sheet.cells[cellRef];
            cell.type = a.value("t").toString();
            // When `s` is absent, the cell uses format 0, the workbook's default.
            cell.style = a.hasAttribute("s") ? int(number(a.value("s").toString())) : 0;
        } else if (reader.name() == QLatin1String("v") || reader.name() == QLatin1String("t")) {
            Cell &cell = sheet.cells[cellRef];
            // `t` is matched as well as `v`, so an inline string's text lands in the same field
            // that a shared-string index or a number would.
            cell.value = reader.readElementText();
            cell.hasValue = true;
        }
    });
    return sheet;
}

// A font is reduced to its size plus a flattened record of every other child element. Two fonts
// then compare equal only when all their other properties match, which is how cellLooks checks
// that nothing but the size changed.
struct Font {
    QString size;
    // A property without attributes, such as a bold `b`, is kept as a key with an empty text. Its
    // presence alone makes the maps differ.
    std::map<QString, QString> others; // every other property, by element name
};

struct Border {
    // A side appears only when the border element has that child. A side element without a `style`
    // attribute gives an empty pair, as for the no-border entry.
    std::map<QString, std::pair<QString, QString>> sides; // side -> (style, colour)
};

struct Xf {
    // Read from the `fontId`, `borderId` and `numFmtId` attributes of a cellXfs `xf`. An absent
    // attribute becomes -1 through number().
    int fontId = 0, borderId = 0, numFmtId = 0;
};

struct Styles {
    std::vector<Font> fonts;
    std::vector<Border> borders;
    std::vector<Xf> cellXfs;
};

// The same element names mean different things in different sections: `xf` occurs under both
// cellStyleXfs and cellXfs, and `color` under fonts and borders. The parser therefore remembers
// the last section start tag it saw, and reads each element in the light of that section.
Styles parseStyles(const std::string &xml)
{
    Styles styles;
    // Every top-level child of styleSheet is listed, so reaching any of them ends the previous
    // section. Without that, the `xf` elements of cellStyleXfs would be taken for cell formats.
    const QStringList sections = {"numFmts", "fonts", "fills", "borders", "cellStyleXfs", "cellXfs",
                                  "cellStyles", "dxfs", "tableStyles", "colors", "extLst"};
    QString section, side;
    forEachElement(xml, [&](QXmlStreamReader &reader) {
        const QString name = reader.name().toString();
        const QXmlStreamAttributes a = reader.attributes();
        if (sections.contains(name))
            section = name;
        else if (section == "fonts" && name == "font")
            styles.fonts.emplace_back();
        else if (section == "fonts" && name == "sz")
            styles.fonts.back().size = a.value("val").toString();
        else if (section == "fonts") {
            // Flattens attributes as "name=value " in document order. For example, a colour child
            // with rgb="FF000000" becomes "rgb=FF000000 ".
            QString attributes;
            for (const QXmlStreamAttribute &attribute : a)
                attributes += attribute.name() + "=" + attribute.value() + " ";
            // fonts.back() assumes the `font` start tag came before its children, which XML
            // nesting guarantees inside the fonts section.
            styles.fonts.back().others[name] = attributes;
        } else if (section == "borders" && name == "border")
            styles.borders.emplace_back();
        else if (section == "borders" && (name == "left" || name == "right" || name == "top" || name == "bottom")) {
            // Remembered so that the `color` child that follows can be attached to this side. It
            // is not reset, so only colours after the first side element are ever taken.
            side = name;
            // A side element without `style` still creates the entry, with an empty style. That is
            // how a border with empty sides is recognised.
            styles.borders.back().sides[side].first = a.value("style").toString();
        } else if (section == "borders" && name == "color" && !side.isEmpty())
            styles.borders.back().sides[side].second = a.value("rgb").toString();
        else if (section == "cellXfs" && name == "xf")
            styles.cellXfs.push_back({int(number(a.value("fontId").toString())),
                                      int(number(a.value("borderId").toString())),
                                      int(number(a.value("numFmtId").toString()))});
    });
    return styles;
}

// Bundles a package with its parsed shared strings, the first three sheets and the styles, so
// tests can ask for a cell's text or look by sheet index and reference.
struct Workbook {
    Package parts;
    std::vector<QString> sharedStrings;
    std::vector<Sheet> sheets;
    Styles styles;

    // Returns a shared empty Cell when the reference is absent: hasValue is false, the type is
    // empty and the style is 0. The static object keeps the returned reference valid for any
    // caller.
    const Cell &cell(int sheet, const char *ref) const
    {
        static const Cell none;
        const auto found = sheets[sheet].cells.find(QLatin1String(ref));
        return found == sheets[sheet].cells.end() ? none : found->second;
    }
    // Resolves only shared-string cells. Any other cell gives a marker text, so a QCOMPARE shows a
    // readable mismatch instead of throwing. An index outside the shared strings makes at() throw.
    QString text(int sheet, const char *ref) const
    {
        const Cell &c = cell(sheet, ref);
        if (c.type != "s")
            return QStringLiteral("<not a text cell>");
        return sharedStrings.at(std::size_t(number(c.value)));
    }
    // How a cell looks: its number format, font and borders, whatever the style's number.
    QString look(const Cell &c) const
    {
        // Every at() throws if an index points outside its table, so a cell whose style points
        // nowhere stops the test instead of comparing garbage.
        const Xf &xf = styles.cellXfs.at(std::size_t(c.style));
        const Font &font = styles.fonts.at(std::size_t(xf.fontId));
        // Gives a text such as "0 14 b: left:thin/FF000000 …". Both maps iterate in sorted order,
        // so two workbooks that number their formats differently still give equal texts for equal
        // looks.
        QString text = QString::number(xf.numFmtId) + " " + font.size;
        for (const auto &[name, attributes] : font.others)
            text += " " + name + ":" + attributes;
        for (const auto &[side, line] : styles.borders.at(std::size_t(xf.borderId)).sides)
            text += " " + side + ":" + line.first + "/" + line.second;
        return text;
    }
    // What a reader shows in a cell, its text wherever it is stored.
    QString shown(const Cell &c) const
    {
        // A shared-string cell and an inline-string cell that hold the same text both give "text "
        // followed by it. This is what lets rowByRowHoldsTheSameCells compare the two storage
        // forms.
        if (c.type == "s")
            return "text " + sharedStrings.at(std::size_t(number(c.value)));
        // A number cell has an empty type, so it gives a space and then its value, e.g. " 0.5".
        return (c.type == "inlineStr" ? QStringLiteral("text") : c.type) + " " + c.value;
    }
};

Workbook readWorkbook(const QString &path)
{
    Workbook workbook;
    // readPackage comes from test_support and is used only through its map-like lookups here.
    workbook.parts = readPackage(path);
    workbook.sharedStrings = elementTexts(workbook.parts["xl/sharedStrings.xml"], "si");
    // Always reads exactly three worksheet parts by their fixed names, since the item export
    // writes three sheets. Tests of other workbooks parse their sheets directly instead.
    for (int i = 1; i <= 3; ++i) {
        const std::string &xml = workbook.parts["xl/worksheets/sheet" + std::to_string(i) + ".xml"];
        workbook.sheets.push_back(parseSheet(xml));
    }
    workbook.styles = parseStyles(workbook.parts["xl/styles.xml"]);
    return workbook;
}

// The chart's cached values of each series, by the range its values come from.
std::map<QString, std::vector<QString>> chartCache(const std::string &xml)
{
    std::map<QString, std::vector<QString>> cache;
    QString range;
    bool inValues = false;
    forEachElement(xml, [&](QXmlStreamReader &reader) {
        if (reader.name() == QLatin1String("val"))
            inValues = true;
        else if (reader.name() == QLatin1String("cat") || reader.name() == QLatin1String("tx"))
            inValues = false;
        else if (inValues && reader.name() == QLatin1String("f"))
            range = reader.readElementText();
        else if (inValues && reader.name() == QLatin1String("pt")) {
            // Points are placed by their `idx` attribute, not by their order. For idx="2" on an
            // empty series, the vector grows to three entries and the first two stay empty until
            // their points appear.
            const auto point = std::size_t(number(reader.attributes().value("idx").toString()));
            std::vector<QString> &values = cache[range];
            values.resize(std::max(values.size(), point + 1));
            // Moves from `pt` to its `v` child, whose text is the cached value.
            reader.readNextStartElement();
            values[point] = reader.readElementText();
        }
    });
    return cache;
}

// Same bits: 0.0 and -0.0 differ, as do neighbouring doubles.
bool sameDouble(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// The file stores a column's width in characters plus 5 pixels of padding
// (5/7 of a character of the default font), truncated to 1/256.
double storedWidth(int characters) { return characters + 182.0 / 256.0; }

// Co-product i goes to kDestinations[i % 3], so with three co-products each destination appears
// once, in this order.
const std::array<const char *, 3> kDestinations = {"Human food", "Pet food", "Skin tannery C3"};
// Always the first co-product, so it sets the width of the co-product columns. Widths are counted
// in code points, giving 14 rather than 16.
const char *const kLongestCoproduct = "Gîte à la noix"; // 14 code points, 16 bytes

// The three inputs writeWorkbook takes for one item: the records, their per-co-product shares, and
// the sums per destination.
struct Item {
    std::vector<CoproductRecord> records;
    std::vector<FacteursRow> facteurs;
    // Value-initialised to zeros. Indexed [row][method]: a row is one destination, shown on the
    // sheet in row + 2, and a method is column B, C or D.
    AllocFactTri sums{};
};

Item makeItem(int coproducts, const std::string &breed = "Charolaise")
{
    Item item;
    for (int i = 0; i < coproducts; ++i) {
        // Later co-products are named "Coproduct 2", "Coproduct 3" and so on, counting from 2.
        const std::string name = i == 0 ? kLongestCoproduct : "Coproduct " + std::to_string(i + 1);
        const std::string destination = kDestinations[std::size_t(i) % kDestinations.size()];
        CoproductRecord record;
        record[Species] = "Bovine";
        record[Breed] = breed;
        record[Category] = "Vache";
        record[RearingMethod] = "Plein air";
        record[Coproduct] = name;
        record[Destination] = destination;
        record[TissueGroup] = "Muscles";
        // Each numeric field f holds "f.5", e.g. field 7 holds "7.5", so a field's text shows
        // which index it came from.
        for (int f = BW; f < kFieldCount; ++f)
            record[f] = std::to_string(f) + ".5";
        item.records.push_back(record);
        // The six shares are fixed texts with four decimals, including "-0.0000", so the tests can
        // check they are written as texts and not as numbers.
        item.facteurs.push_back({name, destination, "0.3333", "0.1000", "0.2000", "1.5000", "0.0000", "-0.0000"});
    }
    // Destination 0, method 0 gets 0.1 + 0.2, which as a double is 0.30000000000000004 and not
    // 0.3. On the sheet it is cell B2.
    item.sums[0] = {0.1 + 0.2, 0.5, 0.25};
    // Destination 5 lands in sheet row 7. Its method 1 value of 0.5 is cell C7, and its method 2
    // value of 0.75 is cell D7.
    item.sums[5] = {0.6999, 0.5, 0.75};
    return item;
}

QString exportItem(const QTemporaryDir &dir, const Item &item, const QString &name = "export.xlsx")
{
    const QString path = dir.filePath(name);
    // problemOf comes from test_support and gives the Problem when the outcome failed.
    const std::optional<Problem> problem =
        testsupport::problemOf(writeWorkbook(path, item.records, item.facteurs, item.sums));
    if (problem)
        qWarning("%s", problem->message.c_str());
    // An empty path on failure makes the next readWorkbook fail, while the warning above shows the
    // reason.
    return problem ? QString() : path;
}

// Writes the library's check workbook with its numbers stored as texts, as a
// library that changed how it writes them might: the rewriting would not find them.
Outcome numbersStoredAsTexts(const std::string &file, const std::string &scratchFolder)
{
    // Zero-initialised, so every option other than the scratch folder keeps the library's default.
    lxw_workbook_options options{};
    // The library's options struct holds a non-const char pointer. The string stays alive until
    // workbook_close returns, which is as long as the library uses it.
    options.tmpdir = const_cast<char *>(scratchFolder.c_str());
    lxw_workbook *workbook = workbook_new_opt(file.c_str(), &options);
    if (!workbook)
        return Problem{"no check workbook"};
    // The check workbook has the same three sheets as the export, so the check looks in the same
    // place as it does for a real one.
    workbook_add_worksheet(workbook, "records");
    workbook_add_worksheet(workbook, "coproducts");
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, kDestinationSheet);
    // The library counts rows and columns from 0, so row 1 and columns 1 to 3 are B2:D2. Writing
    // them as strings is what makes the check report cell B2.
    for (lxw_col_t col = 1; col <= 3; ++col)
        worksheet_write_string(sheet, 1, col, "0.3", nullptr);
    // workbook_close is what writes the file. Its error code decides the outcome, and the workbook
    // is freed either way.
    return workbook_close(workbook) == LXW_NO_ERROR ? Outcome() : Outcome(Problem{"no check workbook"});
}

// The same four shares for every key, as an item of four co-products is calculated.
Alloc_fact fourShares()
{
    Alloc_fact alloc;
    for (std::vector<double> *list : {&alloc.Biophys_alloc_fact, &alloc.Mass_alloc_fact, &alloc.Eco_alloc_fact,
                                      &alloc.Biophys_alloc_fact_kg, &alloc.Mass_alloc_fact_kg,
                                      &alloc.Eco_alloc_fact_kg})
        *list = {0.1 + 0.2, 0.25, -0.0, 1.0 / 3.0};
    return alloc;
}

// A stored text as a spreadsheet shows it: each escape form _xHHHH_ read as its character.
QString readAsASpreadsheetDoes(const QString &stored)
{
    // Exactly four hexadecimal digits between "_x" and "_". Anything else, such as "_x41_", is
    // kept as written.
    static const QRegularExpression form(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString shown;
    int at = 0;
    for (auto match = form.globalMatch(stored); match.hasNext();) {
        const QRegularExpressionMatch m = match.next();
        // Copies the text before the match, then the character the hexadecimal code gives, e.g.
        // "_x0009_" becomes a tab.
        shown += stored.mid(at, m.capturedStart() - at) + QChar(m.captured(1).toUShort(nullptr, 16));
        at = m.capturedEnd();
    }
    // Appends whatever follows the last match, or the whole text when nothing matched.
    return shown + stored.mid(at);
}

// What an XML reader, then a spreadsheet, makes of a text in the form that
// workbookText gives it. The library escapes control characters of its own
// accord as well, which would hide a CR left raw here: the form is read alone.
QString readBackFromItsStoredForm(const std::string &text)
{
    // Wrapped in an element so the XML reader does what it does to a cell: it resolves entities
    // and turns CR and CR LF into LF.
    QXmlStreamReader reader(QByteArray::fromStdString("<t>" + workbookText(text) + "</t>"));
    // Moves onto the `t` element, so readElementText reads its content.
    reader.readNextStartElement();
    return readAsASpreadsheetDoes(reader.readElementText());
}

// How each sheet of a package prints, in order, as its part and the workbook's
// print titles say: its orientation, then the columns and the rows repeated on
// every page, e.g. "landscape $A:$A $1:$2", followed by what it lacks of the
// rest ("not fitted" to the page's width, "not A4", "unnumbered" pages).
QStringList printLayouts(const Package &parts)
{
    // The first pass reads the print titles, which live in the workbook part rather than in the
    // sheets.
    std::map<int, QString> titles; // by sheet, from 0
    forEachElement(parts.at("xl/workbook.xml"), [&](QXmlStreamReader &reader) {
        // Only definedName elements named _xlnm.Print_Titles are used; the lambda returns early
        // for every other element.
        if (reader.name() != QLatin1String("definedName") ||
            reader.attributes().value("name") != QLatin1String("_xlnm.Print_Titles"))
            return;
        // localSheetId counts sheets from 0, matching the loop over sheet parts below.
        const int sheet = int(number(reader.attributes().value("localSheetId").toString()));
        QStringList ranges;
        for (const QString &range : reader.readElementText().split(','))
            ranges << range.section('!', -1);
        titles[sheet] = ranges.join(' ');
    });
    QStringList layouts;
    // Stops at the first missing part, so sheets are expected to be numbered from 1 without gaps.
    for (int sheet = 0;; ++sheet) {
        const auto part = parts.find("xl/worksheets/sheet" + std::to_string(sheet + 1) + ".xml");
        if (part == parts.end())
            return layouts;
        // A sheet counts as not fitted and unnumbered unless its elements say otherwise.
        bool fitted = false, numbered = false;
        QString orientation, paper;
        forEachElement(part->second, [&](QXmlStreamReader &reader) {
            const QXmlStreamAttributes a = reader.attributes();
            if (reader.name() == QLatin1String("pageSetUpPr")) {
                // pageSetUpPr comes before pageSetup in a worksheet, so its fitToPage flag is
                // already known when the fit is checked.
                fitted = a.value("fitToPage") == QLatin1String("1");
            } else if (reader.name() == QLatin1String("pageSetup")) {
                // One page wide (the default width) and as many pages long as it takes.
                fitted = fitted && a.value("fitToHeight") == QLatin1String("0") &&
                         (!a.hasAttribute("fitToWidth") || a.value("fitToWidth") == QLatin1String("1"));
                orientation = a.value("orientation").toString();
                paper = a.value("paperSize").toString();
            } else if (reader.name() == QLatin1String("oddFooter")) {
                // "&P" is the header and footer code for the page number, so any footer carrying
                // it counts as numbered.
                numbered = reader.readElementText().contains("&P");
            }
        });
        // A sheet without print titles gets an empty entry from operator[], so the layout is just
        // the orientation followed by a space.
        QString layout = orientation + " " + titles[sheet];
        if (!fitted)
            layout += " not fitted";
        // Only paperSize "9" counts as A4 here. An absent attribute counts as not A4.
        if (paper != "9")
            layout += " not A4";
        if (!numbered)
            layout += " unnumbered";
        layouts << layout;
    }
}

// The three looks cellLooks expects: a bordered header with a larger font, a bordered data cell,
// and a cell with only the header's font.
enum class Look { Header, Data, HeaderFontOnly };

} // namespace

// Registers Look with Qt's meta-type system, which QTest::addColumn<Look> needs.
Q_DECLARE_METATYPE(Look)

class TestWorkbookExport : public QObject {
    Q_OBJECT

private slots:
    void sheetsInOrderWithTheFirstActive();
    void recordsSheetHoldsLabelsAndTextCells();
    void coproductSheetHoldsTextsAndMerges();
    void destinationSheetHoldsNumberCells();
    void destinationSumsKeepAllDigits_data();
    void destinationSumsKeepAllDigits();
    void everySumMustBeFound_data();
    void everySumMustBeFound();
    void columnWidths_data();
    void columnWidths();
    void cellLooks_data();
    void cellLooks();
    void chartOnDestinationSheet();
    void everyCoproductIsWritten();
    void rowByRowHoldsTheSameCells();
    void aTextReadsBackAsItIsStored_data();
    void aTextReadsBackAsItIsStored();
    void failuresLeaveNoFile_data();
    void failuresLeaveNoFile();
    void replacesAnExistingFile();
    void newFileHasTheUsualPermissions();
    void sameBytesUnderAFrenchLocale();
    void scratchFilesGoBesideTheTarget_data();
    void scratchFilesGoBesideTheTarget();
    void aLibraryThatFailsItsCheckExportsNothing();
    void everySheetPrintsWhole_data();
    void everySheetPrintsWhole();
    void longHeadersWrap();
};

void TestWorkbookExport::sheetsInOrderWithTheFirstActive()
{
    // QTemporaryDir removes its folder and the export when it goes out of scope.
    QTemporaryDir dir;
    const Workbook workbook = readWorkbook(exportItem(dir, makeItem(3)));
    const std::string &xml = workbook.parts.at("xl/workbook.xml");
    // The sheets are named and ordered in the workbook part as the export writes them.
    QCOMPARE(attributeValues(xml, "sheet", "name"),
             (std::vector<QString>{"Données d'entrée", "AF by coproduct", "AF by destination"}));
    // One workbookView element without activeTab, which the format reads as the first sheet.
    // attributeValues gives an empty string for the absent attribute.
    QCOMPARE(attributeValues(xml, "workbookView", "activeTab"), std::vector<QString>{QString()});
    // The first sheet is selected as well, so opening the workbook shows and selects the same tab.
    QCOMPARE(attributeValues(workbook.parts.at("xl/worksheets/sheet1.xml"), "sheetView", "tabSelected"),
             std::vector<QString>{"1"});
    // Exactly three sheets are written.
    QCOMPARE(workbook.parts.count("xl/worksheets/sheet4.xml"), std::size_t(0));
}

void TestWorkbookExport::recordsSheetHoldsLabelsAndTextCells()
{
    QTemporaryDir dir;
    const Item item = makeItem(3);
    const Workbook workbook = readWorkbook(exportItem(dir, item));
    // One label per column from A to Z, in the order of the record fields.
    const std::vector<QString> labels = {
        "Espèce", "Race", "Catégorie", "Mode d'élevage", "Co-produits", "Destination", "Group of tissues",
        "Pourcentage du poids total", "Eau (%)", "Matière sèche  (%)", "Lipides  (%)", "Protéines (%)",
        "Gomperts coefficient", "EBW0", "EBWm", "EBWsl", "FAT0", "FATm", "FATmax", "Rwp", "Z1prot", "Z2lip",
        "Act_Coeff", "Paramètre énergétique", "Valeur économique", "Rendement Carcasse"};
    const std::string columns = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // Twenty-six labels fit into single letters, so substr(c, 1) gives each column's letter.
    for (std::size_t c = 0; c < labels.size(); ++c) {
        QCOMPARE(workbook.text(0, (columns.substr(c, 1) + "1").c_str()), labels[c]);
        // Record r lands in sheet row r + 2, below the labels, and field c in column c.
        for (int r = 0; r < 3; ++r) {
            const std::string ref = columns.substr(c, 1) + std::to_string(r + 2);
            QCOMPARE(workbook.text(0, ref.c_str()), QString::fromStdString(item.records[r][c]));
        }
    }
    // A field that reads as a number stays the text of the record.
    QCOMPARE(workbook.cell(0, "H2").type, QStringLiteral("s"));
    QCOMPARE(workbook.text(0, "H2"), QStringLiteral("7.5"));
    // AA1 to AC1 are styled cells without values, as cellLooks checks for AC1.
    for (const char *empty : {"AA1", "AB1", "AC1"})
        QVERIFY(!workbook.cell(0, empty).hasValue);
    // Row 1 has 26 labels plus AA1 to AC1, 29 cells in all, and each of the three records adds 26
    // cells: 29 + 78 = 107.
    QCOMPARE(workbook.sheets[0].cells.size(), std::size_t(29 + 26 * 3));
}

void TestWorkbookExport::coproductSheetHoldsTextsAndMerges()
{
    QTemporaryDir dir;
    const Workbook workbook = readWorkbook(exportItem(dir, makeItem(3)));
    // Two group captions in row 1, each merged over three columns.
    QCOMPARE(workbook.text(1, "C1"), QStringLiteral("Total impact weighting (per coproduct)"));
    QCOMPARE(workbook.text(1, "F1"), QStringLiteral("Allocation Factors (per kg of coproduct)"));
    QCOMPARE(workbook.sheets[1].merges, (std::vector<QString>{"C1:E1", "F1:H1"}));
    // Row 2 holds one header per column, the allocation names repeated for each group.
    const std::array<const char *, 8> row2 = {"A2", "B2", "C2", "D2", "E2", "F2", "G2", "H2"};
    const std::vector<QString> headers = {"Co-product", "Destination", "Biophysical allocation", "Mass allocation",
                                          "Economic allocation", "Biophysical allocation", "Mass allocation",
                                          "Economic allocation"};
    for (std::size_t c = 0; c < row2.size(); ++c)
        QCOMPARE(workbook.text(1, row2[c]), headers[c]);
    // A1 is styled as a header (see cellLooks) but holds no text.
    QVERIFY(!workbook.cell(1, "A1").hasValue);
    QCOMPARE(workbook.text(1, "A3"), QString::fromUtf8(kLongestCoproduct));
    // The second co-product's destination, kDestinations[1].
    QCOMPARE(workbook.text(1, "B4"), QStringLiteral("Pet food"));
    // The shares stay their four-decimal texts.
    QCOMPARE(workbook.text(1, "C3"), QStringLiteral("0.3333"));
    QCOMPARE(workbook.text(1, "H5"), QStringLiteral("-0.0000"));
    // Two header rows of eight cells each, including the unmerged blanks, plus eight cells per
    // co-product: 16 + 24 = 40.
    QCOMPARE(workbook.sheets[1].cells.size(), std::size_t(16 + 8 * 3));
}

void TestWorkbookExport::destinationSheetHoldsNumberCells()
{
    QTemporaryDir dir;
    const Workbook workbook = readWorkbook(exportItem(dir, makeItem(3)));
    const std::vector<QString> headers = {"Destination", "Biophysical allocation", "Mass allocation",
                                          "Economic allocation"};
    const std::array<const char *, 4> row1 = {"A1", "B1", "C1", "D1"};
    for (std::size_t c = 0; c < row1.size(); ++c)
        QCOMPARE(workbook.text(2, row1[c]), headers[c]);
    // Eight fixed destination labels in A2:A9, in the order of the rows of sums.
    const std::vector<QString> labels = {"Pet Food", "PAP C3", "Gelatin C3", "C1-C2 for disposal",
                                         "Skin tannery C3", "Human food", "Fat and greaves C3", "Spreading/Compost"};
    for (int r = 0; r < 8; ++r)
        QCOMPARE(workbook.text(2, ("A" + std::to_string(r + 2)).c_str()), labels[std::size_t(r)]);
    // No `t` attribute and a value make a number cell.
    for (const char *ref : {"C2", "D7", "B3", "D9"})
        QVERIFY2(workbook.cell(2, ref).type.isEmpty() && workbook.cell(2, ref).hasValue, ref);
    QCOMPARE(workbook.cell(2, "C2").value, QStringLiteral("0.5"));
    QCOMPARE(workbook.cell(2, "D7").value, QStringLiteral("0.75"));
    // A destination without co-products.
    QCOMPARE(workbook.cell(2, "B3").value, QStringLiteral("0.0"));
    QCOMPARE(workbook.cell(2, "D9").value, QStringLiteral("0.0"));
    // A header row and eight rows of four cells each: 4 + 32 = 36.
    QCOMPARE(workbook.sheets[2].cells.size(), std::size_t(36));
}

void TestWorkbookExport::destinationSumsKeepAllDigits_data()
{
    // Destination row of the sums: 0 to 7, shown on the sheet in row + 2.
    QTest::addColumn<int>("row"); // of alloc_fact_tri
    // Allocation method: 0 to 2, shown in column B, C or D.
    QTest::addColumn<int>("method");
    QTest::addColumn<double>("sum");
    QTest::addColumn<QString>("text"); // as the cell and the chart must hold it

    // Printed with 16 significant digits, each of these reads back as another double.
    QTest::newRow("shares shown as 0.1000 and 0.2000") << 0 << 0 << 0.1 + 0.2 << "0.30000000000000004";
    // Sheet cell C5.
    QTest::newRow("0.1 + 0.7") << 3 << 1 << 0.1 + 0.7 << "0.7999999999999999";
    // Sheet cell D9, a value far below the printing precision of the others.
    QTest::newRow("tiny sum") << 7 << 2 << 1e-20 << "1e-20";
    // Sheet cell B3: a plain zero.
    QTest::newRow("no co-products") << 1 << 0 << 0.0 << "0.0";
    // Sheet cell D4: the minus sign must survive, which sameDouble checks.
    QTest::newRow("negative zero") << 2 << 2 << -0.0 << "-0.0";
}

void TestWorkbookExport::destinationSumsKeepAllDigits()
{
    QFETCH(int, row);
    QFETCH(int, method);
    QFETCH(double, sum);
    QFETCH(QString, text);
    Item item = makeItem(3);
    // Replaces one sum while the others keep makeItem's values, so every row of the check below
    // still has known values.
    item.sums[std::size_t(row)][std::size_t(method)] = sum;
    QTemporaryDir dir;
    const Workbook workbook = readWorkbook(exportItem(dir, item));
    const std::string columns = "BCD";
    // For row 3 and method 1 the reference is "C5".
    const std::string ref = columns.substr(std::size_t(method), 1) + std::to_string(row + 2);
    QCOMPARE(workbook.cell(2, ref.c_str()).value, text);

    // Every cell and its copy in the chart reads back as the very sum.
    const std::map<QString, std::vector<QString>> cache = chartCache(workbook.parts.at("xl/charts/chart1.xml"));
    // One series per destination row, keyed by its range of values.
    QCOMPARE(cache.size(), std::size_t(8));
    for (std::size_t r = 0; r < item.sums.size(); ++r) {
        const std::string line = std::to_string(r + 2);
        // at() throws if a row's series is keyed under any other text, which also checks the
        // quoted sheet name and absolute references.
        const std::vector<QString> &cached =
            cache.at(QString::fromStdString("'AF by destination'!$B$" + line + ":$D$" + line));
        QCOMPARE(cached.size(), std::size_t(3));
        for (std::size_t m = 0; m < 3; ++m) {
            const std::string name = columns.substr(m, 1) + line;
            const Cell &cell = workbook.cell(2, name.c_str());
            QVERIFY2(cell.type.isEmpty() && cell.hasValue, name.c_str());
            // The stored text must read back as the exact double. A value printed with too few
            // digits would read back as its neighbour, and -0.0 as 0.0.
            QVERIFY2(sameDouble(number(cell.value), item.sums[r][m]),
                     qPrintable(QString::fromStdString(name) + " holds " + cell.value));
            // The chart caches the cell's text unchanged, so the chart shows the same digits as
            // the sheet.
            QCOMPARE(cached[m], cell.value);
        }
    }
}

void TestWorkbookExport::everySumMustBeFound_data()
{
    QTest::addColumn<QString>("part");        // "sheet" or "chart"
    // A regular expression over the part's text. replacement may use \1 for its captured group.
    QTest::addColumn<QString>("pattern");     // what is changed in the written part
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("message");     // empty when the sums can be written

    const QString sheet = "sheet \"AF by destination\", cell ";
    // The lazy .*? stops at the first </c>, so the C4 cell element and only that one is removed.
    QTest::newRow("cell missing") << "sheet" << R"(<c r="C4"[^>]*>.*?</c>)" << "" << sheet + "C4: the number is missing";
    QTest::newRow("only a cell further down the column")
        << "sheet" << R"(<c r="B2")" << R"(<c r="B20")" << sheet + "B2: the number is missing";
    QTest::newRow("text cell") << "sheet" << R"(<c r="B2"([^>]*)>)" << R"(<c r="B2"\1 t="s">)"
                               << sheet + "B2: the number is missing";
    QTest::newRow("blank cell") << "sheet" << R"(<c r="D9"([^>]*)>.*?</c>)" << R"(<c r="D9"\1/>)"
                                << sheet + "D9: the number is missing";
    QTest::newRow("chart series missing")
        << "chart" << R"(\$B\$5:\$D\$5)" << "$B$5:$C$5" << "the chart's values of row 5 are missing";
    QTest::newRow("cached point missing")
        << "chart" << R"((\$D\$3</c:f><c:numCache>.*?)<c:pt idx="1">.*?</c:pt>)" << R"(\1)"
        << "the chart's cached value of cell C3 is missing";
    QTest::newRow("chart without a cache")
        << "chart" << R"(<c:numCache>.*?</c:numCache>)" << "" << QString();
}

// The parts as the library writes them, changed where a fault is wanted.
void TestWorkbookExport::everySumMustBeFound()
{
    QFETCH(QString, part);
    QFETCH(QString, pattern);
    QFETCH(QString, replacement);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const Item item = makeItem(3);
    Package parts = readPackage(exportItem(dir, item));
    // Only the chosen part is changed; the other is left as the library wrote it.
    std::string &changed = parts[part == "sheet" ? "xl/worksheets/sheet3.xml" : "xl/charts/chart1.xml"];
    QString xml = QString::fromStdString(changed);
    const QRegularExpression expression(pattern);
    // Checked first, so a pattern that no longer matches the library's output cannot let a case
    // pass without changing anything.
    QVERIFY2(expression.match(xml).hasMatch(), qPrintable(pattern));
    changed = xml.replace(expression, replacement).toStdString();
    // restoreExactSums writes into these two texts, as the check of B2 after the call shows.
    std::string &sheetXml = parts["xl/worksheets/sheet3.xml"];
    std::string &chartXml = parts["xl/charts/chart1.xml"];

    const Outcome restored = restoreExactSums(sheetXml, chartXml, item.sums);

    // An Outcome converts to true on success; an empty text then stands for no message.
    QCOMPARE(QString::fromStdString(restored ? "" : restored.problem().message), message);
    if (message.isEmpty()) {
        // B2 is destination row 0 and method 0, so it must hold the full digits of 0.1 + 0.2.
        QCOMPARE(parseSheet(sheetXml).cells.at("B2").value, QStringLiteral("0.30000000000000004"));
        // A chart without caches must not get one from the rewriting.
        QVERIFY(chartCache(chartXml).empty());
    }
}

void TestWorkbookExport::columnWidths_data()
{
    QTest::addColumn<QString>("breed");
    QTest::addColumn<int>("sheet");
    // Column number as stored in the file, counting from 1.
    QTest::addColumn<int>("column");
    // In characters, before the padding that storedWidth adds.
    QTest::addColumn<int>("width");

    // "Pie" and the header are short, so the column is widened to its minimum of 6.
    QTest::newRow("short breed widened to 6") << "Pie" << 0 << 2 << 6;
    QTest::newRow("breed in code points") << "Montbéliarde" << 0 << 2 << 12;
    // 255 accented letters take 510 bytes but 255 code points, so the count is in code points.
    QTest::newRow("breed of 255 code points") << QString(255, QChar(0xE9)) << 0 << 2 << 255;
    QTest::newRow("breed of 256 code points, clamped") << QString(256, 'B') << 0 << 2 << 255;
    QTest::newRow("breed of 10,000 code points, clamped") << QString(10'000, 'B') << 0 << 2 << 255;
    // Column 5 holds the co-product names; kLongestCoproduct gives 14.
    QTest::newRow("records co-product in code points") << "Pie" << 0 << 5 << 14;
    QTest::newRow("records destination") << "Pie" << 0 << 6 << 15;
    QTest::newRow("records species") << "Pie" << 0 << 1 << 10;
    QTest::newRow("records dry matter") << "Pie" << 0 << 10 << 21;
    QTest::newRow("records energy parameter") << "Pie" << 0 << 24 << 27;
    QTest::newRow("records carcass yield") << "Pie" << 0 << 26 << 24;
    QTest::newRow("coproduct name in code points") << "Pie" << 1 << 1 << 14;
    QTest::newRow("coproduct destination") << "Pie" << 1 << 2 << 15;
    QTest::newRow("coproduct biophysical share") << "Pie" << 1 << 3 << 24;
    QTest::newRow("coproduct economic factor") << "Pie" << 1 << 8 << 23;
    QTest::newRow("destination labels") << "Pie" << 2 << 1 << 18;
    QTest::newRow("destination mass sum") << "Pie" << 2 << 3 << 18;
    QTest::newRow("destination economic sum") << "Pie" << 2 << 4 << 23;
}

void TestWorkbookExport::columnWidths()
{
    QFETCH(QString, breed);
    QFETCH(int, sheet);
    QFETCH(int, column);
    QFETCH(int, width);
    QTemporaryDir dir;
    const Workbook workbook = readWorkbook(exportItem(dir, makeItem(3, breed.toStdString())));
    const std::map<int, double> &widths = workbook.sheets[std::size_t(sheet)].widths;
    // One width per column: 26 on the records sheet, 8 on the co-product sheet, 4 on the
    // destination sheet.
    QCOMPARE(widths.size(), std::size_t(sheet == 0 ? 26 : sheet == 1 ? 8 : 4));
    // Exact comparison: for a width of 6 the file must hold 6.7109375.
    QCOMPARE(widths.at(column), storedWidth(width));
}

void TestWorkbookExport::cellLooks_data()
{
    QTest::addColumn<int>("sheet");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<Look>("look");

    QTest::newRow("records label") << 0 << "A1" << Look::Header;
    QTest::newRow("records last label") << 0 << "Z1" << Look::Header;
    // AC1 lies past the last label; cellLooks_data expects the header's font there without its
    // borders.
    QTest::newRow("records font past the labels") << 0 << "AC1" << Look::HeaderFontOnly;
    QTest::newRow("records field") << 0 << "H3" << Look::Data;
    QTest::newRow("coproduct empty header") << 1 << "A1" << Look::Header;
    // E1 lies inside the merge C1:E1 and must carry the header's look, so the merged block is
    // bordered as a whole.
    QTest::newRow("coproduct merged part") << 1 << "E1" << Look::Header;
    QTest::newRow("coproduct second header row") << 1 << "H2" << Look::Header;
    QTest::newRow("coproduct share") << 1 << "C3" << Look::Data;
    QTest::newRow("destination header") << 2 << "D1" << Look::Header;
    QTest::newRow("destination label") << 2 << "A9" << Look::Data;
    QTest::newRow("destination sum") << 2 << "B2" << Look::Data;
}

void TestWorkbookExport::cellLooks()
{
    QFETCH(int, sheet);
    QFETCH(QString, cell);
    QFETCH(Look, look);
    QTemporaryDir dir;
    const Workbook workbook = readWorkbook(exportItem(dir, makeItem(3)));
    const Styles &styles = workbook.styles;
    // toLatin1 is enough for references, which are ASCII.
    const Xf &xf = styles.cellXfs.at(std::size_t(workbook.cell(sheet, cell.toLatin1().constData()).style));
    // Format 0 for every cell: the shares are texts, and the sums are shown as stored.
    QCOMPARE(xf.numFmtId, 0);

    const Font &font = styles.fonts.at(std::size_t(xf.fontId));
    // Data cells keep the default font's size (font 0); headers use size 14.
    QCOMPARE(font.size, look == Look::Data ? styles.fonts[0].size : QStringLiteral("14"));
    // Only the size may differ from the default font.
    QCOMPARE(font.others, styles.fonts[0].others); // neither bold nor any other change

    const Border &border = styles.borders.at(std::size_t(xf.borderId));
    const QString black = "FF000000";
    using Side = std::pair<QString, QString>;
    // Headers have thin black sides and a double bottom line, and data cells are thin all round.
    // Header-font-only cells have sides with neither style nor colour.
    const std::map<QString, Side> expected =
        look == Look::HeaderFontOnly ? std::map<QString, Side>{{"left", {}}, {"right", {}}, {"top", {}}, {"bottom", {}}}
        : look == Look::Header
            ? std::map<QString, Side>{{"left", {"thin", black}}, {"right", {"thin", black}},
                                      {"top", {"thin", black}}, {"bottom", {"double", black}}}
            : std::map<QString, Side>{{"left", {"thin", black}}, {"right", {"thin", black}},
                                      {"top", {"thin", black}}, {"bottom", {"thin", black}}};
    QCOMPARE(border.sides, expected);
    // The default style and the three of the export.
    QCOMPARE(styles.cellXfs.size(), std::size_t(4));
}

void TestWorkbookExport::chartOnDestinationSheet()
{
    QTemporaryDir dir;
    const Workbook workbook = readWorkbook(exportItem(dir, makeItem(3)));
    // Exactly one chart.
    QCOMPARE(workbook.parts.count("xl/charts/chart2.xml"), std::size_t(0));
    // Only the third sheet has relationships, the one to its drawing.
    QCOMPARE(workbook.parts.count("xl/worksheets/_rels/sheet3.xml.rels"), std::size_t(1));
    QCOMPARE(workbook.parts.count("xl/worksheets/_rels/sheet1.xml.rels"), std::size_t(0));
    QCOMPARE(workbook.parts.count("xl/worksheets/_rels/sheet2.xml.rels"), std::size_t(0));

    const std::string &drawing = workbook.parts.at("xl/drawings/drawing1.xml");
    // The drawing's first `col` and `row` are its top-left anchor, counted from 0 in DrawingML.
    // The chart therefore starts at column B, row 12, below the eight rows of sums.
    QCOMPARE(elementTexts(drawing, "col").front(), QStringLiteral("1"));
    QCOMPARE(elementTexts(drawing, "row").front(), QStringLiteral("11"));

    const std::string &chart = workbook.parts.at("xl/charts/chart1.xml");
    // A single bar chart whose bars run horizontally. Each bar stacks its series to 100 percent,
    // and overlap 100 lays the series on one bar.
    QCOMPARE(elementTexts(chart, "barChart").size(), std::size_t(1));
    QCOMPARE(attributeValues(chart, "barDir", "val"), std::vector<QString>{"bar"});
    QCOMPARE(attributeValues(chart, "grouping", "val"), std::vector<QString>{"percentStacked"});
    QCOMPARE(attributeValues(chart, "overlap", "val"), std::vector<QString>{"100"});
    // The title is the only `t` element, so the chart has no other text of its own.
    QCOMPARE(elementTexts(chart, "t"), std::vector<QString>{"Allocation Factors by Destination"});
    // Style 2 is the spreadsheet's default chart style, which needs no element.
    const std::vector<QString> style = attributeValues(chart, "style", "val");
    QVERIFY(style.empty() || style == std::vector<QString>{"2"});

    // For each destination row, its series holds three references in order: its name in column A,
    // the category range, then its values in B:D.
    std::vector<QString> references;
    for (int row = 2; row <= 9; ++row) {
        const QString r = QString::fromStdString(std::to_string(row));
        references.push_back("'AF by destination'!$A$" + r);
        references.push_back("'AF by destination'!$B$1:$I$1");
        references.push_back("'AF by destination'!$B$" + r + ":$D$" + r);
    }
    QCOMPARE(elementTexts(chart, "f"), references);
    // An empty attribute name makes attributeValues count the `ser` elements: one per destination.
    QCOMPARE(attributeValues(chart, "ser", "").size(), std::size_t(8));
}

void TestWorkbookExport::everyCoproductIsWritten()
{
    QTemporaryDir dir;
    // 75 co-products, enough to show that no row is dropped from a long item.
    const Item item = makeItem(75);
    const Workbook workbook = readWorkbook(exportItem(dir, item));
    // One label row on the records sheet and two header rows on the co-product sheet, above one
    // row per co-product.
    QCOMPARE(workbook.sheets[0].rows, 1 + 75);
    QCOMPARE(workbook.sheets[1].rows, 2 + 75);
    // Record 75 is in row 76 and co-product 75 in row 77, each below its sheet's header rows.
    QCOMPARE(workbook.text(0, "E76"), QStringLiteral("Coproduct 75"));
    QCOMPARE(workbook.text(1, "A77"), QStringLiteral("Coproduct 75"));
}

// An item above the threshold is written row by row, its texts inline in their
// cells: a reader sees the same cells, looks, widths, merges, sums and chart as
// in the workbook of shared texts, texts that need escaping included.
void TestWorkbookExport::rowByRowHoldsTheSameCells()
{
    QTemporaryDir dir;
    Item item = makeItem(4);
    // Holds a leading space, a tab, a literal escape form and a control character, each of which
    // needs escaping to survive as written.
    item.records[1][Coproduct] = " Tête\tde veau _x0041_ \x01";
    // Sends a second co-product to the same destination as another one, so that destination's row
    // no longer has a single co-product.
    item.records[2][Destination] = "C1-C2 for disposal";
    const Alloc_fact alloc = fourShares();
    const QString held = dir.filePath("held.xlsx");
    const QString rows = dir.filePath("rows.xlsx");
    // The last argument is the count of co-products above which the item is written row by row.
    // With the item's own size, all texts are shared.
    QVERIFY(writeWorkbook(held, item.records, alloc, item.records.size()).ok());
    // A threshold of 0 writes the same item row by row, with inline texts.
    QVERIFY(writeWorkbook(rows, item.records, alloc, 0).ok());
    const Workbook a = readWorkbook(held);
    const Workbook b = readWorkbook(rows);
    // E3 holds the co-product field of record 1, the escaped text above.
    QCOMPARE(b.cell(0, "E3").type, QStringLiteral("inlineStr"));
    QCOMPARE(a.cell(0, "E3").type, QStringLiteral("s"));
    for (int sheet = 0; sheet < 3; ++sheet) {
        QCOMPARE(b.sheets[sheet].rows, a.sheets[sheet].rows);
        QCOMPARE(b.sheets[sheet].widths, a.sheets[sheet].widths);
        QCOMPARE(b.sheets[sheet].merges, a.sheets[sheet].merges);
        QCOMPARE(b.sheets[sheet].cells.size(), a.sheets[sheet].cells.size());
        for (const auto &[ref, cell] : a.sheets[sheet].cells) {
            const auto other = b.sheets[sheet].cells.find(ref);
            QVERIFY2(other != b.sheets[sheet].cells.end(), qPrintable(ref));
            // Compared by look rather than by style number, because the two files may number their
            // formats differently.
            QCOMPARE(b.look(other->second), a.look(cell));
            // shown() gives the same text for a shared string and an inline one.
            QCOMPARE(b.shown(other->second), a.shown(cell));
        }
    }
    QCOMPARE(b.text(2, "A2"), QStringLiteral("Pet Food"));
    QCOMPARE(b.styles.cellXfs.size(), a.styles.cellXfs.size());
    // The chart part must be identical byte for byte, caches included.
    QCOMPARE(b.parts.at("xl/charts/chart1.xml"), a.parts.at("xl/charts/chart1.xml"));
    QVERIFY(!chartCache(b.parts.at("xl/charts/chart1.xml")).empty());
}

void TestWorkbookExport::aTextReadsBackAsItIsStored_data()
{
    QTest::addColumn<QByteArray>("text");
    // An XML reader turns a CR, alone or before a LF, into a LF.
    QTest::newRow("CR, CR LF and a lone LF") << QByteArray("\rTête\rde\r\nveau\nfin\r");
    // Controls other than the tab are not allowed raw in XML. The literal "_x0041_" must itself be
    // escaped, so a spreadsheet does not read it as a character.
    QTest::newRow("controls, a tab and a literal escape form") << QByteArray(" Tête\tde\x01veau _x0041_\x1F");
}

// Read back through an XML reader: from the form it is stored in, and from the
// shared texts and the cells of a workbook written row by row alike.
void TestWorkbookExport::aTextReadsBackAsItIsStored()
{
    QFETCH(QByteArray, text);
    // The stored form is checked on its own first, apart from the library's own escaping.
    QCOMPARE(readBackFromItsStoredForm(text.toStdString()), QString::fromUtf8(text));
    QTemporaryDir dir;
    Item item = makeItem(4);
    item.records[1][Coproduct] = text.toStdString();
    // The item's size gives shared strings, and 0 gives a workbook written row by row.
    for (const std::size_t streamedAbove : {item.records.size(), std::size_t(0)}) {
        const QString path = dir.filePath(QString::number(streamedAbove) + ".xlsx");
        QVERIFY(writeWorkbook(path, item.records, fourShares(), streamedAbove).ok());
        const Workbook workbook = readWorkbook(path);
        const Cell &cell = workbook.cell(0, "E3");
        // A shared-string cell's text is in the shared strings, and an inline string's text is in
        // the cell's value.
        const QString stored = cell.type == "s" ? workbook.text(0, "E3") : cell.value;
        QCOMPARE(cell.type, QString(streamedAbove == 0 ? "inlineStr" : "s"));
        QCOMPARE(readAsASpreadsheetDoes(stored), QString::fromUtf8(text));
    }
}

void TestWorkbookExport::failuresLeaveNoFile_data()
{
    // May name a missing folder or a path through a file, which are the faults being tested.
    QTest::addColumn<QString>("target");   // relative to a fresh folder
    QTest::addColumn<QString>("existing"); // bytes already at the target, if any
    QTest::addColumn<QString>("fault");    // what is wrong with the results, if anything
    QTest::addColumn<QString>("message");  // "%1" stands for the target
    // Kept so the read-only case can be skipped under the superuser and made read-only before the
    // export.
    QTest::addColumn<int>("systemError");  // the system's error behind the message, or 0

    QTest::newRow("missing folder") << "missing/out.xlsx" << QString() << QString()
                                    << "cannot write %1: the file cannot be created: No such file or directory" << ENOENT;
    QTest::newRow("folder is a file") << "file/out.xlsx" << QString() << QString()
                                      << "cannot write %1: the file cannot be created: Not a directory" << ENOTDIR;
    QTest::newRow("target is a folder") << "folder" << QString() << QString()
                                        << "cannot write %1: this is a folder, not a file" << 0;
    QTest::newRow("read-only file") << "out.xlsx" << "earlier workbook" << QString()
                                    << "cannot write %1: the file is read-only: Permission denied" << EACCES;
    QTest::newRow("text too long for a cell")
        << "out.xlsx" << "earlier workbook" << "long name"
        << "cannot write %1: sheet \"AF by coproduct\", cell A3: String exceeds Excel's limit of 32,767 characters."
        << 0;
    QTest::newRow("sum not a number")
        << "out.xlsx" << "earlier workbook" << "NaN sum"
        << "cannot write %1: sheet \"AF by destination\", cell C4: the value is not a finite number" << 0;
}

void TestWorkbookExport::failuresLeaveNoFile()
{
    QFETCH(QString, target);
    QFETCH(QString, existing);
    QFETCH(QString, fault);
    QFETCH(QString, message);
    QFETCH(int, systemError);
    // The superuser can write a read-only file, so this case cannot fail there.
    if (systemError == EACCES && geteuid() == 0)
        QSKIP("the superuser may write any file");
    QTemporaryDir dir;
    // A plain file named "file" makes "file/out.xlsx" fail with ENOTDIR. A folder named "folder"
    // is a target that is a folder.
    testsupport::writeBytes(dir.filePath("file"), "not a folder");
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    const QString path = dir.filePath(target);
    if (!existing.isEmpty())
        testsupport::writeBytes(path, existing.toStdString());
    if (systemError == EACCES)
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
    // The listing includes hidden entries, so any scratch file left behind shows up in the
    // comparison below.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    Item item = makeItem(2);
    if (fault == "long name")
        item.facteurs[0][0] = std::string(40000, 'x');
    if (fault == "NaN sum")
        item.sums[2][1] = std::nan("");
    const std::optional<Problem> problem =
        testsupport::problemOf(writeWorkbook(path, item.records, item.facteurs, item.sums));

    QVERIFY(problem);
    // The reasons are the system's, in English whatever the locale.
    const QString expected = message.arg(path);
    QCOMPARE(QString::fromStdString(problem->message), expected);
    // Neither the target nor any scratch file is left, and an existing file keeps its bytes.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    if (!existing.isEmpty())
        QCOMPARE(testsupport::readBytes(path), existing.toStdString());
}

void TestWorkbookExport::replacesAnExistingFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("export.xlsx");
    testsupport::writeBytes(path, "earlier workbook");
    // Owner read and write, group read: permissions a new file would not get by default, so
    // keeping them can be seen.
    const QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(path, permissions));

    // exportItem gives the path only when the export succeeded.
    QCOMPARE(exportItem(dir, makeItem(2)), path);
    // The earlier bytes have been replaced by a readable workbook.
    QCOMPARE(readWorkbook(path).text(1, "C3"), QStringLiteral("0.3333"));
    // Owner, group and other; Qt adds the current user's view as a fourth set.
    const QFile::Permissions modeBits(0x7077);
    // Only the owner, group and other bits are compared, since Qt also reports the current user's
    // permissions.
    QCOMPARE(QFile::permissions(path) & modeBits, permissions);
    // The replacement leaves no scratch files behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"export.xlsx"});

    // Through a link, the linked file is replaced and the link stays.
    const QString link = dir.filePath("link.xlsx");
    // link.xlsx points at export.xlsx. Writing through it must replace the file it points to, not
    // the link.
    QVERIFY(QFile::link(path, link));
    // The linked file is reset first, so the check below shows it was written anew.
    testsupport::writeBytes(path, "earlier workbook");
    QCOMPARE(exportItem(dir, makeItem(2), "link.xlsx"), link);
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readWorkbook(path).text(1, "C3"), QStringLiteral("0.3333"));

    const Item none;
    // Two kinds of empty input: no records at all, and records without shares. Both are refused
    // with the same message.
    for (const Item &empty : {none, [] { Item records = makeItem(2); records.facteurs.clear(); return records; }()}) {
        const std::optional<Problem> problem =
            testsupport::problemOf(writeWorkbook(path, empty.records, empty.facteurs, empty.sums));
        QVERIFY(problem);
        QCOMPARE(problem->message, std::string("there are no results to export"));
    }
}

// The package is rewritten after the library wrote it; the rewritten file must not
// end up with the narrower permissions of a private temporary file.
void TestWorkbookExport::newFileHasTheUsualPermissions()
{
    // umask can only be read by setting it, so it is set to 0 and then restored at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    QTemporaryDir dir;
    const QString path = exportItem(dir, makeItem(2));
    QVERIFY(!path.isEmpty());
    struct stat status;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
    // A new file gets 0666 less the umask, e.g. 0644 under a umask of 022, and not the 0600 of a
    // private temporary file.
    QCOMPARE(status.st_mode & 0777, 0666 & ~mask);
}

void TestWorkbookExport::sameBytesUnderAFrenchLocale()
{
    QTemporaryDir dir;
    const Item item = makeItem(4);
    Package plain = readPackage(exportItem(dir, item, "plain.xlsx"));

    // The previous name is copied before the next setlocale call, because the text setlocale
    // returns may be overwritten by a later call.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "fr_FR.UTF-8"))
        QSKIP("the fr_FR.UTF-8 locale is not installed");
    Package french = readPackage(exportItem(dir, item, "french.xlsx"));
    // Read while the French locale is active, to confirm it really changed how numbers are
    // printed.
    const std::string decimalPoint = std::localeconv()->decimal_point;
    // Restored before any check, so a failed comparison does not leave the locale French for later
    // tests.
    std::setlocale(LC_ALL, previous.c_str());

    QCOMPARE(decimalPoint, std::string(","));
    // Only the creation time may differ.
    plain.erase("docProps/core.xml");
    french.erase("docProps/core.xml");
    // More than ten parts, so the equality below is not between two nearly empty packages.
    QVERIFY(plain.size() > 10);
    QVERIFY(plain == french);
}

// Every file the export makes, the library's included, lies beside the target
// under a name of ours, so that one cleanup covers what SIGKILL may leave: none
// goes to the temporary folder. What is made in each folder is watched.
void TestWorkbookExport::scratchFilesGoBesideTheTarget_data()
{
    // "item" and "rows" differ in whether the item is written row by row; "tables" uses
    // writeTablesWorkbook.
    QTest::addColumn<QString>("kind");
    QTest::newRow("an item") << "item";
    QTest::newRow("an item written row by row") << "rows";
    QTest::newRow("result tables") << "tables";
}

void TestWorkbookExport::scratchFilesGoBesideTheTarget()
{
    QFETCH(QString, kind);
    QTemporaryDir target, temporary;
    // Saved so TMPDIR can be put back as it was, or unset if it was not set before.
    const QByteArray usualTemporary = qgetenv("TMPDIR");
    // Sends anything that follows TMPDIR into a folder of its own, where inotify can see it.
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    // Non-blocking, so the single read below returns at once with what is queued, instead of
    // waiting for more.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    // Its watch descriptor is kept to tell creations beside the target apart from those in the
    // temporary folder.
    const int targetWatch = ::inotify_add_watch(watch, QFile::encodeName(target.path()).constData(), IN_CREATE);
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(temporary.path()).constData(), IN_CREATE) >= 0);

    const QString path = target.filePath("out.xlsx");
    const Item item = makeItem(4);
    Outcome written;
    if (kind == "tables")
        written = writeTablesWorkbook(path, {ResultTable{"Keys", {"Name", "Share"}, {{std::string("Meat"), 0.5}}}});
    else
        written = writeWorkbook(path, item.records, fourShares(), kind == "rows" ? 0 : item.records.size());
    // TMPDIR is restored before any check can leave the test early.
    if (usualTemporary.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", usualTemporary);
    QVERIFY2(written.ok(), written.ok() ? "" : written.problem().message.c_str());

    QStringList madeBeside, madeInTemporary;
    // 64 KiB holds the queued events of one export. Aligned so each event header can be read in
    // place.
    alignas(inotify_event) char events[1 << 16];
    const ssize_t n = ::read(watch, events, sizeof events);
    ::close(watch);
    for (ssize_t at = 0; at < n;) {
        // Each event is a header followed by `len` bytes of name padded with NULs, so `at` steps
        // by both.
        const auto *event = reinterpret_cast<const inotify_event *>(events + at);
        (event->wd == targetWatch ? madeBeside : madeInTemporary) << QString::fromUtf8(event->name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    QCOMPARE(madeInTemporary, QStringList());
    QVERIFY(!madeBeside.isEmpty());
    // Scratch files must be hidden and named ".carvalis-" followed by two numbers joined by a
    // hyphen.
    static const QRegularExpression ours(QStringLiteral("^\\.carvalis-\\d+-\\d+$"));
    for (const QString &name : madeBeside)
        QVERIFY2(ours.match(name).hasMatch(), qPrintable(name));
    // All scratch files are gone, and only the workbook remains.
    QCOMPARE(QDir(target.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"out.xlsx"});
}

// Defines main, which runs the slots without a GUI application.
QTEST_GUILESS_MAIN(TestWorkbookExport)
// The library's check is what decides, not its version: when what it wrote
// does not hold the numbers where the rewriting looks, the export is refused
// with the reason and leaves no file; with the library as it is, it succeeds.
void TestWorkbookExport::aLibraryThatFailsItsCheckExportsNothing()
{
    QTemporaryDir dir;
    const QString target = dir.filePath("export.xlsx");
    const Item item = makeItem(3);
    // Swaps in the writer of a check workbook whose numbers are texts, and keeps the writer it
    // replaced.
    const LibraryCheckWriter usual = replaceLibraryCheckWriter(numbersStoredAsTexts);
    const std::optional<Problem> refused =
        testsupport::problemOf(writeWorkbook(target, item.records, item.facteurs, item.sums));
    // Restored before any check, so a failure here does not leave the faulty writer for later
    // tests.
    replaceLibraryCheckWriter(usual);

    QVERIFY(refused);
    // The message carries the library's version as lxw_version reports it, then the reason the
    // check gave.
    QCOMPARE(QString::fromStdString(refused->message),
             "cannot write " + target + ": the workbook library (version " + lxw_version() +
                 ") does not write numbers as this export expects, so they cannot be stored exactly: "
                 "the number of cell B2 is not where it was looked for");
    // Neither the target nor the check workbook nor any scratch file is left.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    // With the usual check writer back, the same export succeeds in the same folder.
    QCOMPARE(exportItem(dir, item), target);
}

// Printed, every sheet is on A4, across the page when it is wide, shrunk to the
// page's width so that no column is printed apart from its row's name, with its
// header rows (the caption included) and first column on every page.
void TestWorkbookExport::everySheetPrintsWhole_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("layouts"); // of the sheets, in order

    // The records and co-product sheets print across the page and the destination sheet upright.
    // The co-product sheet repeats both of its header rows.
    const QStringList results = {"landscape $A:$A $1:$1", "landscape $A:$A $1:$2", "portrait $A:$A $1:$1"};
    QTest::newRow("an item's results") << "item" << results;
    QTest::newRow("an item's results, row by row") << "rows" << results;
    QTest::newRow("tables, narrow and wide, under a caption or none")
        << "tables" << QStringList{"portrait $A:$A $1:$2", "portrait $A:$A $1:$1", "landscape $A:$A $1:$2"};
}

void TestWorkbookExport::everySheetPrintsWhole()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, layouts);
    QTemporaryDir dir;
    const QString path = dir.filePath("printed.xlsx");
    const Item item = makeItem(4);
    Outcome written;
    if (kind == "tables") {
        // Twelve long headers make a table wide enough to print across the page.
        std::vector<TableCell> wideRow{std::string("Meat")};
        std::vector<std::string> wideHeader{"Co-product"};
        for (int key = 0; key < 12; ++key) {
            wideHeader.push_back("Energy content burden per kg (kg CO2e/kg)");
            wideRow.push_back(0.25);
        }
        const std::vector<ResultTable> tables = {
            {"Narrow", {"Destination", "Share"}, {{std::string("Pet Food"), 0.5}}},
            {"Uncaptioned", {"Destination", "Share"}, {{std::string("Pet Food"), 0.5}}},
            {"Wide", wideHeader, {wideRow}},
        };
        // Captions by table, in order. The empty one leaves the second table without a caption
        // row, so only its header row repeats ($1:$1).
        written = writeTablesWorkbook(path, tables, {"Narrow: Bovine / A / B / C", "", "Wide: Bovine / A / B / C"});
    } else {
        written = writeWorkbook(path, item.records, fourShares(), kind == "rows" ? 0 : item.records.size());
    }
    QVERIFY2(written.ok(), written.ok() ? "" : written.problem().message.c_str());
    // Compares the orientation, repeated ranges, fit, paper and footer of each sheet, in sheet
    // order.
    QCOMPARE(printLayouts(readPackage(path)), layouts);
}

// A table's long headers wrap at their spaces in a taller header row, rather
// than widening their columns until the printed sheet is too small to read.
void TestWorkbookExport::longHeadersWrap()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("headers.xlsx");
    // 41 characters: wider than the column it must fit.
    const std::string header = "Energy content burden per kg (kg CO2e/kg)";
    const Outcome written = writeTablesWorkbook(path, {ResultTable{"Footprint", {"Co-product", header},
                                                                   {{std::string("Meat"), 0.25}}}});
    QVERIFY(written.ok());
    const Package parts = readPackage(path);
    const Sheet sheet = parseSheet(parts.at("xl/worksheets/sheet1.xml"));
    // Column 2 is the header's column. A width at or above the header's length would mean the
    // column was widened to fit it.
    QVERIFY2(sheet.widths.at(2) < double(header.size()), qPrintable(QString::number(sheet.widths.at(2))));
    double headerHeight = 0.0;
    forEachElement(parts.at("xl/worksheets/sheet1.xml"), [&](QXmlStreamReader &reader) {
        // The header row is r="1". Its height comes from its `ht` attribute, and stays 0 if none
        // is written.
        if (reader.name() == QLatin1String("row") && reader.attributes().value("r") == QLatin1String("1"))
            headerHeight = number(reader.attributes().value("ht").toString());
    });
    QVERIFY2(headerHeight >= 3 * 18.75, qPrintable(QString::number(headerHeight))); // three lines of the header at least
    // The header's style wraps its text, and only the header's.
    std::vector<bool> wrapping; // by cell style
    bool inCellStyles = false;
    forEachElement(parts.at("xl/styles.xml"), [&](QXmlStreamReader &reader) {
        // cellXfs opens the section and cellStyles, which follows it, closes it, so the `xf`
        // elements of cellStyleXfs are not counted.
        if (reader.name() == QLatin1String("cellXfs"))
            inCellStyles = true;
        else if (reader.name() == QLatin1String("cellStyles"))
            inCellStyles = false;
        else if (inCellStyles && reader.name() == QLatin1String("xf"))
            wrapping.push_back(false);
        else if (inCellStyles && reader.name() == QLatin1String("alignment"))
            wrapping.back() = reader.attributes().value("wrapText") == QLatin1String("1");
    });
    for (const auto &[ref, cell] : sheet.cells)
        QVERIFY2(wrapping.at(std::size_t(cell.style)) == (ref.mid(1) == "1"), qPrintable(ref));
}

#include "tst_workbook_export.moc"
