#pragma once
// A table written row by row, described once as its columns: each column's
// title and how its cell comes from a row. The header and every row are written
// from that one description, so they cannot drift apart; another output format
// is another TableSink (record_io.h) taking the same cells.

#include "coproduct_record.h"
#include "record_io.h"

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace carvalis {

// A cell: a text (empty for a cell left blank) or a number.
using OutputCell = std::variant<std::string_view, double>;

// `Row` is whatever tells one row apart: indices into the results it shows.
template <class Row>
struct OutputColumn {
    std::string title;
    std::function<OutputCell(const Row &row)> cell;
};

template <class Row>
using OutputColumns = std::vector<OutputColumn<Row>>;

// The titles as one row, then each row's cells, into any output format.
void writeCell(TableSink &out, const OutputCell &cell);

template <class Row>
void writeHeader(TableSink &out, const OutputColumns<Row> &columns)
{
    for (const OutputColumn<Row> &column : columns)
        out.addText(column.title);
    out.endRecord();
}

template <class Row>
void writeRow(TableSink &out, const OutputColumns<Row> &columns, const Row &row)
{
    for (const OutputColumn<Row> &column : columns)
        writeCell(out, column.cell(row));
    out.endRecord();
}

// The four columns that name an item (Species, Breed, Category, Rearing
// Method), for rows whose `item` points to its key.
template <class Row>
OutputColumns<Row> itemKeyColumns()
{
    return {
        {titres[Species], [](const Row &row) -> OutputCell { return row.item->species; }},
        {titres[Breed], [](const Row &row) -> OutputCell { return row.item->breed; }},
        {titres[Category], [](const Row &row) -> OutputCell { return row.item->category; }},
        {titres[RearingMethod], [](const Row &row) -> OutputCell { return row.item->rearing; }},
    };
}

// `columns` followed by `more`.
template <class Row>
OutputColumns<Row> joined(OutputColumns<Row> columns, const OutputColumns<Row> &more)
{
    columns.insert(columns.end(), more.begin(), more.end());
    return columns;
}

} // namespace carvalis
