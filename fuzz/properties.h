/*
 * Checks that the record reader, the table-data reader, the number parser with its shortest-form
 * writer, database opening and workbook export behave as required for any bytes, comparing each
 * against a fuzzref reference model or a round trip. Every check returns an empty string when all
 * holds, or a message that names the broken property and shows the input with unprintable bytes
 * escaped; require aborts the process on a non-empty one. The table-data and opening checks first
 * read the bytes with readRecordText and derive their expectations from that RecordStore: where
 * the header is, which rows hold data, how many label cells there are and which line a refusal
 * must name. Only then do they compare the reader's results cell by cell. The workbook check cuts
 * the input into texts, writes a package, then reads its zip parts back through libzip and
 * QXmlStreamReader.
 */
#pragma once
// What the parsers must hold to for any bytes at all, checked against the plain
// models of references.h. Every check returns an empty text when all holds, or
// says what broke. The fuzz targets stop on the first broken property;
// tests/tst_fuzz_regressions.cpp runs the saved inputs through the same checks.

#include "references.h"

#include "Division_Database.h"
#include "database_file.h"
#include "number_format.h"
#include "record_io.h"
#include "table_data.h"
#include "utf8_text.h"
#include "workbook_export.h"

#include <QFile>
#include <QString>
#include <QXmlStreamReader>

#include <zip.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fuzzcheck {

using carvalis::ColumnType;
using carvalis::RecordStore;
using carvalis::TableData;

// ---- Helpers -----------------------------------------------------------------

// The bytes for a message: printable ASCII as is, the rest as \xNN, cut short.
inline std::string shown(std::string_view bytes)
{
    // Backslash and double quote are escaped too, so the quoted form reads back unambiguously.
    // Only the first 160 bytes are shown, and "..." after the closing quote marks the cut.
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (std::size_t i = 0; i < bytes.size() && i < 160; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out + (bytes.size() > 160 ? "\"..." : "\"");
}

inline std::string bitsOf(double x)
{
    // Writes 16 hex digits, most significant nibble first, so 1.0 gives 0x3ff0000000000000.
    static const char hex[] = "0123456789abcdef";
    const auto bits = std::bit_cast<std::uint64_t>(x);
    std::string out = "0x";
    for (int shift = 60; shift >= 0; shift -= 4)
        out += hex[(bits >> shift) & 15];
    return out;
}

inline std::string shown(const std::optional<double> &x) { return x ? "bits " + bitsOf(*x) : "no number"; }

// Same reading: both none, both NaN of the same sign, or the same bits.
inline bool sameNumber(const std::optional<double> &a, const std::optional<double> &b)
{
    // Two absent values match; one absent and one present never do.
    if (!a || !b)
        return !a && !b;
    // NaN never compares equal, so NaNs match by sign alone and their payloads are ignored. Every
    // other value is compared by bits, so 0.0 and -0.0 differ.
    if (std::isnan(*a) || std::isnan(*b))
        return std::isnan(*a) && std::isnan(*b) && std::signbit(*a) == std::signbit(*b);
    return std::bit_cast<std::uint64_t>(*a) == std::bit_cast<std::uint64_t>(*b);
}

// Stops a fuzz run on a broken property, saying which.
inline void require(const std::string &failure)
{
    // An empty text means the property holds. Any other text aborts the process, so the fuzzer
    // keeps the input as a crash.
    if (failure.empty())
        return;
    std::fputs(("broken property: " + failure + "\n").c_str(), stderr);
    std::abort();
}

// ---- Record reader and writer -----------------------------------------------

inline std::string sameRecords(const RecordStore &store, const std::vector<fuzzref::Record> &expected,
                               bool compareLines, const char *what)
{
    if (store.recordCount() != expected.size())
        return std::string(what) + ": " + std::to_string(store.recordCount()) + " records, expected " +
               std::to_string(expected.size());
    for (std::size_t r = 0; r < expected.size(); ++r) {
        const std::string where = std::string(what) + ": record " + std::to_string(r);
        // The field count is checked on its own as well, beside the fields themselves.
        if (store.fields(r) != expected[r].fields)
            return where + " has other fields than expected";
        if (store.fieldCount(r) != static_cast<int>(expected[r].fields.size()))
            return where + " counts its fields wrongly";
        // Lines are compared only when compareLines is set. The writer lays out its own text, so
        // the round trip passes false.
        if (compareLines && store.line(r) != expected[r].line)
            return where + " starts on line " + std::to_string(store.line(r)) + ", expected " +
                   std::to_string(expected[r].line);
    }
    return {};
}

// What the writer makes of the records reads back to them. A record of one
// empty field is the one exception: it is written as an empty line, which reads
// as a record of no fields.
inline std::string checkWriterRoundTrip(const RecordStore &store, std::vector<fuzzref::Record> expected)
{
    carvalis::RecordWriter writer;
    // Each field of each record is handed to the writer as a view into the store.
    for (std::size_t r = 0; r < store.recordCount(); ++r) {
        std::vector<std::string_view> fields;
        for (int f = 0; f < store.fieldCount(r); ++f)
            fields.push_back(store.field(r, f));
        writer.addRecord(fields);
    }
    // expected is a copy taken by value, so applying the one-empty-field exception here leaves the
    // caller's records unchanged.
    for (fuzzref::Record &record : expected)
        if (record.fields.size() == 1 && record.fields[0].empty())
            record.fields.clear();
    const auto reread = carvalis::readRecordText(writer.bytes());
    if (!reread)
        return "the writer's text does not read back: " + reread.problem().message + " in " + shown(writer.bytes());
    return sameRecords(*reread.value(), expected, false, "written and read back");
}

inline std::string checkRecordReader(std::string_view bytes)
{
    const auto read = carvalis::readRecordText(std::string(bytes));
    const fuzzref::RecordsRead model = fuzzref::readRecords(bytes);
    const std::string input = " for " + shown(bytes);
    // The reader and the model must agree on acceptance before anything else is compared.
    if (read.ok() != model.ok)
        return (read.ok() ? "accepted" : "refused (" + read.problem().message + ")") + input;
    if (!read.ok()) {
        if (read.problem().message.empty())
            return "refused without a message" + input;
        // A refusal must name the same line as the model and carry a message.
        if (read.problem().line != model.problemLine)
            return "refused on line " + std::to_string(read.problem().line) + ", expected line " +
                   std::to_string(model.problemLine) + input;
        return {};
    }
    // Records are compared first, including their lines. After that, the writer's text must read
    // back to the same records.
    if (std::string failure = sameRecords(*read.value(), model.records, true, "reading"); !failure.empty())
        return failure + input;
    if (std::string failure = checkWriterRoundTrip(*read.value(), model.records); !failure.empty())
        return failure + input;
    return {};
}

// ---- Table-data reader -------------------------------------------------------

inline std::string_view cellOf(const RecordStore &store, std::size_t record, int field)
{
    // A field beyond a record's end reads as an empty cell, so short rows have empty trailing
    // cells.
    return field < store.fieldCount(record) ? store.field(record, field) : std::string_view();
}

inline ColumnType expectedType(const RecordStore &store, const std::vector<std::size_t> &rows, int field)
{
    // The column starts as Integer and can only be demoted. An empty cell rules out Integer but
    // still allows Floating. A cell that fails numberOf makes the column Text and ends the scan.
    // For cells "3", "", "4.5": the empty cell drops Integer, and "4.5" passes numberOf, giving
    // Floating. No rows at all gives Integer.
    bool whole = true, numeric = true;
    for (std::size_t record : rows) {
        const std::string_view cell = cellOf(store, record, field);
        if (cell.empty()) {
            whole = false;
            continue;
        }
        if (whole && !fuzzref::wholeNumberOf(cell))
            whole = false;
        // Runs for the cell that has just lost Integer status as well.
        if (!whole && !fuzzref::numberOf(cell)) {
            numeric = false;
            break;
        }
    }
    return whole ? ColumnType::Integer : numeric ? ColumnType::Floating : ColumnType::Text;
}

inline std::string checkCell(const TableData &table, std::size_t row, int column, std::string_view cell)
{
    const std::string where = "row " + std::to_string(row) + " column " + std::to_string(column);
    if (table.cellText(row, column) != cell)
        return where + ": cell text differs from the record's field";
    std::string display;
    switch (table.columnType(column)) {
    case ColumnType::Integer: {
        // checkTableContents compares the column type with expectedType before any cell. An
        // Integer column here therefore has no empty cell, and every cell passed wholeNumberOf, so
        // this optional holds a value.
        const std::int64_t value = *fuzzref::wholeNumberOf(cell);
        if (table.integerAt(row, column) != value)
            return where + ": integer value differs";
        display = std::to_string(value);
        break;
    }
    case ColumnType::Floating: {
        const std::optional<double> value =
            cell.empty() ? std::numeric_limits<double>::quiet_NaN() : fuzzref::numberOf(cell);
        if (!sameNumber(table.floatingAt(row, column), value))
            return where + ": floating value " + shown(std::optional<double>(table.floatingAt(row, column))) +
                   ", expected " + shown(value) + " for " + shown(cell);
        // An empty cell shows kMissingText instead of a written NaN. Any other cell shows the
        // shortest form of the number read.
        display = cell.empty() ? std::string(carvalis::kMissingText) : carvalis::shortestRoundTrip(*value);
        break;
    }
    case ColumnType::Text:
        display = cell.empty() ? std::string(carvalis::kMissingText) : std::string(cell);
        break;
    }
    if (table.displayText(row, column) != display)
        return where + ": shows " + shown(table.displayText(row, column)) + ", expected " + shown(display);
    return {};
}

// The data rows after the header: every record that is not an empty line.
inline std::vector<std::size_t> dataRows(const RecordStore &store, std::size_t header)
{
    // Records of no fields, that is empty lines, are skipped. Table row k therefore maps to store
    // record rows[k].
    std::vector<std::size_t> rows;
    for (std::size_t r = header + 1; r < store.recordCount(); ++r)
        if (store.fieldCount(r) > 0)
            rows.push_back(r);
    return rows;
}

// The cells that the first data row has beyond the header's names: as many
// leading cells of every row label it.
inline int labelCellsOf(const RecordStore &store, std::size_t header, const std::vector<std::size_t> &rows)
{
    // With 26 header names and a first data row of 28 fields, there are 2 label cells. A shorter
    // first row gives 0 through the max.
    return rows.empty() ? 0 : std::max(0, store.fieldCount(rows[0]) - store.fieldCount(header));
}

inline std::string expectedLabel(const RecordStore &store, std::size_t record, int labels)
{
    std::string label;
    for (int f = 0; f < labels; ++f) {
        const std::string_view cell = cellOf(store, record, f);
        // Label cells are joined by " / ", with an empty cell shown as kMissingText. For "Bovine"
        // and "" this gives "Bovine / " followed by kMissingText.
        label += (f > 0 ? " / " : "") + std::string(cell.empty() ? carvalis::kMissingText : cell);
    }
    return label;
}

inline std::string checkTableContents(const TableData &table, const RecordStore &store, std::size_t header)
{
    // Columns come from the header alone, so label cells are not counted as columns.
    const int columns = store.fieldCount(header);
    if (table.columnCount() != columns)
        return std::to_string(table.columnCount()) + " columns, expected " + std::to_string(columns);
    for (int c = 0; c < columns; ++c) {
        std::string_view name = store.field(header, c);
        // A UTF-8 byte order mark is stripped from the first name only.
        if (c == 0 && name.starts_with("\xEF\xBB\xBF"))
            name.remove_prefix(3);
        if (table.columnName(c) != name)
            return "column " + std::to_string(c) + " is named " + shown(table.columnName(c)) + ", expected " +
                   shown(name);
    }
    const std::vector<std::size_t> rows = dataRows(store, header);
    if (table.rowCount() != rows.size())
        return std::to_string(table.rowCount()) + " rows, expected " + std::to_string(rows.size());
    const int labels = labelCellsOf(store, header, rows);
    if (table.labelCellCount() != labels)
        return std::to_string(table.labelCellCount()) + " label cells, expected " + std::to_string(labels);
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (table.line(row) != store.line(rows[row]))
            return "row " + std::to_string(row) + " is on line " + std::to_string(table.line(row)) + ", expected " +
                   std::to_string(store.line(rows[row]));
        if (labels > 0 && table.rowLabel(row) != expectedLabel(store, rows[row], labels))
            return "row " + std::to_string(row) + " is labelled " + shown(table.rowLabel(row)) + ", expected " +
                   shown(expectedLabel(store, rows[row], labels));
    }
    for (int c = 0; c < columns; ++c) {
        // Column c reads field labels + c, past the row's label cells.
        const ColumnType type = expectedType(store, rows, labels + c);
        if (table.columnType(c) != type)
            return "column " + std::to_string(c) + " has type " + std::to_string(int(table.columnType(c))) +
                   ", expected " + std::to_string(int(type));
        for (std::size_t row = 0; row < rows.size(); ++row)
            if (std::string failure = checkCell(table, row, c, cellOf(store, rows[row], labels + c)); !failure.empty())
                return failure;
    }
    return {};
}

// Where the table-data reader must refuse the records: no header row (line 0),
// or the first row longer than the labels and the header (its line). Nothing
// when it must accept.
inline std::optional<std::uint32_t> tableRefusalLine(const RecordStore &store)
{
    std::size_t header = 0;
    while (header < store.recordCount() && store.fieldCount(header) == 0)
        ++header;
    if (header == store.recordCount())
        return 0;
    const std::vector<std::size_t> rows = dataRows(store, header);
    const int labels = labelCellsOf(store, header, rows);
    // A row longer than labels + header fields is refused on its own line, and the earliest such
    // row wins. Shorter rows are accepted. With 3 header names and a 5-field first row, labels is
    // 2, so a later 6-field row is refused.
    for (std::size_t r : rows)
        if (store.fieldCount(r) > labels + store.fieldCount(header))
            return store.line(r);
    return std::nullopt;
}

inline std::string checkTableData(std::string_view bytes)
{
    const auto records = carvalis::readRecordText(std::string(bytes));
    // Text the record reader refuses is left to the record reader's own target.
    if (!records)
        return {}; // the record reader's own target holds it to its refusals
    const RecordStore &store = *records.value();
    const auto table = carvalis::readTableData(records.value());
    const std::optional<std::uint32_t> refusal = tableRefusalLine(store);
    const std::string input = " for " + shown(bytes);
    // The table must be accepted exactly when tableRefusalLine finds nothing.
    if (table.ok() == refusal.has_value())
        return (table.ok() ? "table accepted" : "table refused (" + table.problem().message + ")") + input;
    if (!table.ok()) {
        if (table.problem().line != *refusal || table.problem().message.empty())
            return "table refused on line " + std::to_string(table.problem().line) + ", expected line " +
                   std::to_string(*refusal) + input;
        return {};
    }
    // The table was accepted, so tableRefusalLine found a record with fields, and this loop stops
    // on it.
    std::size_t header = 0;
    while (store.fieldCount(header) == 0)
        ++header;
    if (std::string failure = checkTableContents(*table.value(), store, header); !failure.empty())
        return failure + input;
    return {};
}

// ---- Number syntax and shortest round-trip form ------------------------------

inline std::string checkShortestForm(double x)
{
    const std::string text = carvalis::shortestRoundTrip(x);
    // A NaN of either sign must be written "nan".
    if (std::isnan(x))
        return text == "nan" ? std::string() : "a NaN is written " + shown(text);
    if (std::isinf(x))
        return text == (x < 0 ? "-inf" : "inf") ? std::string() : "an infinity is written " + shown(text);
    // The text must be one of the reference's shortest forms; the message shows the first of them.
    // It must also parse back to the same bits.
    const std::vector<std::string> allowed = fuzzref::shortestForms(x);
    if (std::find(allowed.begin(), allowed.end(), text) == allowed.end())
        return bitsOf(x) + " is written " + shown(text) + ", expected " + shown(allowed.front());
    if (!sameNumber(carvalis::parseNumber(text), x))
        return bitsOf(x) + " is written " + shown(text) + ", which reads back as " +
               shown(carvalis::parseNumber(text));
    return {};
}

// Every finite double whose bits stand in the input (8 bytes each, up to 8 of
// them) is written in the shortest form and reads back bit for bit.
inline std::string checkDoublesOf(std::string_view bytes)
{
    // At most the first 64 bytes are read as up to 8 doubles in host byte order, and a tail under
    // 8 bytes is ignored. 20 bytes give 2 doubles. NaN and infinity bit patterns go through
    // checkShortestForm's own cases.
    for (std::size_t i = 0; i + 8 <= bytes.size() && i < 8 * 8; i += 8) {
        std::uint64_t bits;
        std::memcpy(&bits, bytes.data() + i, 8);
        if (std::string failure = checkShortestForm(std::bit_cast<double>(bits)); !failure.empty())
            return failure;
    }
    return {};
}

inline bool isAscii(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Texts that must read as the ASCII text does: white space of other scripts
// around it, and its digits written as Arabic-Indic digits.
inline std::vector<std::string> sameNumberVariants(std::string_view ascii)
{
    // Puts U+00A0 before the text and U+3000 after it. The second variant swaps each ASCII digit
    // for U+0660 plus its value, so "12" becomes U+0661 U+0662; other characters are kept.
    std::string padded = fuzzref::utf8Of(0xA0) + std::string(ascii) + fuzzref::utf8Of(0x3000);
    std::string otherDigits;
    for (char c : ascii)
        otherDigits += fuzzref::isDigit(c) ? fuzzref::utf8Of(0x0660 + static_cast<char32_t>(c - '0')) : std::string(1, c);
    return {padded, otherDigits};
}

inline std::string checkNumberText(std::string_view bytes)
{
    const std::optional<double> read = carvalis::parseNumber(bytes);
    const std::optional<double> expected = fuzzref::numberOf(bytes);
    if (!sameNumber(read, expected))
        return shown(bytes) + " reads as " + shown(read) + ", expected " + shown(expected);
    // Only well-formed UTF-8 is tried as a QString, since QString::fromUtf8 would replace
    // malformed bytes with U+FFFD.
    if (fuzzref::firstMalformedUtf8(bytes) == std::string_view::npos) {
        const QString text = QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size()));
        if (!sameNumber(carvalis::parseNumber(text), read))
            return shown(bytes) + " reads otherwise as a QString: " + shown(carvalis::parseNumber(text));
    }
    // The script variants are built only from ASCII input, whose digits map one to one.
    if (isAscii(bytes))
        for (const std::string &variant : sameNumberVariants(bytes))
            if (!sameNumber(carvalis::parseNumber(variant), read))
                return shown(variant) + " reads as " + shown(carvalis::parseNumber(variant)) + ", unlike " +
                       shown(bytes);
    // Any number read must also pass the shortest-form check.
    if (read)
        return checkShortestForm(*read);
    return {};
}

// ---- Opening a database ------------------------------------------------------

using KeyedRecord = std::pair<carvalis::CoproductRecord, std::uint32_t>; // fields, line

inline std::string checkGroups(const carvalis::GroupedDatabase &db)
{
    const auto key = [&db](std::size_t pos) {
        // The key is a record's first three fields, which the messages call species, breed and
        // category.
        return std::array<std::string_view, 3>{db.field(pos, 0), db.field(pos, 1), db.field(pos, 2)};
    };
    std::size_t expectedBegin = 0;
    for (std::size_t g = 0; g < db.groupCount(); ++g) {
        // Each group must start where the one before ended and hold at least one record.
        if (db.groupBegin(g) != expectedBegin || db.groupEnd(g) <= db.groupBegin(g))
            return "group " + std::to_string(g) + " does not follow the one before or is empty";
        for (std::size_t pos = db.groupBegin(g) + 1; pos < db.groupEnd(g); ++pos)
            if (key(pos) != key(db.groupBegin(g)))
                return "group " + std::to_string(g) + " holds two species, breeds or categories";
        // Adjacent groups must differ in key. Together with the sorted order, this leaves each key
        // in one group only.
        if (g > 0 && key(db.groupBegin(g)) == key(db.groupBegin(g - 1)))
            return "groups " + std::to_string(g - 1) + " and " + std::to_string(g) + " have the same key";
        expectedBegin = db.groupEnd(g);
    }
    // The groups must end exactly at the last record.
    if (expectedBegin != db.recordCount())
        return "the groups hold " + std::to_string(expectedBegin) + " of " + std::to_string(db.recordCount()) +
               " records";
    return {};
}

// The grouped records are the file's records after the header, each with its
// line, sorted by all fields; the species list names each species once.
inline std::string checkOpened(const carvalis::OpenedDatabase &opened, const RecordStore &store)
{
    const carvalis::GroupedDatabase &db = opened.liste_finale;
    // checkOpenDatabase calls this only when no rule is broken. An empty store breaks a rule, so
    // there is at least the header record here.
    const std::size_t count = store.recordCount() - 1;
    if (opened.recordCount != count || db.recordCount() != count)
        return "opened with " + std::to_string(db.recordCount()) + " records, expected " + std::to_string(count);
    std::vector<KeyedRecord> expected, grouped;
    for (std::size_t r = 1; r < store.recordCount(); ++r) {
        KeyedRecord record{{}, store.line(r)};
        for (int f = 0; f < carvalis::kFieldCount; ++f)
            record.first[static_cast<std::size_t>(f)] = std::string(store.field(r, f));
        expected.push_back(std::move(record));
    }
    for (std::size_t pos = 0; pos < count; ++pos) {
        grouped.emplace_back(db.record(pos), db.line(pos));
        // Records must come in nondecreasing order of their fields, compared as arrays field by
        // field.
        if (pos > 0 && grouped[pos].first < grouped[pos - 1].first)
            return "grouped records " + std::to_string(pos - 1) + " and " + std::to_string(pos) + " are out of order";
    }
    // Both lists are sorted as (fields, line) pairs, so equal records in a different order still
    // compare equal.
    std::sort(expected.begin(), expected.end());
    std::sort(grouped.begin(), grouped.end());
    if (grouped != expected)
        return "the grouped records are not the file's records after the header";
    if (std::string failure = checkGroups(db); !failure.empty())
        return failure;
    std::set<std::string> species;
    for (const KeyedRecord &record : expected)
        species.insert(record.first[carvalis::Species]);
    const std::set<std::string> listed(opened.liste_especes.begin(), opened.liste_especes.end());
    // The size is compared too, so a species listed twice is caught, which set equality alone
    // would miss.
    if (listed != species || opened.liste_especes.size() != species.size())
        return "the species list is not each species once";
    if (!opened.table)
        return "opened without a table";
    return {};
}

// The lines of every opening rule that the records break: the table-data
// reader's, then the grouping's (a header, then 26 fields on every record).
inline std::vector<std::uint32_t> brokenRuleLines(const RecordStore &store)
{
    std::vector<std::uint32_t> lines;
    if (const std::optional<std::uint32_t> table = tableRefusalLine(store))
        lines.push_back(*table);
    // An empty store is a broken rule without a line.
    if (store.recordCount() == 0)
        lines.push_back(0);
    // Only the first record after record 0 with a field count other than kFieldCount is recorded.
    for (std::size_t r = 1; r < store.recordCount(); ++r) {
        if (store.fieldCount(r) != carvalis::kFieldCount) {
            lines.push_back(store.line(r));
            break;
        }
    }
    return lines;
}

// The line that an opening must name: the earliest line where a rule is broken;
// 0, where no line applies, only when no rule is broken on any line.
inline std::uint32_t earliestLine(const std::vector<std::uint32_t> &lines)
{
    // Zeros are skipped, so {0, 12, 5} gives 5. Only {0} or an empty list gives 0.
    std::uint32_t earliest = 0;
    for (std::uint32_t line : lines)
        if (line != 0 && (earliest == 0 || line < earliest))
            earliest = line;
    return earliest;
}

// `path` holds `bytes`: the whole opening path from the file against the rules.
inline std::string checkOpenDatabase(std::string_view bytes, const QString &path)
{
    const auto opened = carvalis::openDatabase(path);
    const auto records = carvalis::readRecordText(std::string(bytes));
    const std::string input = " for " + shown(bytes);
    if (!records) {
        // The rules may find a fault on a line before the one the text breaks.
        const std::uint32_t textLine = records.problem().line;
        if (opened.ok())
            return "opened" + input;
        if (opened.problem().message.empty())
            return "refused without a message" + input;
        if (opened.problem().line > textLine || (textLine != 0 && opened.problem().line == 0))
            return "refused on line " + std::to_string(opened.problem().line) + ", after the text's fault on line " +
                   std::to_string(textLine) + input;
        return {};
    }
    const std::vector<std::uint32_t> brokenLines = brokenRuleLines(*records.value());
    // Opening must succeed exactly when no rule is broken.
    if (opened.ok() == !brokenLines.empty())
        return (opened.ok() ? "opened" : "refused (" + opened.problem().message + ")") + input;
    if (!opened.ok()) {
        if (opened.problem().message.empty())
            return "refused without a message" + input;
        // The line named must be the earliest broken one.
        if (opened.problem().line != earliestLine(brokenLines))
            return "refused on line " + std::to_string(opened.problem().line) + ", expected the earliest broken line " +
                   std::to_string(earliestLine(brokenLines)) + input;
        return {};
    }
    if (std::string failure = checkOpened(opened.value(), *records.value()); !failure.empty())
        return failure + input;
    return {};
}

// ---- Workbook export ---------------------------------------------------------

// The texts of an item to export, taken from the input: its pieces between 0xFE
// bytes (a byte no UTF-8 text holds) fill up to three records of 26 fields, then
// as many result rows of 8 texts; pieces that are not UTF-8, which no reading
// lets through, count as empty.
struct WorkbookInput {
    std::vector<carvalis::CoproductRecord> records;
    std::vector<carvalis::FacteursRow> facteurs;
    // The sums are filled from their index, not from the input.
    carvalis::AllocFactTri sums{};
    std::vector<std::string> texts() const
    {
        // Texts come in record order, then result row order, matching how they were filled.
        std::vector<std::string> all;
        for (const auto &record : records)
            all.insert(all.end(), record.begin(), record.end());
        for (const auto &row : facteurs)
            all.insert(all.end(), row.begin(), row.end());
        return all;
    }
};

inline WorkbookInput workbookInputOf(std::string_view bytes)
{
    std::vector<std::string> pieces;
    for (std::size_t start = 0;;) {
        // Pieces are split on 0xFE, and the piece after the last separator runs to the end.
        // "a\xFEb" gives "a" and "b", and empty input gives one empty piece.
        const std::size_t end = bytes.find('\xFE', start);
        std::string piece(bytes.substr(start, end == std::string_view::npos ? end : end - start));
        pieces.push_back(carvalis::firstInvalidUtf8(piece) == std::string::npos ? piece : std::string());
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    constexpr std::size_t perItem = carvalis::kFieldCount + 8;
    // There is one more row than there are full items of pieces, capped at 3. With 10 pieces there
    // is 1 row. With exactly kFieldCount + 8 pieces there are 2 rows, the second all empty.
    // Resizing pads with empty texts or drops the extras.
    const std::size_t rows = std::min<std::size_t>(3, 1 + pieces.size() / perItem);
    pieces.resize(rows * perItem);
    WorkbookInput input;
    std::size_t next = 0;
    input.records.resize(rows);
    input.facteurs.resize(rows);
    for (auto &record : input.records)
        for (auto &field : record)
            field = std::move(pieces[next++]);
    for (auto &row : input.facteurs)
        for (auto &text : row)
            text = std::move(pieces[next++]);
    for (std::size_t d = 0; d < input.sums.size(); ++d)
        input.sums[d] = {0.1 * double(d), 1.0 / 3.0, -0.0};
    return input;
}

// A text as a spreadsheet reads it from the workbook: _xHHHH_ stands for U+HHHH.
inline std::string unescapedWorkbookText(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        // Only an underscore, x, four hex digits and an underscore are decoded, so "_x0041_" gives
        // "A". Every other byte is copied as is.
        if (text.size() - i >= 7 && text.substr(i, 2) == "_x" && text[i + 6] == '_' &&
            std::all_of(text.begin() + long(i + 2), text.begin() + long(i + 6),
                        [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
            out += fuzzref::utf8Of(static_cast<char32_t>(std::stoul(std::string(text.substr(i + 2, 4)), nullptr, 16)));
            i += 7;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// The parts of a zip package by name; empty when it is not one.
inline std::map<std::string, std::string> packageParts(const QString &path)
{
    std::map<std::string, std::string> parts;
    int code = 0;
    // The package is opened read-only, and a failure to open gives an empty map.
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!archive)
        return parts;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        // Entries whose stat fails are skipped.
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0)
            continue;
        // The buffer is sized from the entry's stated size, so an entry that cannot be opened is
        // kept as that many zero bytes.
        std::string bytes(stat.size, '\0');
        if (zip_file_t *file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0)) {
            zip_fread(file, bytes.data(), bytes.size());
            zip_fclose(file);
        }
        parts[stat.name] = std::move(bytes);
    }
    // Closes the archive without writing anything back.
    zip_discard(archive);
    return parts;
}

// The workbook of the input is written, every part of it is well-formed XML and
// every text reads back as given; or, when a text holds a NUL, it is refused and
// no file is left at `path`.
inline std::string checkWorkbook(std::string_view bytes, const QString &path)
{
    const WorkbookInput input = workbookInputOf(bytes);
    const std::vector<std::string> texts = input.texts();
    // Any text holding a NUL means the export must refuse.
    const bool mustRefuse = std::any_of(texts.begin(), texts.end(),
                                        [](const std::string &t) { return t.find('\0') != std::string::npos; });
    // Any earlier file is removed first, so the check for a file left after a refusal sees only
    // this export's output.
    QFile::remove(path);
    const carvalis::Outcome written = carvalis::writeWorkbook(path, input.records, input.facteurs, input.sums);
    const std::string where = " for " + shown(bytes);
    if (!written) {
        // A refusal passes only when it was required, left no file behind and carries a message.
        const bool left = QFile::exists(path);
        QFile::remove(path);
        if (!mustRefuse)
            return "export refused: " + written.problem().message + where;
        if (left)
            return "a refused export left a file" + where;
        return written.problem().message.empty() ? "refused without a message" + where : std::string();
    }
    if (mustRefuse)
        return "a text with a NUL was written" + where;
    const std::map<std::string, std::string> parts = packageParts(path);
    QFile::remove(path);
    std::set<std::string> stored;
    for (const auto &[name, text] : parts) {
        // Only XML and relationship parts are parsed. Each must read to its end without an error.
        if (!(name.ends_with(".xml") || name.ends_with(".rels")))
            continue;
        QXmlStreamReader xml(QByteArray::fromStdString(text));
        // Only the <t> elements of the shared strings part are collected, each one unescaped.
        const bool strings = name == "xl/sharedStrings.xml";
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement && strings && xml.name() == QLatin1String("t"))
                stored.insert(unescapedWorkbookText(xml.readElementText().toStdString()));
        if (xml.hasError())
            return name + " is not well-formed XML: " + xml.errorString().toStdString() + where;
    }
    // Every non-empty input text must appear among the stored strings. Empty texts are not
    // required to appear.
    for (const std::string &text : texts)
        if (!text.empty() && !stored.count(text))
            return "the text " + shown(text) + " does not read back from the workbook" + where;
    return {};
}

} // namespace fuzzcheck
