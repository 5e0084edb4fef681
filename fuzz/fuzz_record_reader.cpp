// Fuzz target: the record reader against the plain model of the format, and
// the record writer's text read back.

#include "properties.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    fuzzcheck::require(fuzzcheck::checkRecordReader(bytes));
    return 0;
}
