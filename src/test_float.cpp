/*
 * Tests whether a whole text reads as a number, through parseNumber.
 */
#include "test_float.h"

#include "number_format.h"

#include <QString>

namespace carvalis {

bool isfloat(const QString &value) { return parseNumber(value).has_value(); }

} // namespace carvalis
