#pragma once
// The raw view's table model: the table of a database file as read by the
// table-data reader, shown cell by cell, sortable by any column.

#include "table_data.h"

#include <QAbstractTableModel>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

class CsvTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Without a table the model is empty: no rows, no columns.
    explicit CsvTableModel(QObject *parent = nullptr);
    explicit CsvTableModel(std::shared_ptr<const carvalis::TableData> table, QObject *parent = nullptr);

    // Horizontal: the column name; vertical: the row label, which is the row's
    // position (labels stay 0, 1, 2, ... from the top after a sort), or the row's
    // label cells when the file gives them (these follow their row).
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // The cell's display text, for the display role only.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Stores the value into the cell, converted to the column's type (a value that
    // does not convert, or an empty text in a numeric column, becomes missing).
    // Sends no change notification and always returns true.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    // Numbers by value, texts by code point; missing values last either way.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    // An edited cell: missing, or a value of its column's type.
    using EditedCell = std::variant<std::monostate, std::int64_t, double, std::string>;

    std::size_t dataRow(int position) const;
    const EditedCell *editedCell(std::size_t row, int column) const;
    std::string displayText(std::size_t row, int column) const;
    std::vector<std::uint32_t> sortedRows(int column, bool descending) const;
    void movePersistentIndexes(const std::vector<std::uint32_t> &newOrder);

    std::shared_ptr<const carvalis::TableData> m_table;
    // Data row shown at each position; empty while the rows stand in file order.
    std::vector<std::uint32_t> m_order;
    // Cells changed by setData, by data row and column; few, so kept aside.
    std::unordered_map<std::uint64_t, EditedCell> m_edited;
};
