#include "table_data.h"

#include "number_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace carvalis {
namespace {

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the run of ASCII digits that starts at `pos`.
std::size_t digitRun(std::string_view s, std::size_t pos)
{
    std::size_t end = pos;
    while (end < s.size() && isAsciiDigit(s[end]))
        ++end;
    return end - pos;
}

// True for the plain form in which numbers are nearly always written: digits,
// an optional fraction and an optional exponent, no sign, nothing around. The
// number syntax reads every such text exactly as from_chars does, so these skip
// its slower general path.
bool isPlainNumeral(std::string_view s)
{
    std::size_t pos = digitRun(s, 0);
    if (pos == 0)
        return false;
    if (pos < s.size() && s[pos] == '.') {
        const std::size_t fraction = digitRun(s, pos + 1);
        if (fraction == 0)
            return false;
        pos += 1 + fraction;
    }
    if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
        ++pos;
        if (pos < s.size() && (s[pos] == '+' || s[pos] == '-'))
            ++pos;
        const std::size_t exponent = digitRun(s, pos);
        if (exponent == 0)
            return false;
        pos += exponent;
    }
    return pos == s.size();
}

std::string_view withoutSign(std::string_view text)
{
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        text.remove_prefix(1);
    return text;
}

// Whether the cell reads as a number, without working out its value: a plain
// numeral always does (one out of range reads as an infinity or a zero).
bool isCellNumber(std::string_view text)
{
    return isPlainNumeral(withoutSign(text)) || parseNumber(text).has_value();
}

// How the cells of a column met so far allow it to be typed.
ColumnType demote(ColumnType type, std::string_view cell)
{
    switch (type) {
    case ColumnType::Integer:
        if (cell.empty())
            return ColumnType::Floating;
        if (readWholeNumber(cell))
            return ColumnType::Integer;
        return isCellNumber(cell) ? ColumnType::Floating : ColumnType::Text;
    case ColumnType::Floating:
        return cell.empty() || isCellNumber(cell) ? ColumnType::Floating : ColumnType::Text;
    case ColumnType::Text:
        break;
    }
    return ColumnType::Text;
}

std::string countOf(std::size_t n, const char *singular, const char *plural)
{
    return std::to_string(n) + ' ' + (n == 1 ? singular : plural);
}

std::string tooManyCells(int cells, int labels, int columns)
{
    const auto n = [](int count) { return static_cast<std::size_t>(count); };
    std::string message = countOf(n(cells), "field", "fields") + ", more than the ";
    if (labels > 0)
        message += countOf(n(labels), "row label", "row labels") + " and ";
    return message + countOf(n(columns), "column", "columns") + " of the header";
}

} // namespace

std::optional<std::int64_t> readWholeNumber(std::string_view text)
{
    const bool negative = !text.empty() && text[0] == '-';
    text = withoutSign(text);
    if (text.empty())
        return std::nullopt;
    // The magnitude of the most negative value is one more than the largest.
    const std::uint64_t limit =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    std::uint64_t magnitude = 0;
    // Eighteen digits cannot overflow: most cells take this way, with no bound to check.
    if (text.size() <= 18) {
        for (char c : text) {
            if (!isAsciiDigit(c))
                return std::nullopt;
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
        }
        return negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    }
    for (char c : text) {
        if (!isAsciiDigit(c))
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative)
        return static_cast<std::int64_t>(magnitude);
    return magnitude == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
}

std::optional<double> readCellNumber(std::string_view text)
{
    const std::string_view digits = withoutSign(text);
    const bool negative = !text.empty() && text[0] == '-';
    if (isPlainNumeral(digits)) {
        double value;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                                  std::chars_format::general);
        if (error == std::errc() && end == digits.data() + digits.size())
            return negative ? -value : value;
    }
    return parseNumber(text);
}

std::string integerText(std::int64_t value)
{
    std::array<char, 24> buffer;
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

Expected<TableShape::Row> TableShape::take(const RecordStore &store, std::size_t record)
{
    const int cells = store.fieldCount(record);
    if (cells == 0)
        return Row::Skipped;
    if (!m_haveHeader) {
        m_haveHeader = true;
        m_columns = cells;
        return Row::Header;
    }
    if (!m_haveData && cells > m_columns)
        m_labelCells = cells - m_columns;
    m_haveData = true;
    if (cells > m_labelCells + m_columns)
        return Problem{tooManyCells(cells, m_labelCells, m_columns), store.line(record)};
    return Row::Data;
}

std::string_view TableData::columnName(int column) const
{
    const std::string_view name = m_store->markedField(m_header, m_nameMarks, column);
    return column == 0 ? withoutByteOrderMark(name) : name;
}

std::string_view TableData::cellText(std::size_t row, int column) const
{
    const std::uint32_t record = m_rowRecord[row];
    const int field = m_labelCells + column;
    if (field >= m_store->fieldCount(record))
        return {};
    return m_store->field(record, field);
}

std::string TableData::rowLabel(std::size_t row) const
{
    std::vector<std::string_view> cells;
    m_store->splitFields(m_rowRecord[row], cells);
    cells.resize(static_cast<std::size_t>(m_labelCells));
    std::string label;
    for (std::size_t f = 0; f < cells.size(); ++f) {
        if (f > 0)
            label += " / ";
        label += cells[f].empty() ? kMissingText : cells[f];
    }
    return label;
}

std::int64_t TableData::integerAt(std::size_t row, int column) const
{
    return readWholeNumber(cellText(row, column)).value_or(0);
}

double TableData::floatingAt(std::size_t row, int column) const
{
    return readCellNumber(cellText(row, column)).value_or(std::numeric_limits<double>::quiet_NaN());
}

std::string TableData::displayText(std::size_t row, int column) const
{
    switch (columnType(column)) {
    case ColumnType::Integer:
        return integerText(integerAt(row, column));
    case ColumnType::Floating:
        return shortestRoundTrip(floatingAt(row, column));
    case ColumnType::Text:
        break;
    }
    const std::string_view text = cellText(row, column);
    return std::string(text.empty() ? kMissingText : text);
}

Expected<std::shared_ptr<const TableData>> readTableData(std::shared_ptr<const RecordStore> records)
{
    const RecordStore &store = *records;
    const std::size_t recordCount = store.recordCount();
    std::size_t header = 0;
    while (header < recordCount && store.fieldCount(header) == 0)
        ++header;
    if (header == recordCount)
        return noHeaderRow();

    auto table = std::make_shared<TableData>();
    const int columns = store.fieldCount(header);
    table->m_header = static_cast<std::uint32_t>(header);
    table->m_nameMarks = store.fieldMarks(header);

    table->m_columns = columns;

    // Every column starts as integer and only ever moves towards text. A row
    // with fewer cells than columns has the rest missing, which makes a column
    // floating at most: that is done once at the end, for the columns past the
    // shortest row, rather than for every column on every row, as a header can
    // hold as many names as it has bytes.
    std::vector<ColumnType> &types = table->m_types;
    std::size_t filledByAll = static_cast<std::size_t>(columns);
    table->m_rowRecord.reserve(recordCount - header - 1);
    TableShape shape;
    std::vector<std::string_view> cells;
    for (std::size_t r = header; r < recordCount; ++r) {
        const Expected<TableShape::Row> row = shape.take(store, r);
        if (!row)
            return row.problem();
        if (*row != TableShape::Row::Data)
            continue;
        const auto labels = static_cast<std::size_t>(shape.labelCells());
        store.splitFields(r, cells);
        const std::size_t filled = cells.size() > labels ? cells.size() - labels : 0;
        filledByAll = std::min(filledByAll, filled);
        if (filled > types.size())
            types.resize(filled, ColumnType::Integer);
        for (std::size_t c = 0; c < filled; ++c)
            if (types[c] != ColumnType::Text)
                types[c] = demote(types[c], cells[labels + c]);
        table->m_rowRecord.push_back(static_cast<std::uint32_t>(r));
    }
    for (std::size_t c = filledByAll; c < types.size(); ++c)
        types[c] = demote(types[c], std::string_view());
    if (!table->m_rowRecord.empty())
        table->m_typeOfUnfilled = demote(ColumnType::Integer, std::string_view());
    table->m_labelCells = shape.labelCells();
    table->m_rowRecord.shrink_to_fit();
    table->m_store = std::move(records);
    return std::shared_ptr<const TableData>(std::move(table));
}

Expected<std::shared_ptr<const TableData>> readTableDataFile(const QString &path)
{
    Expected<std::shared_ptr<const RecordStore>> records = readRecordFile(path);
    if (!records)
        return records.problem();
    return readTableData(std::move(records).value());
}

} // namespace carvalis
