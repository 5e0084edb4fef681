#pragma once
// Where an item's workbook keeps its sums per destination and the chart of
// them: the export puts them there, and the rewriting of its numbers
// (workbook_exact_numbers) finds them again there. Both take it from here.

#include <cstdint>
#include <string>

namespace carvalis {

// The sheet of the sums per destination, the third of the workbook, and the
// package parts that hold it and its chart.
extern const char *const kDestinationSheet;
extern const char *const kDestinationSheetPart;
extern const char *const kChartPart;

// A cell's name, "B2" for row 1, column 1 (both counted from 0).
std::string cellName(std::uint32_t row, std::uint16_t col);
// The cells B to D of a destination's row, the values of its chart series.
std::string seriesValues(std::uint32_t row);
// A range of the destination sheet as the chart's formulas name it.
std::string destinationRange(const std::string &cells);

} // namespace carvalis
