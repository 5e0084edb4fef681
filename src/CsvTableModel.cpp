/*
 * Serves a shared, read-only table to Qt views as a sortable, editable model. Cells come from
 * TableData unless setData has stored an edit for them in a sparse map keyed by data row and
 * column, and edits win both on display and when sorting. Sorting moves no data: it builds
 * m_order, a permutation from view position to data row, and every access goes through dataRow, so
 * an empty m_order means file order. sort brackets the reorder with layout signals and remaps
 * persistent indexes in between, so selections follow their rows.
 */
#include "CsvTableModel.h"

#include "number_format.h"
#include "utf8_text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

using carvalis::ColumnType;

namespace {

// The missing value of floating columns, in edits and in sort keys alike.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Counts the char types as integers; bool is not listed, so a bool value takes the text route.
bool isIntegralVariant(const QVariant &value)
{
    switch (static_cast<QMetaType::Type>(value.userType())) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool isFloatingVariant(const QVariant &value)
{
    return value.userType() == QMetaType::Double || value.userType() == QMetaType::Float;
}

// Numbers are written by the system's own forms, never by the locale.
std::string variantText(const QVariant &value)
{
    if (isIntegralVariant(value))
        return carvalis::integerText(value.toLongLong());
    if (isFloatingVariant(value))
        return carvalis::shortestRoundTrip(value.toDouble());
    // Any other type, such as a string or a bool, is taken as its QVariant text.
    return carvalis::toUtf8(value.toString());
}

// Integral types pass through; a floating value converts only when whole and within int64, e.g.
// 3.0 gives 3 while 3.5, NaN and 1e19 give nothing; anything else is parsed from its text by
// readWholeNumber.
std::optional<std::int64_t> variantInteger(const QVariant &value)
{
    if (isIntegralVariant(value))
        return value.toLongLong();
    if (isFloatingVariant(value)) {
        const double x = value.toDouble();
        // 2^63 is the first double past the range of int64.
        if (x == std::trunc(x) && x >= -0x1p63 && x < 0x1p63)
            return static_cast<std::int64_t>(x);
        return std::nullopt;
    }
    return carvalis::readWholeNumber(variantText(value));
}

// Numeric types convert directly; text is parsed by readCellNumber, and text that does not parse
// becomes NaN, the column's missing value.
double variantFloating(const QVariant &value)
{
    if (isIntegralVariant(value) || isFloatingVariant(value))
        return value.toDouble();
    return carvalis::readCellNumber(variantText(value)).value_or(kNaN);
}

// A text sort key whose first eight bytes sit in the key itself, big-endian, so
// that most comparisons settle without reaching into the file's text.
// No fuzz model: TestCsvTableModel::sort (tests/tst_csv_table_model.cpp) holds it to code point order.
struct TextKey {
    // Packs the first eight bytes, most significant first, padding short texts with zero bytes,
    // e.g. "AB" gives 0x4142000000000000.
    explicit TextKey(std::string_view t) : text(t)
    {
        for (std::size_t i = 0; i < 8; ++i)
            head = head << 8 | (i < t.size() ? static_cast<unsigned char>(t[i]) : 0u);
    }
    // Byte order, which for UTF-8 is code point order.
    bool operator<(const TextKey &other) const
    {
        // As the bytes were packed big-endian and unsigned, comparing the heads as integers
        // compares the first eight bytes lexicographically.
        if (head != other.head)
            return head < other.head;
        if (text.size() <= 8 && other.text.size() <= 8)
            return text.size() < other.text.size(); // one is the other padded with zero bytes
        // Heads are equal here and at least one text is longer than eight bytes, so the bytes
        // after the head decide, an empty rest sorting first; string_view compares by unsigned
        // char, keeping byte order.
        return text.substr(std::min<std::size_t>(8, text.size())) <
               other.text.substr(std::min<std::size_t>(8, other.text.size()));
    }

    std::uint64_t head = 0;
    // A view into the table's text or into an edited cell in m_edited, so a key must not outlive
    // the sort that builds it.
    std::string_view text;
};

// Rows whose key is missing go last in either direction; equal keys keep file order.
template <class Key, class KeyOf>
std::vector<std::uint32_t> rowsOrderedBy(std::size_t rowCount, KeyOf keyOf, bool descending)
{
    std::vector<std::pair<Key, std::uint32_t>> present;
    std::vector<std::uint32_t> missing;
    present.reserve(rowCount);
    for (std::uint32_t row = 0; row < rowCount; ++row) {
        if (const std::optional<Key> key = keyOf(row))
            present.emplace_back(*key, row);
        else
            missing.push_back(row);
    }
    // Descending flips the answer for unequal keys, while ties fall back to ascending data row in
    // both directions, which keeps the sort stable; e.g. keys 5, 3, 5 on rows 0, 1, 2 sorted
    // descending give rows 0, 2, 1.
    std::sort(present.begin(), present.end(), [descending](const auto &a, const auto &b) {
        if (a.first < b.first)
            return !descending;
        if (b.first < a.first)
            return descending;
        return a.second < b.second;
    });
    std::vector<std::uint32_t> order;
    order.reserve(rowCount);
    for (const auto &entry : present)
        order.push_back(entry.second);
    order.insert(order.end(), missing.begin(), missing.end());
    return order;
}

// Row in the high 32 bits, column in the low 32, e.g. row 2, column 5 gives 0x0000000200000005.
std::uint64_t cellKey(std::size_t row, int column)
{
    return (static_cast<std::uint64_t>(row) << 32) | static_cast<std::uint32_t>(column);
}

} // namespace

CsvTableModel::CsvTableModel(QObject *parent)
    : CsvTableModel(std::make_shared<const carvalis::TableData>(), parent)
{
}

// A null table is replaced by an empty one, so m_table is never null afterwards.
CsvTableModel::CsvTableModel(std::shared_ptr<const carvalis::TableData> table, QObject *parent)
    : QAbstractTableModel(parent), m_table(table ? std::move(table) : std::make_shared<const carvalis::TableData>())
{
}

QVariant CsvTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || section < 0)
        return {};
    if (orientation == Qt::Horizontal)
        return section < columnCount() ? carvalis::toQString(m_table->columnName(section)) : QVariant();
    if (section >= rowCount())
        return {};
    // Labels read from the file belong to their rows and follow them in a sort.
    if (m_table->labelCellCount() > 0)
        return carvalis::toQString(m_table->rowLabel(dataRow(section)));
    // Without label cells the section number is returned, which is the view position, not the data
    // row.
    return section;
}

QVariant CsvTableModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    return carvalis::toQString(displayText(dataRow(index.row()), index.column()));
}

bool CsvTableModel::setData(const QModelIndex &index, const QVariant &value, int)
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return true;
    const ColumnType type = m_table->columnType(index.column());
    // The edit is keyed by data row, so it stays with its row across later sorts; every branch
    // below overwrites the entry that operator[] creates.
    EditedCell &cell = m_edited[cellKey(dataRow(index.row()), index.column())];
    const bool emptyText = value.userType() == QMetaType::QString && value.toString().isEmpty();
    // A text column stores the text form of any value; in numeric columns an empty text becomes
    // missing, NaN for floating and monostate for integer. So edits in a floating column always
    // hold a double and those in a text column always a string, which sortedRows relies on.
    if (type == ColumnType::Text)
        cell = variantText(value);
    else if (emptyText)
        cell = type == ColumnType::Floating ? EditedCell(kNaN) : EditedCell();
    else if (type == ColumnType::Floating)
        cell = variantFloating(value);
    else if (const std::optional<std::int64_t> integer = variantInteger(value))
        cell = *integer;
    else
        cell = std::monostate();
    return true;
}

int CsvTableModel::rowCount(const QModelIndex &) const { return static_cast<int>(m_table->rowCount()); }

int CsvTableModel::columnCount(const QModelIndex &) const { return m_table->columnCount(); }

void CsvTableModel::sort(int column, Qt::SortOrder order)
{
    // An out-of-range column leaves the order and the layout untouched.
    if (column < 0 || column >= columnCount())
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<std::uint32_t> newOrder = sortedRows(column, order == Qt::DescendingOrder);
    // Runs before m_order is replaced, because it reads the old positions through dataRow.
    movePersistentIndexes(newOrder);
    m_order = std::move(newOrder);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

std::size_t CsvTableModel::dataRow(int position) const
{
    const auto p = static_cast<std::size_t>(position);
    // No bounds check; callers first compare the position with rowCount or pass a valid index.
    return m_order.empty() ? p : m_order[p];
}

const CsvTableModel::EditedCell *CsvTableModel::editedCell(std::size_t row, int column) const
{
    if (m_edited.empty())
        return nullptr;
    const auto found = m_edited.find(cellKey(row, column));
    return found == m_edited.end() ? nullptr : &found->second;
}

std::string CsvTableModel::displayText(std::size_t row, int column) const
{
    const EditedCell *edited = editedCell(row, column);
    if (!edited)
        return m_table->displayText(row, column);
    if (const auto *integer = std::get_if<std::int64_t>(edited))
        return carvalis::integerText(*integer);
    if (const auto *floating = std::get_if<double>(edited))
        return carvalis::shortestRoundTrip(*floating);
    if (const auto *text = std::get_if<std::string>(edited))
        return *text;
    return std::string(carvalis::kMissingText);
}

// Sort keys are built here, for the one column, and dropped afterwards.
std::vector<std::uint32_t> CsvTableModel::sortedRows(int column, bool descending) const
{
    const std::size_t rows = m_table->rowCount();
    switch (m_table->columnType(column)) {
    case ColumnType::Integer:
        return rowsOrderedBy<std::int64_t>(rows, [&](std::uint32_t row) -> std::optional<std::int64_t> {
            // An integer-column edit that is not an integer counts as missing; untouched cells
            // take integerAt, whose empty result also counts as missing.
            if (const EditedCell *edited = editedCell(row, column)) {
                if (const auto *integer = std::get_if<std::int64_t>(edited))
                    return *integer;
                return std::nullopt;
            }
            return m_table->integerAt(row, column);
        }, descending);
    case ColumnType::Floating:
        return rowsOrderedBy<double>(rows, [&](std::uint32_t row) -> std::optional<double> {
            const EditedCell *edited = editedCell(row, column);
            const double value = edited ? std::get<double>(*edited) : m_table->floatingAt(row, column);
            // NaN is how a floating column holds a missing value.
            return std::isnan(value) ? std::nullopt : std::optional<double>(value);
        }, descending);
    case ColumnType::Text:
        break;
    }
    return rowsOrderedBy<TextKey>(rows, [&](std::uint32_t row) -> std::optional<TextKey> {
        if (const EditedCell *edited = editedCell(row, column))
            return TextKey(std::get<std::string>(*edited));
        // Unedited empty text counts as missing, while an edited text is always used as a key.
        const std::string_view text = m_table->cellText(row, column);
        return text.empty() ? std::nullopt : std::optional<TextKey>(TextKey(text));
    }, descending);
}

// Keeps the view's selection and current cell on the same rows across a sort.
void CsvTableModel::movePersistentIndexes(const std::vector<std::uint32_t> &newOrder)
{
    // Builds the inverse of newOrder, data row to new position, e.g. newOrder {2, 0, 1} gives
    // newPosition {1, 2, 0}; each persistent index goes from its old position to its data row
    // through the current m_order, then to its new position.
    const QModelIndexList from = persistentIndexList();
    if (from.isEmpty())
        return;
    std::vector<std::uint32_t> newPosition(newOrder.size());
    for (std::size_t pos = 0; pos < newOrder.size(); ++pos)
        newPosition[newOrder[pos]] = static_cast<std::uint32_t>(pos);
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &index : from)
        to.append(index.isValid()
                      ? createIndex(static_cast<int>(newPosition[dataRow(index.row())]), index.column())
                      : QModelIndex());
    changePersistentIndexList(from, to);
}
