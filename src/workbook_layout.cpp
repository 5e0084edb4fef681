/*
 * Holds the destination sheet's name and package parts, and builds the A1 cell names and ranges by
 * which the export and the number rewriting both find the sums and the chart.
 */
#include "workbook_layout.h"

#include <xlsxwriter.h>

namespace carvalis {

const char *const kDestinationSheet = "AF by destination";
const char *const kDestinationSheetPart = "xl/worksheets/sheet3.xml";
const char *const kChartPart = "xl/charts/chart1.xml";

std::string cellName(std::uint32_t row, std::uint16_t col)
{
    char cell[LXW_MAX_CELL_NAME_LENGTH];
    lxw_rowcol_to_cell(cell, row, col);
    return cell;
}

std::string destinationRange(const std::string &cells)
{
    return std::string("'") + kDestinationSheet + "'!" + cells;
}

std::string seriesValues(std::uint32_t row)
{
    // Rows are counted from 0 but A1 names from 1: row 2 gives $B$3:$D$3.
    const std::string r = std::to_string(row + 1);
    return "$B$" + r + ":$D$" + r;
}

} // namespace carvalis
