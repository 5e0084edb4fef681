#pragma once
// How the window's tables fit their texts on screens of every size: cut cell
// texts readable as tooltips, rows one text line high, raw-view columns as wide
// as their header labels.

#include <initializer_list>

class QTableView;
class QTableWidget;

namespace carvalis {

// From now on, a cell of each table whose text does not fit its column carries
// its whole text as its tooltip, and loses it once the text fits again: after
// every change of a text (written by the window, typed, or taken away) and of a
// column width. A drop-down list that a cell holds at this call does the same
// with its current text.
void showCutTextsAsTooltips(std::initializer_list<QTableWidget *> tables);

// Every row of the table as high as one line of its font needs.
void fitRowsToFont(QTableView *table);

// The height at which `table` shows its header and every row, with room for
// its sideways scroll bar when its columns are wider than it.
int heightForRows(const QTableView *table);

// Each column as wide as its header label needs, measured on the header alone,
// so that the time does not grow with the number of rows.
void fitColumnsToHeader(QTableView *table);

} // namespace carvalis
