#pragma once
// The number test of the new item's checks.

class QString;

namespace carvalis {

// True when the whole text reads as a number by the number syntax of database
// fields (blanks around, sign, exponent, inf/infinity/nan in any case allowed).
bool isfloat(const QString &value);

} // namespace carvalis
