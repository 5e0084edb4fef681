#include "workbook_export.h"

#include "errors.h"
#include "file_io.h"
#include "workbook_exact_numbers.h"
#include "workbook_layout.h"

#include "number_format.h"
#include "utf8_text.h"

#include <QFile>
#include <QString>

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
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
// The printed page: A4 (paper 9 of the file format), whose width between the
// default margins (0.7 inch each side) holds about 90 characters of the default
// font standing up; a column takes about 5/7 of a character more than its width.
constexpr std::uint8_t kPaperA4 = 9;
constexpr double kPortraitPageWidth = 90;
constexpr double kColumnPadding = 5.0 / 7.0;
const char *const kPageFooter = "&C&A, page &P of &N";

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
class SheetWriter {
public:
    SheetWriter(lxw_worksheet *sheet, const char *name, Outcome &built)
        : m_sheet(sheet), m_name(name), m_built(built)
    {
    }

    void text(lxw_row_t row, lxw_col_t col, std::string_view value, lxw_format *format)
    {
        // The library takes C strings: a NUL would silently cut the text short.
        if (value.find('\0') != std::string_view::npos)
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
    // A column's width in characters; returns it as set.
    double width(lxw_col_t col, double characters)
    {
        // A spreadsheet reads a wider column as a width modulo 256: a long text
        // would hide its own column.
        characters = std::min(characters, kLargestColumnWidth);
        check(worksheet_set_column(m_sheet, col, col, characters, nullptr), 0, col);
        m_widths[col] = characters;
        return characters;
    }
    void height(lxw_row_t row, double points)
    {
        check(worksheet_set_row(m_sheet, row, points, nullptr), row, 0);
    }
    void chart(lxw_row_t row, lxw_col_t col, lxw_chart *chart)
    {
        check(worksheet_insert_chart(m_sheet, row, col, chart), row, col);
    }
    // How the sheet prints, once its columns have their widths: on A4, across
    // the page when its columns are wider than a page standing up, and shrunk to
    // the page's width where they are wider still, so that no column is printed
    // away from its row's name; the rows down to `lastHeaderRow` and the first
    // column on every page, and each page numbered.
    void printLayout(lxw_row_t lastHeaderRow)
    {
        worksheet_set_paper(m_sheet, kPaperA4);
        if (columnsWidth() > kPortraitPageWidth)
            worksheet_set_landscape(m_sheet);
        worksheet_fit_to_pages(m_sheet, 1, 0);
        check(worksheet_repeat_rows(m_sheet, 0, lastHeaderRow), lastHeaderRow, 0);
        check(worksheet_repeat_columns(m_sheet, 0, 0), 0, 0);
        check(worksheet_set_footer(m_sheet, kPageFooter), 0, 0);
    }

private:
    void check(lxw_error error, lxw_row_t row, lxw_col_t col)
    {
        if (error != LXW_NO_ERROR)
            fail(lxw_strerror(error), row, col,
                 error == LXW_ERROR_MEMORY_MALLOC_FAILED ? ProblemKind::File : ProblemKind::Data);
    }
    void fail(const std::string &reason, lxw_row_t row, lxw_col_t col, ProblemKind kind = ProblemKind::Data)
    {
        if (!m_built)
            return;
        m_built = Problem{"sheet \"" + std::string(m_name) + "\", cell " + cellName(row, col) + ": " + reason, 0, kind};
    }

    // The columns' widths in characters, each column with its padding.
    double columnsWidth() const
    {
        double total = 0.0;
        for (const auto &[col, characters] : m_widths)
            total += characters + kColumnPadding;
        return total;
    }

    lxw_worksheet *m_sheet;
    const char *m_name;
    Outcome &m_built;
    std::map<lxw_col_t, double> m_widths; // as set, by column
};

// The library could not do its part (no memory, no file): not the data's fault.
Problem libraryFailure(std::string what) { return Problem{std::move(what), 0, ProblemKind::File}; }

// Writes the package out; the library frees the workbook either way.
Outcome closeWorkbook(lxw_workbook *workbook)
{
    errno = 0;
    const lxw_error closed = workbook_close(workbook);
    if (closed == LXW_NO_ERROR)
        return {};
    // The library's own words say only which step failed; the system says why.
    const int reason = errno;
    return libraryFailure(std::string(lxw_strerror(closed)) +
                          (reason != 0 ? std::string(": ") + std::strerror(reason) : ""));
}

// What one item's workbook is written from: its records, its rows of
// `facteurs` (held, or made one at a time from the calculation, for an item too
// large to hold them as texts) and its sums per destination.
struct WorkbookItem {
    ItemView records;
    std::size_t facteursCount = 0;
    std::function<FacteursRow(std::size_t)> facteurs;
    AllocFactTri sums{};
};

// The longest text, in characters, of the cells of one column written so far.
class ColumnWidth {
public:
    void see(std::string_view text) { m_longest = std::max(m_longest, codePointCount(text)); }
    double characters() const { return static_cast<double>(m_longest); }

private:
    std::size_t m_longest = 0;
};

void fillCoproductSheet(SheetWriter &sheet, const Styles &styles, const WorkbookItem &item)
{
    sheet.blank(0, 0, styles.header);
    sheet.blank(0, 1, styles.header);
    sheet.merged(0, 2, 4, "Total impact weighting (per coproduct)", styles.header);
    sheet.merged(0, 5, 7, "Allocation Factors (per kg of coproduct)", styles.header);
    for (lxw_col_t col = 0; col < kCoproductHeaders.size(); ++col)
        sheet.text(1, col, kCoproductHeaders[col], styles.header);
    ColumnWidth coproduct, destination;
    for (std::size_t i = 0; i < item.facteursCount; ++i) {
        const FacteursRow row = item.facteurs(i);
        for (lxw_col_t col = 0; col < row.size(); ++col)
            sheet.text(static_cast<lxw_row_t>(i + 2), col, row[col], styles.data);
        coproduct.see(row[0]);
        destination.see(row[1]);
    }
    sheet.width(0, coproduct.characters());
    sheet.width(1, destination.characters());
    for (lxw_col_t i = 0; i < kCoproductValueWidths.size(); ++i)
        sheet.width(2 + i, kCoproductValueWidths[i]);
    sheet.printLayout(1);
}

std::string absoluteReference(const std::string &cells)
{
    return "=" + destinationRange(cells);
}

// One horizontal bar per method, cut by destination into shares of 100 %.
lxw_chart *addDestinationChart(lxw_workbook *workbook, Outcome &built)
{
    lxw_chart *chart = workbook_add_chart(workbook, LXW_CHART_BAR_STACKED_PERCENT);
    if (!chart) {
        built = libraryFailure("the chart cannot be created");
        return nullptr;
    }
    const std::string categories = absoluteReference("$B$1:$I$1");
    for (lxw_row_t row = 1; row <= 8; ++row) {
        const std::string values = absoluteReference(seriesValues(row));
        lxw_chart_series *series = chart_add_series(chart, categories.c_str(), values.c_str());
        if (!series) {
            built = libraryFailure("the chart series of row " + std::to_string(row + 1) + " cannot be created");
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
    sheet.printLayout(0);
}

void fillRecordsSheet(SheetWriter &sheet, const Styles &styles, const ItemView &records)
{
    for (lxw_col_t col = 0; col < kRecordColumns.size(); ++col)
        sheet.text(0, col, kRecordColumns[col].label, styles.header);
    for (lxw_col_t col = kRecordColumns.size(); col < kRecordsHeaderFontColumns; ++col)
        sheet.blank(0, col, styles.headerFont);
    std::array<ColumnWidth, kFieldCount> widths;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const RecordFields record = records.fields(i);
        for (lxw_col_t col = 0; col < record.size(); ++col)
            sheet.text(static_cast<lxw_row_t>(i + 1), col, record[col], styles.data);
        for (int col : {Breed, Coproduct, Destination})
            widths[static_cast<std::size_t>(col)].see(record[static_cast<std::size_t>(col)]);
    }
    for (lxw_col_t col = 0; col < kRecordColumns.size(); ++col) {
        double width = kRecordColumns[col].width;
        if (col == Breed)
            width = std::max(kMinimumBreedWidth, widths[col].characters());
        else if (col == Coproduct || col == Destination)
            width = widths[col].characters();
        sheet.width(col, width);
    }
    sheet.printLayout(0);
}

// Builds the whole workbook into `file`; nothing is written to it unless every
// cell, style and the chart were accepted. The library's own scratch files go
// in `scratchFolder`. A `streamed` workbook keeps one row of each large sheet
// in memory at a time (the library's constant-memory mode, its rows in a
// scratch file), and stores texts inline in their cells rather than in the
// table of shared strings: other bytes, same cells. The destination sheet is never streamed: the library only fills the
// chart's cached values from a sheet whose cells it still holds, and a reader
// shows a chart without them empty until it recalculates.
Outcome buildWorkbook(const std::string &file, const WorkbookItem &item, bool streamed,
                      const std::string &scratchFolder)
{
    lxw_workbook_options options{};
    options.constant_memory = streamed ? LXW_TRUE : LXW_FALSE;
    options.tmpdir = const_cast<char *>(scratchFolder.c_str());
    lxw_workbook *workbook = workbook_new_opt(file.c_str(), &options);
    if (!workbook)
        return libraryFailure("the workbook cannot be created");
    lxw_worksheet *records = workbook_add_worksheet(workbook, kRecordsSheet);
    lxw_worksheet *coproducts = workbook_add_worksheet(workbook, kCoproductSheet);
    // Each sheet takes the mode when it is added (checkWorkbookLibrary sees that
    // this still holds).
    workbook->options.constant_memory = LXW_FALSE;
    lxw_worksheet *destinations = workbook_add_worksheet(workbook, kDestinationSheet);
    Outcome built;
    if (!records || !coproducts || !destinations)
        built = libraryFailure("the sheets cannot be created");
    if (built) {
        const Styles styles = addStyles(workbook);
        SheetWriter coproductSheet(coproducts, kCoproductSheet, built);
        fillCoproductSheet(coproductSheet, styles, item);
        SheetWriter destinationSheet(destinations, kDestinationSheet, built);
        fillDestinationSheet(destinationSheet, styles, item.sums);
        if (lxw_chart *chart = addDestinationChart(workbook, built))
            destinationSheet.chart(11, 1, chart);
        SheetWriter recordSheet(records, kRecordsSheet, built);
        fillRecordsSheet(recordSheet, styles, item.records);
    }
    if (!built) {
        lxw_workbook_free(workbook);
        return built;
    }
    return closeWorkbook(workbook);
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

// ---- Sheets of result tables ------------------------------------------------

// The header's font is larger than the cells': a header character takes about
// this many widths of a cell character.
constexpr double kHeaderCharacterWidth = 1.3;

// The height of a line of the header's font, and a spreadsheet's tallest row, in points.
constexpr double kHeaderLineHeight = 18.75;
constexpr double kTallestRow = 409;

// The characters of each word of a text, between spaces.
std::vector<std::size_t> wordLengths(std::string_view text)
{
    std::vector<std::size_t> words;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t space = std::min(text.find(' ', at), text.size());
        words.push_back(codePointCount(text.substr(at, space - at)));
        at = space + 1;
    }
    return words;
}

std::size_t longestWord(std::string_view text)
{
    const std::vector<std::size_t> words = wordLengths(text);
    return *std::max_element(words.begin(), words.end());
}

// The lines a header takes, wrapped at its spaces, in a column of `width` characters.
std::size_t headerLines(std::string_view text, double width)
{
    const double room = (width - 2.0) / kHeaderCharacterWidth;
    std::size_t lines = 1;
    double used = 0.0; // the characters on the line so far, spaces between words included
    for (std::size_t word : wordLengths(text)) {
        if (used > 0.0 && used + 1.0 + static_cast<double>(word) > room) {
            ++lines;
            used = 0.0;
        }
        used += (used > 0.0 ? 1.0 : 0.0) + static_cast<double>(word);
    }
    return lines;
}

// A column as wide as the longest word of its header in the header's font (the
// header wraps at its spaces, so that long headers do not shrink the printed
// sheet to an unreadable size) and its longest text, and wide enough for a
// number as the sheet shows it.
double tableColumnWidth(const ResultTable &table, std::size_t col)
{
    double widest = std::max(longestWord(table.header[col]) * kHeaderCharacterWidth + 2.0, 14.0);
    for (const std::vector<TableCell> &row : table.rows)
        if (const std::string *text = std::get_if<std::string>(&row[col]))
            widest = std::max(widest, codePointCount(*text) + 2.0);
    return widest;
}

// How a number cell of the tables is shown; the cell still holds every digit.
struct NumberStyles {
    lxw_format *whole;      // 1000
    lxw_format *decimals;   // 0.3333
    lxw_format *scientific; // 1.780E-05, where four decimals would show 0.0000
    // Four significant digits: 0.001100 by its six decimals (significantDecimals).
    std::array<lxw_format *, 8> significant;
};

// Numbers in a column that also holds texts (a sheet of facts, one per row)
// stand at the left with them, not far right across a column as wide as its
// longest text.
NumberStyles addNumberStyles(lxw_workbook *workbook, bool alignedLeft)
{
    const auto bordered = [workbook, alignedLeft](const char *numberFormat) {
        lxw_format *format = workbook_add_format(workbook);
        format_set_border(format, LXW_BORDER_THIN);
        format_set_border_color(format, LXW_COLOR_BLACK);
        format_set_num_format(format, numberFormat);
        if (alignedLeft)
            format_set_align(format, LXW_ALIGN_LEFT);
        return format;
    };
    NumberStyles styles{bordered("0"), bordered("0.0000"), bordered("0.000E+00"), {}};
    for (std::size_t decimals = 0; decimals < styles.significant.size(); ++decimals)
        styles.significant[decimals] =
            bordered(decimals == 0 ? "0" : ("0." + std::string(decimals, '0')).c_str());
    return styles;
}

// Whether a column of the table holds a text (not an empty cell) in some row.
bool columnHoldsText(const ResultTable &table, std::size_t col)
{
    return std::any_of(table.rows.begin(), table.rows.end(), [col](const std::vector<TableCell> &row) {
        const auto *text = col < row.size() ? std::get_if<std::string>(&row[col]) : nullptr;
        return text != nullptr && !text->empty();
    });
}

// As the window shows it (readableNumber): a share with four decimals unless
// they would show a value that is not zero as zero, whole numbers from 1 up as
// such; another quantity with four significant digits.
lxw_format *numberStyle(const NumberStyles &styles, double value, NumberStyle style)
{
    if (style == NumberStyle::Significant) {
        const std::optional<int> decimals = significantDecimals(value);
        return decimals && std::size_t(*decimals) < styles.significant.size() ? styles.significant[std::size_t(*decimals)]
                                                                                 : styles.scientific;
    }
    const double size = std::fabs(value);
    if (size >= 1.0 && size < 1e15 && std::floor(value) == value)
        return styles.whole;
    if (value != 0.0 && size < 0.00005)
        return styles.scientific;
    return styles.decimals;
}

// The row of a table's header: below its caption when it has one.
lxw_row_t headerRow(const std::vector<std::string> &captions, std::size_t table)
{
    return captions.empty() || captions[table].empty() ? 0 : 1;
}

Outcome buildTablesWorkbook(const std::string &file, const std::vector<ResultTable> &tables,
                            const std::vector<std::string> &captions, const std::string &scratchFolder)
{
    lxw_workbook_options options{};
    options.tmpdir = const_cast<char *>(scratchFolder.c_str());
    lxw_workbook *workbook = workbook_new_opt(file.c_str(), &options);
    if (!workbook)
        return libraryFailure("the workbook cannot be created");
    const Styles styles = addStyles(workbook);
    format_set_text_wrap(styles.header);
    const NumberStyles numbers = addNumberStyles(workbook, false);
    const NumberStyles numbersAmongTexts = addNumberStyles(workbook, true);
    lxw_format *captionStyle = workbook_add_format(workbook);
    format_set_bold(captionStyle);
    Outcome built;
    for (std::size_t t = 0; t < tables.size() && built; ++t) {
        const ResultTable &table = tables[t];
        lxw_worksheet *worksheet = workbook_add_worksheet(workbook, table.title.c_str());
        if (!worksheet) {
            built = libraryFailure("the sheet \"" + table.title + "\" cannot be created");
            break;
        }
        SheetWriter sheet(worksheet, table.title.c_str(), built);
        const lxw_row_t top = headerRow(captions, t);
        if (top > 0)
            sheet.text(0, 0, captions[t], captionStyle);
        std::size_t headerHeight = 1;
        for (lxw_col_t col = 0; col < table.header.size(); ++col) {
            sheet.text(top, col, table.header[col], styles.header);
            const double width = sheet.width(col, tableColumnWidth(table, col));
            headerHeight = std::max(headerHeight, headerLines(table.header[col], width));
        }
        sheet.height(top, std::min(static_cast<double>(headerHeight) * kHeaderLineHeight, kTallestRow));
        std::vector<bool> amongTexts(table.header.size());
        for (std::size_t col = 0; col < amongTexts.size(); ++col)
            amongTexts[col] = columnHoldsText(table, col);
        for (lxw_row_t row = 0; row < table.rows.size(); ++row) {
            for (lxw_col_t col = 0; col < table.rows[row].size(); ++col) {
                const TableCell &cell = table.rows[row][col];
                const bool withTexts = col < amongTexts.size() && amongTexts[col];
                if (const double *number = std::get_if<double>(&cell))
                    sheet.number(top + row + 1, col, *number,
                                 numberStyle(withTexts ? numbersAmongTexts : numbers, *number, table.styleOf(col)));
                else
                    sheet.text(top + row + 1, col, std::get<std::string>(cell), styles.data);
            }
        }
        sheet.printLayout(top);
    }
    if (!built) {
        lxw_workbook_free(workbook);
        return built;
    }
    return closeWorkbook(workbook);
}

// The tables as their sheets lay them out for the restoring of their numbers,
// which finds row i of a table on the sheet's row i + 1: a caption pushes the
// header down, so a row of texts stands for it.
std::vector<ResultTable> laidOutTables(const std::vector<ResultTable> &tables, const std::vector<std::string> &captions)
{
    std::vector<ResultTable> laidOut = tables;
    for (std::size_t t = 0; t < laidOut.size(); ++t)
        if (headerRow(captions, t) > 0)
            laidOut[t].rows.insert(laidOut[t].rows.begin(),
                                   std::vector<TableCell>(laidOut[t].header.begin(), laidOut[t].header.end()));
    return laidOut;
}

// Builds a workbook with `build` in a scratch folder (in the C numeric locale),
// puts its numbers back exactly with `restore`, then writes it whole to `path`.
// `build` is given the file to build and the scratch folder it lies in.
Outcome writeBuiltWorkbook(const QString &path,
                           const std::function<Outcome(const std::string &, const std::string &)> &build,
                           const std::function<Outcome(const std::string &)> &restore)
{
    const auto cannotWrite = [&path](const Problem &why) {
        return Problem{"cannot write " + toUtf8(path) + ": " + why.message, 0, why.kind};
    };
    try {
        // The library writes its package to a file of its own, in a scratch folder
        // beside the target; the finished bytes then go to the target through the
        // one whole-or-nothing writer, which also keeps devices, links and a full
        // disk from leaving anything half done. The target is checked first, so
        // that a target refused (the open database) is told as such, whatever
        // building the workbook beside it would have met.
        WholeFileWriter out(path);
        if (const Outcome usableTarget = out.append({}); !usableTarget)
            return cannotWrite(usableTarget.problem());
        const ScratchFolder scratch(path);
        if (!scratch.made())
            return cannotWrite(scratch.made().problem());
        const std::string folder = scratch.path().toStdString();
        const std::string file = folder + "/workbook.xlsx";
        Outcome built;
        {
            const CNumericLocale numbers;
            const LibraryPrints prints;
            built = checkWorkbookLibrary(folder);
            if (built)
                built = build(file, folder);
            if (!built && built.problem().kind == ProblemKind::File)
                built = libraryFailure(built.problem().message + prints.said());
        }
        if (built)
            built = restore(file);
        if (!built)
            return cannotWrite(built.problem());
        if (const Outcome written = copyFileInto(QFile::decodeName(file.c_str()), out); !written)
            return cannotWrite(written.problem());
        return {};
    } catch (const std::bad_alloc &) {
        return cannotWrite(libraryFailure("not enough memory to build the workbook"));
    } catch (const std::length_error &) {
        return cannotWrite(libraryFailure("not enough memory to build the workbook"));
    }
}

Outcome writeItemWorkbook(const QString &path, const WorkbookItem &item, std::size_t streamedAbove)
{
    if (path.isEmpty())
        return Problem{"no file was given", 0, ProblemKind::File};
    const bool streamed = std::max(item.records.size(), item.facteursCount) > streamedAbove;
    return writeBuiltWorkbook(
        path,
        [&](const std::string &file, const std::string &scratch) {
            return buildWorkbook(file, item, streamed, scratch);
        },
        [&](const std::string &file) { return restoreExactSumsInPackage(file, item.sums); });
}

} // namespace

Outcome writeWorkbook(const QString &path, const std::vector<CoproductRecord> &data_individu,
                      const std::vector<FacteursRow> &facteurs, const AllocFactTri &alloc_fact_tri)
{
    if (data_individu.empty() || facteurs.empty())
        return Problem{"there are no results to export"};
    const WorkbookItem item{data_individu, facteurs.size(), [&facteurs](std::size_t i) { return facteurs[i]; },
                            alloc_fact_tri};
    return writeItemWorkbook(path, item, kStreamedWorkbookRows);
}

Outcome writeWorkbook(const QString &path, const ItemView &records, const Alloc_fact &alloc,
                      std::size_t streamedAbove)
{
    if (records.empty() || alloc.Biophys_alloc_fact.size() != records.size())
        return Problem{"there are no results to export"};
    WorkbookItem item{records, records.size(), [&](std::size_t i) { return facteursRow(records, alloc, i); }, {}};
    // A first pass for the sums, which the destination sheet needs whole; the
    // rows are made again as they are written.
    for (std::size_t i = 0; i < records.size(); ++i)
        addToDestinationSums(item.sums, item.facteurs(i));
    return writeItemWorkbook(path, item, streamedAbove);
}

Outcome writeWorkbook(const QString &path, const ItemResults &results)
{
    return writeWorkbook(path, results.data_individu, results.facteurs, results.alloc_fact_tri);
}

Outcome writeTablesWorkbook(const QString &path, const std::vector<ResultTable> &tables)
{
    return writeTablesWorkbook(path, tables, {});
}

Outcome writeTablesWorkbook(const QString &path, const std::vector<ResultTable> &tables,
                            const std::vector<std::string> &captions)
{
    if (tables.empty())
        return Problem{"there are no tables to export"};
    if (path.isEmpty())
        return Problem{"no file was given", 0, ProblemKind::File};
    if (!captions.empty() && captions.size() != tables.size())
        return Problem{"each table needs its caption"};
    const std::vector<ResultTable> laidOut = laidOutTables(tables, captions);
    return writeBuiltWorkbook(
        path,
        [&](const std::string &file, const std::string &scratch) {
            return buildTablesWorkbook(file, tables, captions, scratch);
        },
        [&](const std::string &file) { return restoreExactTablesInPackage(file, laidOut); });
}

} // namespace carvalis
