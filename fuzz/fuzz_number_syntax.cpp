// Fuzz target: the number syntax and the shortest round-trip form. The input is
// read as a number text and, 8 bytes at a time, as the bits of doubles to write.

#include "properties.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    fuzzcheck::require(fuzzcheck::checkNumberText(bytes));
    fuzzcheck::require(fuzzcheck::checkDoublesOf(bytes));
    return 0;
}
