#pragma once
// The raw view's table: a delimited file with a header row, read into typed
// columns. It copies no cell text: every cell is a view into the shared record
// store, and a column keeps only its type; typed values and display texts are
// worked out when asked for.

#include "outcome.h"
#include "record_io.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QString;

namespace carvalis {

enum class ColumnType : std::uint8_t { Integer, Floating, Text };

class TableData {
public:
    std::size_t rowCount() const { return m_rowRecord.size(); }
    int columnCount() const { return static_cast<int>(m_names.size()); }

    std::string_view columnName(int column) const { return m_names[static_cast<std::size_t>(column)]; }
    ColumnType columnType(int column) const { return m_types[static_cast<std::size_t>(column)]; }

    // The cell as written in the file, unquoted; empty when the cell is missing.
    std::string_view cellText(std::size_t row, int column) const;
    bool isMissing(std::size_t row, int column) const { return cellText(row, column).empty(); }

    // Typed values. integerAt is for integer columns (whose cells are never
    // missing); floatingAt for floating columns, NaN when the cell is missing.
    std::int64_t integerAt(std::size_t row, int column) const;
    double floatingAt(std::size_t row, int column) const;

    // What the raw view shows: an integer in decimal digits, a floating value in
    // the shortest round-trip form (so 5 beside 5.5 shows 5.0), a text unchanged,
    // a missing cell "nan".
    std::string displayText(std::size_t row, int column) const;

    // 1-based line of the file on which the row starts.
    std::uint32_t line(std::size_t row) const { return m_store->line(m_rowRecord[row]); }

private:
    friend Expected<std::shared_ptr<const TableData>> readTableData(std::shared_ptr<const RecordStore> records);

    std::shared_ptr<const RecordStore> m_store;
    std::vector<std::string_view> m_names;     // views into the store
    std::vector<ColumnType> m_types;
    std::vector<std::uint32_t> m_rowRecord;    // store record of each data row
};

// Builds the table from tokenized records: empty lines are skipped wherever they
// stand, the first remaining record names the columns (a leading byte-order mark
// is dropped from the first name), every further record is a data row. A row
// shorter than the header has its last cells missing; a longer one fails the
// reading, with its line. An empty cell is missing. A column is integer when all
// of its cells are whole numbers that fit 64 bits, floating when every
// non-missing cell is a number, text otherwise.
Expected<std::shared_ptr<const TableData>> readTableData(std::shared_ptr<const RecordStore> records);

// The same, from a file's path.
Expected<std::shared_ptr<const TableData>> readTableDataFile(const QString &path);

// A cell text read as a whole number: optional sign then ASCII digits, fitting
// 64 bits; nothing else.
std::optional<std::int64_t> readWholeNumber(std::string_view text);

// A cell text read as a number by the system's number syntax.
std::optional<double> readCellNumber(std::string_view text);

// The display forms shared with edited cells; a floating value shows in
// shortestRoundTrip form.
std::string integerText(std::int64_t value);
inline constexpr std::string_view kMissingText = "nan";

} // namespace carvalis
