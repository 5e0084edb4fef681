#pragma once
// A table of texts and numbers with a title and a header row: what the window
// shows, the command line writes and a workbook sheet holds, numbers exact.

#include <string>
#include <variant>
#include <vector>

namespace carvalis {

using TableCell = std::variant<std::string, double>;

struct ResultTable {
    std::string title;
    std::vector<std::string> header;
    std::vector<std::vector<TableCell>> rows;
};

} // namespace carvalis
