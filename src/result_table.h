#pragma once
// A table of texts and numbers with a title and a header row: what the window
// shows, the command line writes and a workbook sheet holds, numbers exact.

#include "number_format.h"

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

namespace carvalis {

using TableCell = std::variant<std::string, double>;

struct ResultTable {
    std::string title;
    std::vector<std::string> header;
    std::vector<std::vector<TableCell>> rows;
    // How each column's numbers are shown to a reader, set where the table is
    // built; a column not listed holds shares (four decimals).
    std::vector<NumberStyle> styles{};

    NumberStyle styleOf(std::size_t column) const
    {
        return column < styles.size() ? styles[column] : NumberStyle::Share;
    }
    // Columns [first, last) show their numbers in `style`.
    void setStyle(std::size_t first, std::size_t last, NumberStyle style)
    {
        if (styles.size() < last)
            styles.resize(last, NumberStyle::Share);
        for (std::size_t c = first; c < last; ++c)
            styles[c] = style;
    }
};

} // namespace carvalis
