#pragma once
// Databases of any size for the benchmarks, made from the example database.

#include <QString>

#include <cstddef>
#include <string>

namespace benchsupport {

// A database of `records` records: the items of the example database copied
// again and again, each copy under a breed of its own, so every item computes.
std::string exampleLikeDatabase(std::size_t records);

// The same, written once per size into a temporary folder; returns its path.
QString exampleLikeDatabaseFile(std::size_t records);

// Resident memory of the process now, in bytes; freed heap is handed back
// first so that what an earlier benchmark left behind does not count.
double residentBytes();
// The most the process has held at once, in bytes.
double peakResidentBytes();

} // namespace benchsupport
