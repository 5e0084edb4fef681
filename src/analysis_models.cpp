/*
 * Keeps two Qt models for the Analysis tab. ResultTableModel holds one ResultTable, replaced whole
 * by setTable, and answers each role of a cell from that cell's double or string.
 * CheckableItemListModel holds the items, their labels made once per setItems, and one tick flag
 * per row. setData flips a flag and signals checkedChanged, and checkedRows reads the flags back
 * in row order.
 */
#include "analysis_models.h"

#include "allocation_keys.h"
#include "number_format.h"
#include "utf8_text.h"

namespace carvalis {

void ResultTableModel::setTable(ResultTable table)
{
    // The reset makes views drop every index into the old table before the new one, maybe of
    // another size, takes its place.
    beginResetModel();
    m_table = std::move(table);
    endResetModel();
}

int ResultTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_table.rows.size());
}

int ResultTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_table.header.size());
}

QVariant ResultTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    // Each cell holds either a double or a std::string: get_if gives the number or null, and the
    // text branches below read the string.
    const TableCell &cell = m_table.rows[std::size_t(index.row())][std::size_t(index.column())];
    const double *number = std::get_if<double>(&cell);
    switch (role) {
    case Qt::DisplayRole:
        // The column's style decides the digits shown, e.g. four decimals for a share column.
        return number ? toQString(readableNumber(*number, m_table.styleOf(std::size_t(index.column()))))
                      : toQString(std::get<std::string>(cell));
    case Qt::ToolTipRole:
        // The exact value behind the digits shown.
        return number ? toQString(exactForReader(*number)) : toQString(std::get<std::string>(cell));
    case Qt::UserRole:
        // copiedCell in analysis_widgets tells numbers from texts by this variant's type, so a
        // number must stay a double here.
        return number ? QVariant(*number) : QVariant(toQString(std::get<std::string>(cell)));
    case Qt::TextAlignmentRole:
        // An empty variant leaves text cells at the view's default alignment.
        return number ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    default:
        return {};
    }
}

QVariant ResultTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // A second view of the model (a table's frozen column) may still ask for a
    // column of the table before a reset while it catches up with the reset.
    if (section < 0 || std::size_t(section) >= m_table.header.size())
        return {};
    return toQString(m_table.header[std::size_t(section)]);
}

void CheckableItemListModel::setItems(std::vector<ItemKey> items)
{
    beginResetModel();
    m_items = std::move(items);
    // Labels are built once here, so data() only indexes m_labels.
    m_labels.clear();
    m_labels.reserve(m_items.size());
    for (const ItemKey &item : m_items)
        m_labels.push_back(toQString(itemLabel(item)));
    m_checked.assign(m_items.size(), false);
    endResetModel();
    // Sent after the reset as well, because every tick was just cleared.
    emit checkedChanged();
}

std::vector<std::size_t> CheckableItemListModel::checkedRows() const
{
    std::vector<std::size_t> rows;
    for (std::size_t row = 0; row < m_checked.size(); ++row)
        if (m_checked[row])
            rows.push_back(row);
    return rows;
}

int CheckableItemListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

QVariant CheckableItemListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const std::size_t row = std::size_t(index.row());
    // A name longer than the list is wide is cut on screen: the tooltip holds it whole.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return m_labels[row];
    if (role == Qt::CheckStateRole)
        return m_checked[row] ? Qt::Checked : Qt::Unchecked;
    return {};
}

bool CheckableItemListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole)
        return false;
    // Any state other than Qt::Checked, PartiallyChecked among them, counts as unticked.
    const bool checked = value.toInt() == Qt::Checked;
    // An unchanged tick sends no signal, so checkedChanged means that a tick really changed.
    if (m_checked[std::size_t(index.row())] == checked)
        return true;
    m_checked[std::size_t(index.row())] = checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit checkedChanged();
    return true;
}

Qt::ItemFlags CheckableItemListModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable : Qt::NoItemFlags;
}

} // namespace carvalis
