#pragma once
// The models behind the Analysis tab: a result table shown read-only (numbers as
// their column's style says: shares with four decimals, other quantities with
// four significant digits; every digit as the tooltip, the exact double under
// Qt::UserRole), and the list of every item of a database with a tick box each.

#include "coproduct_record.h"
#include "result_table.h"

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QString>

#include <vector>

namespace carvalis {

class ResultTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setTable(ResultTable table);
    const ResultTable &table() const { return m_table; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    ResultTable m_table;
};

// Items in the order given, each unticked at first. Ticking keeps the order of
// the list, whatever the order of the clicks.
class CheckableItemListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setItems(std::vector<ItemKey> items);
    const std::vector<ItemKey> &items() const { return m_items; }
    // Rows of the ticked items, in list order.
    std::vector<std::size_t> checkedRows() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    void checkedChanged();

private:
    std::vector<ItemKey> m_items;
    std::vector<QString> m_labels;
    std::vector<bool> m_checked;
};

} // namespace carvalis
