/*
 * Sends one cell to a TableSink: a double as a number, anything else as text.
 */
#include "output_columns.h"

namespace carvalis {

void writeCell(TableSink &out, const OutputCell &cell)
{
    if (const double *number = std::get_if<double>(&cell))
        out.addNumber(*number);
    else
        out.addText(std::get<std::string_view>(cell));
}

} // namespace carvalis
