// Fuzz target: the raw view's table-data reader on the records of any bytes:
// refusals, column names and types, every cell's value and display text.

#include "properties.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    fuzzcheck::require(fuzzcheck::checkTableData(bytes));
    return 0;
}
