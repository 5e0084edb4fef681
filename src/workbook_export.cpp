#include "workbook_export.h"

#include "errors.h"
#include "file_io.h"

#include "number_format.h"
#include "utf8_text.h"

#include <QFile>
#include <QTemporaryDir>
#include <QString>

#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <locale.h>
#include <new>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>
#include <memory>
#include <string>
#include <string_view>

namespace carvalis {

namespace {

const char *const kRecordsSheet = "Données d'entrée";
const char *const kCoproductSheet = "AF by coproduct";
const char *const kDestinationSheet = "AF by destination";

// Label and width of each column of the records sheet; width 0 marks the
// columns sized from the data.
struct RecordColumn {
    const char *label;
    double width;
};
const std::array<RecordColumn, kFieldCount> kRecordColumns = {{
    {"Espèce", 10},
    {"Race", 0},
    {"Catégorie", 15},
    {"Mode d'élevage", 20},
    {"Co-produits", 0},
    {"Destination", 0},
    {"Group of tissues", 19},
    {"Pourcentage du poids total", 25},
    {"Eau (%)", 12},
    {"Matière sèche  (%)", 21},
    {"Lipides  (%)", 15},
    {"Protéines (%)", 17},
    {"Gomperts coefficient", 24},
    {"EBW0", 10},
    {"EBWm", 10},
    {"EBWsl", 10},
    {"FAT0", 10},
    {"FATm", 10},
    {"FATmax", 10},
    {"Rwp", 10},
    {"Z1prot", 10},
    {"Z2lip", 10},
    {"Act_Coeff", 15},
    {"Paramètre énergétique", 27},
    {"Valeur économique", 24},
    {"Rendement Carcasse", 24},
}};
// The header font reaches three columns past the labels (AA to AC).
constexpr lxw_col_t kRecordsHeaderFontColumns = 29;
constexpr double kMinimumBreedWidth = 6;
constexpr double kLargestColumnWidth = 255; // characters, a spreadsheet's widest column
constexpr std::size_t kLongestCellText = 32767; // characters, a spreadsheet's longest cell text

const std::array<const char *, 8> kCoproductHeaders = {
    "Co-product", "Destination", "Biophysical allocation", "Mass allocation", "Economic allocation",
    "Biophysical allocation", "Mass allocation", "Economic allocation",
};
const std::array<double, 6> kCoproductValueWidths = {24, 18, 23, 24, 18, 23};

const std::array<const char *, 4> kDestinationHeaders = {
    "Destination", "Biophysical allocation", "Mass allocation", "Economic allocation",
};
const std::array<double, 4> kDestinationWidths = {18, 24, 18, 23};

// libxlsxwriter prints numbers with the C library's printf, which follows
// LC_NUMERIC: a French locale would write "0,3" and corrupt the package. The
// export therefore runs in a thread-local C numeric locale, whatever the
// process has set, and leaves the process locale untouched.
class CNumericLocale {
public:
    CNumericLocale()
    {
        locale_t base = duplocale(uselocale(locale_t(0)));
        if (base == locale_t(0))
            return;
        m_locale = newlocale(LC_NUMERIC_MASK, "C", base);
        if (m_locale == locale_t(0)) {
            freelocale(base);
            return;
        }
        m_previous = uselocale(m_locale);
    }
    ~CNumericLocale()
    {
        if (m_locale == locale_t(0))
            return;
        uselocale(m_previous);
        freelocale(m_locale);
    }
    CNumericLocale(const CNumericLocale &) = delete;
    CNumericLocale &operator=(const CNumericLocale &) = delete;

private:
    locale_t m_locale = locale_t(0);
    locale_t m_previous = locale_t(0);
};

std::string cellName(lxw_row_t row, lxw_col_t col)
{
    char cell[LXW_MAX_CELL_NAME_LENGTH];
    lxw_rowcol_to_cell(cell, row, col);
    return cell;
}

struct Styles {
    lxw_format *headerFont; // AA1:AC1 of the records sheet
    lxw_format *header;
    lxw_format *data;
};

Styles addStyles(lxw_workbook *workbook)
{
    Styles styles{workbook_add_format(workbook), workbook_add_format(workbook), workbook_add_format(workbook)};
    format_set_font_size(styles.headerFont, 14);

    format_set_font_size(styles.header, 14);
    format_set_top(styles.header, LXW_BORDER_THIN);
    format_set_left(styles.header, LXW_BORDER_THIN);
    format_set_right(styles.header, LXW_BORDER_THIN);
    format_set_bottom(styles.header, LXW_BORDER_DOUBLE);
    format_set_border_color(styles.header, LXW_COLOR_BLACK);

    format_set_border(styles.data, LXW_BORDER_THIN);
    format_set_border_color(styles.data, LXW_COLOR_BLACK);
    return styles;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Whether `text` holds, at `at`, the start _xHHHH of the form _xHHHH_ by which a
// workbook stores a character that XML cannot carry. The closing underscore is
// not asked for: the next character may be escaped into a form that begins with one.
bool startsEscapeForm(std::string_view text, std::size_t at)
{
    if (text.size() - at < 6 || text.compare(at, 2, "_x") != 0)
        return false;
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at + 2),
                       text.begin() + static_cast<std::ptrdiff_t>(at + 6), isHexDigit);
}

void appendEscapeForm(std::string &out, unsigned code)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += "_x";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kDigits[(code >> shift) & 0xF];
    out += '_';
}

} // namespace

std::string workbookText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        // A CR stands escaped too: XML readers turn a literal one into a LF.
        if (byte < 0x20 && byte != '\t' && byte != '\n') {
            appendEscapeForm(out, byte);
        } else if (byte == 0xEF && text.size() - at >= 3 && text[at + 1] == '\xBF' &&
                   (text[at + 2] == '\xBE' || text[at + 2] == '\xBF')) {
            appendEscapeForm(out, text[at + 2] == '\xBE' ? 0xFFFE : 0xFFFF); // U+FFFE, U+FFFF
            at += 2;
        } else {
            // A text that could read as an escape form keeps its own underscore escaped.
            if (byte == '_' && startsEscapeForm(text, at))
                appendEscapeForm(out, '_');
            else
                out += static_cast<char>(byte);
        }
    }
    return out;
}

namespace {

// Writes the cells of one sheet and keeps the first refusal of the library,
// with the sheet and cell it concerned, so that filling can go on unchecked.
// `dataFault` tells whether that refusal was for the data rather than the system.
class SheetWriter {
public:
    SheetWriter(lxw_worksheet *sheet, const char *name, std::optional<std::string> &failure, bool &dataFault)
        : m_sheet(sheet), m_name(name), m_failure(failure), m_dataFault(dataFault)
    {
    }

    void text(lxw_row_t row, lxw_col_t col, const std::string &value, lxw_format *format)
    {
        // The library takes C strings: a NUL would silently cut the text short.
        if (value.find('\0') != std::string::npos)
            return fail("the text holds a NUL character, which a workbook cannot hold", row, col);
        // Its limit counts the characters that the reader sees, not their escaped forms.
        if (codePointCount(value) > kLongestCellText)
            return fail(lxw_strerror(LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED), row, col);
        check(worksheet_write_string(m_sheet, row, col, workbookText(value).c_str(), format), row, col);
    }
    void number(lxw_row_t row, lxw_col_t col, double value, lxw_format *format)
    {
        // A spreadsheet number cell has no room for NaN or an infinity.
        if (!std::isfinite(value))
            fail("the value is not a finite number", row, col);
        else
            check(worksheet_write_number(m_sheet, row, col, value, format), row, col);
    }
    void blank(lxw_row_t row, lxw_col_t col, lxw_format *format)
    {
        check(worksheet_write_blank(m_sheet, row, col, format), row, col);
    }
    void merged(lxw_row_t row, lxw_col_t first, lxw_col_t last, const char *value, lxw_format *format)
    {
        check(worksheet_merge_range(m_sheet, row, first, row, last, value, format), row, first);
    }
    void width(lxw_col_t col, double characters)
    {
        // A spreadsheet reads a wider column as a width modulo 256: a long text
        // would hide its own column.
        characters = std::min(characters, kLargestColumnWidth);
        check(worksheet_set_column(m_sheet, col, col, characters, nullptr), 0, col);
    }
    void chart(lxw_row_t row, lxw_col_t col, lxw_chart *chart)
    {
        check(worksheet_insert_chart(m_sheet, row, col, chart), row, col);
    }

private:
    void check(lxw_error error, lxw_row_t row, lxw_col_t col)
    {
        if (error != LXW_NO_ERROR)
            fail(lxw_strerror(error), row, col, error != LXW_ERROR_MEMORY_MALLOC_FAILED);
    }
    void fail(const std::string &reason, lxw_row_t row, lxw_col_t col, bool ofData = true)
    {
        if (m_failure)
            return;
        m_failure = "sheet \"" + std::string(m_name) + "\", cell " + cellName(row, col) + ": " + reason;
        m_dataFault = ofData;
    }

    lxw_worksheet *m_sheet;
    const char *m_name;
    std::optional<std::string> &m_failure;
    bool &m_dataFault;
};

template <class Rows, class Text>
double longestLength(const Rows &rows, Text text)
{
    std::size_t longest = 0;
    for (const auto &row : rows)
        longest = std::max(longest, codePointCount(text(row)));
    return static_cast<double>(longest);
}

void fillCoproductSheet(SheetWriter &sheet, const Styles &styles, const std::vector<FacteursRow> &facteurs)
{
    sheet.blank(0, 0, styles.header);
    sheet.blank(0, 1, styles.header);
    sheet.merged(0, 2, 4, "Total impact weighting (per coproduct)", styles.header);
    sheet.merged(0, 5, 7, "Allocation Factors (per kg of coproduct)", styles.header);
    for (lxw_col_t col = 0; col < kCoproductHeaders.size(); ++col)
        sheet.text(1, col, kCoproductHeaders[col], styles.header);
    for (std::size_t i = 0; i < facteurs.size(); ++i) {
        for (lxw_col_t col = 0; col < facteurs[i].size(); ++col)
            sheet.text(static_cast<lxw_row_t>(i + 2), col, facteurs[i][col], styles.data);
    }
    sheet.width(0, longestLength(facteurs, [](const FacteursRow &row) { return row[0]; }));
    sheet.width(1, longestLength(facteurs, [](const FacteursRow &row) { return row[1]; }));
    for (lxw_col_t i = 0; i < kCoproductValueWidths.size(); ++i)
        sheet.width(2 + i, kCoproductValueWidths[i]);
}

// A range of the destination sheet as the chart's formulas name it.
std::string destinationRange(const std::string &cells)
{
    return std::string("'") + kDestinationSheet + "'!" + cells;
}

std::string absoluteReference(const std::string &cells)
{
    return "=" + destinationRange(cells);
}

// The cells B to D of a destination's row, the values of its chart series.
std::string seriesValues(lxw_row_t row)
{
    const std::string r = std::to_string(row + 1);
    return "$B$" + r + ":$D$" + r;
}

// One horizontal bar per method, cut by destination into shares of 100 %.
lxw_chart *addDestinationChart(lxw_workbook *workbook, std::optional<std::string> &failure)
{
    lxw_chart *chart = workbook_add_chart(workbook, LXW_CHART_BAR_STACKED_PERCENT);
    if (!chart) {
        failure = "the chart cannot be created";
        return nullptr;
    }
    const std::string categories = absoluteReference("$B$1:$I$1");
    for (lxw_row_t row = 1; row <= 8; ++row) {
        const std::string values = absoluteReference(seriesValues(row));
        lxw_chart_series *series = chart_add_series(chart, categories.c_str(), values.c_str());
        if (!series) {
            failure = "the chart series of row " + std::to_string(row + 1) + " cannot be created";
            return nullptr;
        }
        chart_series_set_name(series, absoluteReference("$A$" + std::to_string(row + 1)).c_str());
    }
    chart_title_set_name(chart, "Allocation Factors by Destination");
    chart_set_series_overlap(chart, 100);
    chart_set_style(chart, 2);
    return chart;
}

void fillDestinationSheet(SheetWriter &sheet, const Styles &styles, const AllocFactTri &alloc_fact_tri)
{
    for (lxw_col_t col = 0; col < kDestinationHeaders.size(); ++col)
        sheet.text(0, col, kDestinationHeaders[col], styles.header);
    for (lxw_row_t d = 0; d < alloc_fact_tri.size(); ++d) {
        sheet.text(d + 1, 0, alloc_fact_tri_destinations[d], styles.data);
        for (lxw_col_t method = 0; method < 3; ++method)
            sheet.number(d + 1, method + 1, alloc_fact_tri[d][method], styles.data);
    }
    for (lxw_col_t col = 0; col < kDestinationWidths.size(); ++col)
        sheet.width(col, kDestinationWidths[col]);
}

double recordColumnWidth(lxw_col_t col, const std::vector<CoproductRecord> &records)
{
    const auto field = [col](const CoproductRecord &record) { return record[col]; };
    if (col == Breed)
        return std::max(kMinimumBreedWidth, longestLength(records, field));
    if (col == Coproduct || col == Destination)
        return longestLength(records, field);
    return kRecordColumns[col].width;
}

void fillRecordsSheet(SheetWriter &sheet, const Styles &styles, const std::vector<CoproductRecord> &records)
{
    for (lxw_col_t col = 0; col < kRecordColumns.size(); ++col)
        sheet.text(0, col, kRecordColumns[col].label, styles.header);
    for (lxw_col_t col = kRecordColumns.size(); col < kRecordsHeaderFontColumns; ++col)
        sheet.blank(0, col, styles.headerFont);
    for (std::size_t i = 0; i < records.size(); ++i) {
        for (lxw_col_t col = 0; col < records[i].size(); ++col)
            sheet.text(static_cast<lxw_row_t>(i + 1), col, records[i][col], styles.data);
    }
    for (lxw_col_t col = 0; col < kRecordColumns.size(); ++col)
        sheet.width(col, recordColumnWidth(col, records));
}

// Builds the whole workbook into `file`; nothing is written to it unless every
// cell, style and the chart were accepted.
std::optional<std::string> buildWorkbook(const std::string &file, const std::vector<CoproductRecord> &data_individu,
                                         const std::vector<FacteursRow> &facteurs,
                                         const AllocFactTri &alloc_fact_tri, bool &dataFault)
{
    lxw_workbook *workbook = workbook_new(file.c_str());
    if (!workbook)
        return "the workbook cannot be created";
    lxw_worksheet *records = workbook_add_worksheet(workbook, kRecordsSheet);
    lxw_worksheet *coproducts = workbook_add_worksheet(workbook, kCoproductSheet);
    lxw_worksheet *destinations = workbook_add_worksheet(workbook, kDestinationSheet);
    std::optional<std::string> failure;
    if (!records || !coproducts || !destinations)
        failure = "the sheets cannot be created";
    if (!failure) {
        const Styles styles = addStyles(workbook);
        SheetWriter coproductSheet(coproducts, kCoproductSheet, failure, dataFault);
        fillCoproductSheet(coproductSheet, styles, facteurs);
        SheetWriter destinationSheet(destinations, kDestinationSheet, failure, dataFault);
        fillDestinationSheet(destinationSheet, styles, alloc_fact_tri);
        if (lxw_chart *chart = addDestinationChart(workbook, failure))
            destinationSheet.chart(11, 1, chart);
        SheetWriter recordSheet(records, kRecordsSheet, failure, dataFault);
        fillRecordsSheet(recordSheet, styles, data_individu);
    }
    if (failure) {
        lxw_workbook_free(workbook);
        return failure;
    }
    errno = 0;
    const lxw_error closed = workbook_close(workbook);
    if (closed != LXW_NO_ERROR) {
        // The library's own words say only which step failed; the system says why.
        const int reason = errno;
        return std::string(lxw_strerror(closed)) + (reason != 0 ? std::string(": ") + std::strerror(reason) : "");
    }
    return std::nullopt;
}

// The library prints its complaints to stderr, where they would reach the user
// beside the tool's own line: while one of these lives, what is printed there is
// kept aside instead, to be told as part of the tool's message where it helps.
class LibraryPrints {
public:
    LibraryPrints()
    {
        std::fflush(stderr);
        m_kept = ::memfd_create("carvalis-library-prints", MFD_CLOEXEC);
        m_stderr = m_kept < 0 ? -1 : ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (m_stderr < 0 || ::dup2(m_kept, STDERR_FILENO) < 0)
            release();
    }
    ~LibraryPrints() { release(); }
    LibraryPrints(const LibraryPrints &) = delete;
    LibraryPrints &operator=(const LibraryPrints &) = delete;

    // The first line printed so far, as "; the workbook library says: ...", or nothing.
    std::string said() const
    {
        if (m_kept < 0)
            return {};
        std::fflush(stderr);
        char text[512];
        const ssize_t n = ::pread(m_kept, text, sizeof text, 0);
        if (n <= 0)
            return {};
        std::string_view line(text, static_cast<std::size_t>(n));
        line = line.substr(0, line.find('\n'));
        return "; the workbook library says: " + shortenedForMessage(line);
    }

private:
    void release()
    {
        if (m_stderr >= 0) {
            std::fflush(stderr);
            ::dup2(m_stderr, STDERR_FILENO);
            ::close(m_stderr);
        }
        if (m_kept >= 0)
            ::close(m_kept);
        m_stderr = m_kept = -1;
    }

    int m_kept = -1;   // where the prints go meanwhile
    int m_stderr = -1; // the real stderr, put back at the end
};

// A stretch [begin, end) of a part's XML text.
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
};

struct Element {
    std::string_view startTag;
    Span content;
};

// The first element within `within` whose start tag begins with `tagStart` and
// that ends with `endTag`; a self-closing element has empty content.
std::optional<Element> findElement(const std::string &xml, Span within, const std::string &tagStart,
                                   const std::string &endTag)
{
    const std::size_t start = xml.find(tagStart, within.begin);
    const std::size_t close = start == std::string::npos ? start : xml.find('>', start + tagStart.size() - 1);
    if (close == std::string::npos || close >= within.end)
        return std::nullopt;
    const std::string_view startTag(xml.data() + start, close + 1 - start);
    if (xml[close - 1] == '/')
        return Element{startTag, {close + 1, close + 1}};
    const std::size_t end = xml.find(endTag, close + 1);
    if (end == std::string::npos || end + endTag.size() > within.end)
        return std::nullopt;
    return Element{startTag, {close + 1, end}};
}

Span whole(const std::string &xml) { return {0, xml.size()}; }

// Puts the exact form of `value` in place of the text of the value element
// `valueTag` inside `within`; false when there is no such element.
bool rewriteValue(std::string &xml, Span within, const std::string &valueTag, double value)
{
    const std::string endTag = "</" + valueTag.substr(1);
    const std::optional<Element> found = findElement(xml, within, valueTag, endTag);
    if (!found)
        return false;
    xml.replace(found->content.begin, found->content.end - found->content.begin, shortestRoundTrip(value));
    return true;
}

// A sum's cell on the destination sheet: <c r="B2" s="..."><v>...</v></c>, a
// number cell, so without a type attribute.
bool rewriteSheetCell(std::string &xml, const std::string &name, double value)
{
    const std::optional<Element> cell = findElement(xml, whole(xml), "<c r=\"" + name + "\"", "</c>");
    if (!cell || cell->startTag.find(" t=\"") != std::string_view::npos)
        return false;
    return rewriteValue(xml, cell->content, "<v>", value);
}

// The cached points of the chart series of one destination's row, when the chart
// keeps a cache: <c:numRef><c:f>range</c:f><c:numCache>...<c:pt idx="0"><c:v>...
std::optional<std::string> rewriteChartSeries(std::string &xml, lxw_row_t row, const std::array<double, 3> &sums)
{
    const std::optional<Element> numbers =
        findElement(xml, whole(xml), "<c:numRef><c:f>" + destinationRange(seriesValues(row)) + "</c:f>", "</c:numRef>");
    if (!numbers)
        return "the chart's values of row " + std::to_string(row + 1) + " are missing";
    const std::optional<Element> cache = findElement(xml, numbers->content, "<c:numCache>", "</c:numCache>");
    if (!cache)
        return std::nullopt;
    // The points are rewritten in a copy, which the cache then takes as a whole.
    std::string points = xml.substr(cache->content.begin, cache->content.end - cache->content.begin);
    for (lxw_col_t method = 0; method < sums.size(); ++method) {
        const std::optional<Element> point =
            findElement(points, whole(points), "<c:pt idx=\"" + std::to_string(method) + "\">", "</c:pt>");
        if (!point || !rewriteValue(points, point->content, "<c:v>", sums[method]))
            return "the chart's cached value of cell " + cellName(row, method + 1) + " is missing";
    }
    xml.replace(cache->content.begin, cache->content.end - cache->content.begin, points);
    return std::nullopt;
}

const char *const kDestinationSheetPart = "xl/worksheets/sheet3.xml";
const char *const kChartPart = "xl/charts/chart1.xml";

struct DiscardArchive {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, DiscardArchive>;

std::string zipReason(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    return reason;
}

// One part of the package, read whole to be written back changed.
struct Part {
    explicit Part(const char *partName) : name(partName) {}

    const char *name;
    zip_uint64_t index = 0;
    time_t modified = 0;
    std::string xml;
};

std::optional<std::string> readPart(zip_t *archive, Part &part)
{
    const std::string where = std::string("the part ") + part.name + " of the written workbook ";
    const zip_int64_t index = zip_name_locate(archive, part.name, 0);
    zip_stat_t stat;
    if (index < 0 || zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0)
        return where + "is missing";
    part.index = static_cast<zip_uint64_t>(index);
    part.modified = stat.mtime;
    part.xml.assign(stat.size, '\0');
    zip_file_t *file = zip_fopen_index(archive, part.index, 0);
    const zip_int64_t read = file ? zip_fread(file, part.xml.data(), part.xml.size()) : -1;
    if (file)
        zip_fclose(file);
    if (read != static_cast<zip_int64_t>(part.xml.size()))
        return where + "cannot be read: " + zip_strerror(archive);
    return std::nullopt;
}

// The part's new text must outlive the archive's closing, which reads it.
std::optional<std::string> replacePart(zip_t *archive, const Part &part)
{
    zip_source_t *source = zip_source_buffer(archive, part.xml.data(), part.xml.size(), 0);
    if (!source || zip_file_replace(archive, part.index, source, 0) != 0) {
        zip_source_free(source);
        return std::string("the part ") + part.name + " cannot be replaced: " + zip_strerror(archive);
    }
    // The writer dates every part alike; the replaced ones keep that date.
    zip_file_set_mtime(archive, part.index, part.modified, 0);
    return std::nullopt;
}

// Writes the sums again, exactly, into the package that the writer finished at
// `file`; the package is rewritten in one step, or not at all.
std::optional<std::string> restoreExactSumsInPackage(const std::string &file, const AllocFactTri &alloc_fact_tri)
{
    int code = 0;
    Archive archive(zip_open(file.c_str(), 0, &code));
    if (!archive)
        return "the written workbook cannot be reopened: " + zipReason(code);
    Part sheet(kDestinationSheetPart);
    Part chart(kChartPart);
    std::optional<std::string> failure = readPart(archive.get(), sheet);
    if (!failure)
        failure = readPart(archive.get(), chart);
    if (!failure)
        failure = restoreExactSums(sheet.xml, chart.xml, alloc_fact_tri);
    if (!failure)
        failure = replacePart(archive.get(), sheet);
    if (!failure)
        failure = replacePart(archive.get(), chart);
    if (failure)
        return failure;
    if (zip_close(archive.get()) != 0)
        return std::string("the workbook cannot be rewritten: ") + zip_strerror(archive.get());
    archive.release(); // closed, and so freed
    return std::nullopt;
}

// ---- Sheets of result tables ------------------------------------------------

// A column as wide as its header and its longest text, and wide enough for a
// number in full.
double tableColumnWidth(const ResultTable &table, std::size_t col)
{
    std::size_t longest = std::max<std::size_t>(codePointCount(table.header[col]), 20);
    for (const std::vector<TableCell> &row : table.rows)
        if (const std::string *text = std::get_if<std::string>(&row[col]))
            longest = std::max(longest, codePointCount(*text));
    return static_cast<double>(longest);
}

std::optional<std::string> buildTablesWorkbook(const std::string &file, const std::vector<ResultTable> &tables,
                                               bool &dataFault)
{
    lxw_workbook *workbook = workbook_new(file.c_str());
    if (!workbook)
        return "the workbook cannot be created";
    const Styles styles = addStyles(workbook);
    std::optional<std::string> failure;
    for (const ResultTable &table : tables) {
        lxw_worksheet *worksheet = workbook_add_worksheet(workbook, table.title.c_str());
        if (!worksheet) {
            failure = "the sheet \"" + table.title + "\" cannot be created";
            break;
        }
        SheetWriter sheet(worksheet, table.title.c_str(), failure, dataFault);
        for (lxw_col_t col = 0; col < table.header.size(); ++col) {
            sheet.text(0, col, table.header[col], styles.header);
            sheet.width(col, tableColumnWidth(table, col));
        }
        for (lxw_row_t row = 0; row < table.rows.size(); ++row) {
            for (lxw_col_t col = 0; col < table.rows[row].size(); ++col) {
                const TableCell &cell = table.rows[row][col];
                if (const double *number = std::get_if<double>(&cell))
                    sheet.number(row + 1, col, *number, styles.data);
                else
                    sheet.text(row + 1, col, std::get<std::string>(cell), styles.data);
            }
        }
    }
    if (failure) {
        lxw_workbook_free(workbook);
        return failure;
    }
    errno = 0;
    const lxw_error closed = workbook_close(workbook);
    if (closed != LXW_NO_ERROR) {
        const int reason = errno;
        return std::string(lxw_strerror(closed)) + (reason != 0 ? std::string(": ") + std::strerror(reason) : "");
    }
    return std::nullopt;
}

// Writes every number of one table again, exactly, into its sheet's XML. The
// cells stand in the XML in row order, so each search goes on from the last.
std::optional<std::string> restoreExactTableNumbers(std::string &xml, const ResultTable &table)
{
    std::size_t from = 0;
    for (lxw_row_t row = 0; row < table.rows.size(); ++row) {
        for (lxw_col_t col = 0; col < table.rows[row].size(); ++col) {
            const double *number = std::get_if<double>(&table.rows[row][col]);
            if (!number)
                continue;
            const std::string name = cellName(row + 1, col);
            const std::optional<Element> cell = findElement(xml, {from, xml.size()}, "<c r=\"" + name + "\"", "</c>");
            const std::size_t before = xml.size();
            if (!cell || cell->startTag.find(" t=\"") != std::string_view::npos ||
                !rewriteValue(xml, cell->content, "<v>", *number))
                return "sheet \"" + table.title + "\", cell " + name + ": the number is missing";
            from = (cell->content.end + xml.size()) - before;
        }
    }
    return std::nullopt;
}

std::optional<std::string> restoreExactTablesInPackage(const std::string &file, const std::vector<ResultTable> &tables)
{
    int code = 0;
    Archive archive(zip_open(file.c_str(), 0, &code));
    if (!archive)
        return "the written workbook cannot be reopened: " + zipReason(code);
    std::vector<std::string> names;
    std::vector<Part> parts;
    names.reserve(tables.size());
    parts.reserve(tables.size());
    for (std::size_t i = 0; i < tables.size(); ++i) {
        names.push_back("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml");
        parts.emplace_back(names.back().c_str());
        std::optional<std::string> failure = readPart(archive.get(), parts.back());
        if (!failure)
            failure = restoreExactTableNumbers(parts.back().xml, tables[i]);
        if (!failure)
            failure = replacePart(archive.get(), parts.back());
        if (failure)
            return failure;
    }
    if (zip_close(archive.get()) != 0)
        return std::string("the workbook cannot be rewritten: ") + zip_strerror(archive.get());
    archive.release(); // closed, and so freed
    return std::nullopt;
}

// Builds a workbook with `build` in a scratch folder (in the C numeric locale),
// puts its numbers back exactly with `restore`, then writes it whole to `path`.
std::optional<Problem> writeBuiltWorkbook(
    const QString &path, const std::function<std::optional<std::string>(const std::string &, bool &)> &build,
    const std::function<std::optional<std::string>(const std::string &)> &restore)
{
    const auto cannotWrite = [&path](const std::string &reason, bool systemFault = true) {
        return Problem{"cannot write " + toUtf8(path) + ": " + reason, 0, systemFault};
    };
    try {
        // The library writes its package to a file of its own; the finished bytes
        // then go to the target through the one whole-or-nothing writer, which also
        // keeps devices, links and a full disk from leaving anything half done.
        const QTemporaryDir scratch;
        if (!scratch.isValid())
            return cannotWrite("no temporary folder: " + toUtf8(scratch.errorString()));
        const RemovedOnSignal scratchRemoval(QFile::encodeName(scratch.path()), true);
        const std::string built = QFile::encodeName(scratch.filePath("workbook.xlsx")).toStdString();
        std::optional<std::string> failure;
        bool dataFault = false;
        {
            const CNumericLocale numbers;
            const LibraryPrints prints;
            failure = build(built, dataFault);
            if (failure && !dataFault)
                *failure += prints.said();
        }
        if (!failure)
            failure = restore(built);
        if (failure)
            return cannotWrite(*failure, !dataFault);
        Expected<std::string> bytes = readWholeFile(QFile::decodeName(built.c_str()));
        if (!bytes)
            return cannotWrite(bytes.problem().message);
        if (std::optional<Problem> problem = writeWholeFile(path, *bytes))
            return cannotWrite(problem->message);
        return std::nullopt;
    } catch (const std::bad_alloc &) {
        return cannotWrite("not enough memory to build the workbook");
    } catch (const std::length_error &) {
        return cannotWrite("not enough memory to build the workbook");
    }
}


} // namespace

std::optional<Problem> writeWorkbook(const QString &path, const std::vector<CoproductRecord> &data_individu,
                                     const std::vector<FacteursRow> &facteurs, const AllocFactTri &alloc_fact_tri)
{
    if (data_individu.empty() || facteurs.empty())
        return Problem{"there are no results to export"};
    if (path.isEmpty())
        return Problem{"no file was given", 0, true};
    return writeBuiltWorkbook(
        path,
        [&](const std::string &built, bool &dataFault) {
            return buildWorkbook(built, data_individu, facteurs, alloc_fact_tri, dataFault);
        },
        [&](const std::string &built) { return restoreExactSumsInPackage(built, alloc_fact_tri); });
}

std::optional<Problem> writeWorkbook(const QString &path, const ItemResults &results)
{
    return writeWorkbook(path, results.data_individu, results.facteurs, results.alloc_fact_tri);
}

std::optional<std::string> restoreExactSums(std::string &sheetXml, std::string &chartXml,
                                            const AllocFactTri &alloc_fact_tri)
{
    for (lxw_row_t row = 1; row <= alloc_fact_tri.size(); ++row) {
        const std::array<double, 3> &sums = alloc_fact_tri[row - 1];
        for (lxw_col_t method = 0; method < sums.size(); ++method) {
            const std::string name = cellName(row, method + 1);
            if (!rewriteSheetCell(sheetXml, name, sums[method]))
                return std::string("sheet \"") + kDestinationSheet + "\", cell " + name + ": the number is missing";
        }
        if (std::optional<std::string> missing = rewriteChartSeries(chartXml, row, sums))
            return missing;
    }
    return std::nullopt;
}

std::optional<Problem> writeTablesWorkbook(const QString &path, const std::vector<ResultTable> &tables)
{
    if (tables.empty())
        return Problem{"there are no tables to export"};
    if (path.isEmpty())
        return Problem{"no file was given", 0, true};
    return writeBuiltWorkbook(
        path, [&](const std::string &built, bool &dataFault) { return buildTablesWorkbook(built, tables, dataFault); },
        [&](const std::string &built) { return restoreExactTablesInPackage(built, tables); });
}

} // namespace carvalis
