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
    int columnCount() const { return m_columns; }

    std::string_view columnName(int column) const;

    // Leading cells of every row that label it rather than fill a column: as many
    // as the first data row has cells beyond the header's names, usually none.
    int labelCellCount() const { return m_labelCells; }
    // What the row's label cells show: each as a text cell shows, joined by " / ".
    std::string rowLabel(std::size_t row) const;
    ColumnType columnType(int column) const
    {
        const auto c = static_cast<std::size_t>(column);
        return c < m_types.size() ? m_types[c] : m_typeOfUnfilled;
    }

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
    // The header's names are found in its record by marks: a header can hold as
    // many names as it has bytes, and a view of each would take sixteen times its size.
    std::uint32_t m_header = 0;
    std::vector<std::uint32_t> m_nameMarks;
    int m_columns = 0;
    // The types of the columns that some row has a cell in; the columns past
    // them, as many as a header's bytes, all have one type.
    std::vector<ColumnType> m_types;
    ColumnType m_typeOfUnfilled = ColumnType::Integer;
    std::vector<std::uint32_t> m_rowRecord;    // store record of each data row
    int m_labelCells = 0;
};

// The table-data reader's rules on the shape of its rows, applied record by
// record in file order, so that a reading can stop at the first fault.
class TableShape {
public:
    enum class Row { Skipped, Header, Data };
    // What the record is, given those before it, or its fault.
    Expected<Row> take(const RecordStore &store, std::size_t record);
    int columns() const { return m_columns; }
    int labelCells() const { return m_labelCells; }

private:
    bool m_haveHeader = false;
    bool m_haveData = false;
    int m_columns = 0;
    int m_labelCells = 0;
};

// Builds the table from tokenized records: empty lines are skipped wherever they
// stand, the first remaining record names the columns (a leading byte-order mark
// is dropped from the first name), every further record is a data row. When the
// first data row has more cells than the header has names, its surplus leading
// cells, and as many leading cells of every row, are the rows' labels. A row
// shorter than the labels and columns has its last cells missing; a longer one
// fails the reading, with its line. An empty cell is missing. A column is integer when all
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
