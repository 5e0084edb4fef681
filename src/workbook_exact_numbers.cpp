#include "workbook_exact_numbers.h"

#include "number_format.h"

#include <xlsxwriter.h>
#include <zip.h>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <unistd.h>

// The rewriting finds each number by the markup around it, as the library writes
// it: a cell <c r="B2" s="..."><v>...</v></c>, and a chart series' cached points
// <c:numRef><c:f>range</c:f><c:numCache>...<c:pt idx="0"><c:v>...

namespace carvalis {

namespace {

// A number that is not where the library puts it, or a package that cannot be
// rewritten: a fault of the tool, not of the user's data.
Problem restoreFailure(std::string what) { return Problem{std::move(what), 0, ProblemKind::File}; }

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
Outcome rewriteChartSeries(std::string &xml, lxw_row_t row, const std::array<double, 3> &sums)
{
    const std::optional<Element> numbers =
        findElement(xml, whole(xml), "<c:numRef><c:f>" + destinationRange(seriesValues(row)) + "</c:f>", "</c:numRef>");
    if (!numbers)
        return restoreFailure("the chart's values of row " + std::to_string(row + 1) + " are missing");
    const std::optional<Element> cache = findElement(xml, numbers->content, "<c:numCache>", "</c:numCache>");
    if (!cache)
        return {};
    // The points are rewritten in a copy, which the cache then takes as a whole.
    std::string points = xml.substr(cache->content.begin, cache->content.end - cache->content.begin);
    for (lxw_col_t method = 0; method < sums.size(); ++method) {
        const std::optional<Element> point =
            findElement(points, whole(points), "<c:pt idx=\"" + std::to_string(method) + "\">", "</c:pt>");
        if (!point || !rewriteValue(points, point->content, "<c:v>", sums[method]))
            return restoreFailure("the chart's cached value of cell " + cellName(row, method + 1) + " is missing");
    }
    xml.replace(cache->content.begin, cache->content.end - cache->content.begin, points);
    return {};
}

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

Outcome readPart(zip_t *archive, Part &part)
{
    const std::string where = std::string("the part ") + part.name + " of the written workbook ";
    const zip_int64_t index = zip_name_locate(archive, part.name, 0);
    zip_stat_t stat;
    if (index < 0 || zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0)
        return restoreFailure(where + "is missing");
    part.index = static_cast<zip_uint64_t>(index);
    part.modified = stat.mtime;
    part.xml.assign(stat.size, '\0');
    zip_file_t *file = zip_fopen_index(archive, part.index, 0);
    const zip_int64_t read = file ? zip_fread(file, part.xml.data(), part.xml.size()) : -1;
    if (file)
        zip_fclose(file);
    if (read != static_cast<zip_int64_t>(part.xml.size()))
        return restoreFailure(where + "cannot be read: " + zip_strerror(archive));
    return {};
}

// The part's new text must outlive the archive's closing, which reads it.
Outcome replacePart(zip_t *archive, const Part &part)
{
    zip_source_t *source = zip_source_buffer(archive, part.xml.data(), part.xml.size(), 0);
    if (!source || zip_file_replace(archive, part.index, source, 0) != 0) {
        zip_source_free(source);
        return restoreFailure(std::string("the part ") + part.name + " cannot be replaced: " + zip_strerror(archive));
    }
    // The writer dates every part alike; the replaced ones keep that date.
    zip_file_set_mtime(archive, part.index, part.modified, 0);
    return {};
}

// Writes every number of one table again, exactly, into its sheet's XML. The
// cells stand in the XML in row order, so each search goes on from the last.
Outcome restoreExactTableNumbers(std::string &xml, const ResultTable &table)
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
                return restoreFailure("sheet \"" + table.title + "\", cell " + name + ": the number is missing");
            from = (cell->content.end + xml.size()) - before;
        }
    }
    return {};
}

// Reopens the package that the library finished at `file`, lets `rewrite` change
// its parts, and writes it back in one step, or not at all. The parts' new texts
// must outlive this call, as the closing reads them.
Outcome rewritePackage(const std::string &file, const std::function<Outcome(zip_t *)> &rewrite)
{
    int code = 0;
    Archive archive(zip_open(file.c_str(), 0, &code));
    if (!archive)
        return restoreFailure("the written workbook cannot be reopened: " + zipReason(code));
    if (const Outcome rewritten = rewrite(archive.get()); !rewritten)
        return rewritten;
    if (zip_close(archive.get()) != 0)
        return restoreFailure(std::string("the workbook cannot be rewritten: ") + zip_strerror(archive.get()));
    archive.release(); // closed, and so freed
    return {};
}

// Numbers that 16 digits do not tell from their neighbours, written by the
// check into cells B2:D2 of the destination sheet's place.
constexpr std::array<double, 3> kCheckNumbers = {0.1 + 0.2, 1.0 / 3.0, 2.0 / 3.0};

// A workbook laid out as the export lays out an item's: two streamed sheets,
// then, the mode switched off as the export switches it, the destination
// sheet with the numbers in row 2 and a chart of them.
Outcome writeLibraryCheck(const std::string &file, const std::string &scratchFolder)
{
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char *>(scratchFolder.c_str());
    lxw_workbook *workbook = workbook_new_opt(file.c_str(), &options);
    if (!workbook)
        return restoreFailure("the library's check workbook cannot be created");
    const bool streamed = workbook_add_worksheet(workbook, "records") && workbook_add_worksheet(workbook, "coproducts");
    workbook->options.constant_memory = LXW_FALSE;
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, kDestinationSheet);
    lxw_chart *chart = workbook_add_chart(workbook, LXW_CHART_BAR_STACKED_PERCENT);
    const std::string values = "=" + destinationRange(seriesValues(1));
    bool filled = streamed && sheet && chart && chart_add_series(chart, nullptr, values.c_str());
    for (lxw_col_t col = 0; filled && col < kCheckNumbers.size(); ++col)
        filled = worksheet_write_number(sheet, 1, col + 1, kCheckNumbers[col], nullptr) == LXW_NO_ERROR;
    if (!filled || worksheet_insert_chart(sheet, 11, 1, chart) != LXW_NO_ERROR) {
        lxw_workbook_free(workbook);
        return restoreFailure("the library's check workbook cannot be filled");
    }
    if (workbook_close(workbook) != LXW_NO_ERROR)
        return restoreFailure("the library's check workbook cannot be written");
    return {};
}

// Whether the rewriting finds every number of the check workbook at `file`, in
// the cells and in the chart's cache, and writes it exactly.
Outcome readLibraryCheck(const std::string &file)
{
    int code = 0;
    const Archive archive(zip_open(file.c_str(), ZIP_RDONLY, &code));
    if (!archive)
        return restoreFailure("the library's check workbook cannot be read: " + zipReason(code));
    Part sheet(kDestinationSheetPart);
    Part chart(kChartPart);
    if (Outcome read = readPart(archive.get(), sheet); !read)
        return read;
    for (lxw_col_t col = 0; col < kCheckNumbers.size(); ++col)
        if (!rewriteSheetCell(sheet.xml, cellName(1, col + 1), kCheckNumbers[col]))
            return restoreFailure("the number of cell " + cellName(1, col + 1) + " is not where it was looked for");
    if (Outcome read = readPart(archive.get(), chart); !read)
        return read;
    if (Outcome rewritten = rewriteChartSeries(chart.xml, 1, kCheckNumbers); !rewritten)
        return rewritten;
    for (double number : kCheckNumbers)
        if (chart.xml.find("<c:v>" + shortestRoundTrip(number) + "</c:v>") == std::string::npos)
            return restoreFailure("the chart keeps no copy of the numbers it shows");
    return {};
}

} // namespace

namespace {

std::mutex libraryCheckMutex;
LibraryCheckWriter libraryCheckWriter = writeLibraryCheck; // guarded by the mutex
std::optional<Outcome> libraryVerdict;                     // guarded by the mutex

} // namespace

Outcome checkWorkbookLibrary(const std::string &scratchFolder)
{
    const std::lock_guard<std::mutex> lock(libraryCheckMutex);
    if (libraryVerdict)
        return *libraryVerdict;
    const std::string file = scratchFolder + "/library-check.xlsx";
    const Outcome written = libraryCheckWriter(file, scratchFolder);
    if (written)
        libraryVerdict = readLibraryCheck(file);
    ::unlink(file.c_str());
    if (!written)
        return written;
    if (!*libraryVerdict)
        libraryVerdict = restoreFailure(std::string("the workbook library (version ") + lxw_version() +
                                        ") does not write numbers as this export expects, so they cannot be "
                                        "stored exactly: " + libraryVerdict->problem().message);
    return *libraryVerdict;
}

LibraryCheckWriter replaceLibraryCheckWriter(LibraryCheckWriter writer)
{
    const std::lock_guard<std::mutex> lock(libraryCheckMutex);
    libraryVerdict.reset();
    return std::exchange(libraryCheckWriter, writer);
}

Outcome restoreExactSumsInPackage(const std::string &file, const AllocFactTri &alloc_fact_tri)
{
    Part sheet(kDestinationSheetPart);
    Part chart(kChartPart);
    return rewritePackage(file, [&](zip_t *archive) {
        Outcome restored = readPart(archive, sheet);
        if (restored)
            restored = readPart(archive, chart);
        if (restored)
            restored = restoreExactSums(sheet.xml, chart.xml, alloc_fact_tri);
        if (restored)
            restored = replacePart(archive, sheet);
        if (restored)
            restored = replacePart(archive, chart);
        return restored;
    });
}

Outcome restoreExactTablesInPackage(const std::string &file, const std::vector<ResultTable> &tables)
{
    std::vector<std::string> names;
    std::vector<Part> parts;
    names.reserve(tables.size());
    parts.reserve(tables.size());
    return rewritePackage(file, [&](zip_t *archive) {
        for (std::size_t i = 0; i < tables.size(); ++i) {
            names.push_back("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml");
            parts.emplace_back(names.back().c_str());
            Outcome restored = readPart(archive, parts.back());
            if (restored)
                restored = restoreExactTableNumbers(parts.back().xml, tables[i]);
            if (restored)
                restored = replacePart(archive, parts.back());
            if (!restored)
                return restored;
        }
        return Outcome();
    });
}

Outcome restoreExactSums(std::string &sheetXml, std::string &chartXml, const AllocFactTri &alloc_fact_tri)
{
    for (lxw_row_t row = 1; row <= alloc_fact_tri.size(); ++row) {
        const std::array<double, 3> &sums = alloc_fact_tri[row - 1];
        for (lxw_col_t method = 0; method < sums.size(); ++method) {
            const std::string name = cellName(row, method + 1);
            if (!rewriteSheetCell(sheetXml, name, sums[method]))
                return restoreFailure(std::string("sheet \"") + kDestinationSheet + "\", cell " + name +
                                      ": the number is missing");
        }
        if (Outcome rewritten = rewriteChartSeries(chartXml, row, sums); !rewritten)
            return rewritten;
    }
    return {};
}


} // namespace carvalis
