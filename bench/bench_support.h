#pragma once
// Databases of any size for the benchmarks, made from the example database.

#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace benchsupport {

// A database of `records` records: the items of the example database copied
// again and again, each copy under a breed of its own, so every item computes.
std::string exampleLikeDatabase(std::size_t records);

// The same, written once per size into a temporary folder; returns its path.
QString exampleLikeDatabaseFile(std::size_t records);

// The header and `count` copies of the first example record, each changed by
// `change(record, i)` first (the changes add up from copy to copy).
std::string firstExampleRecordCopies(std::size_t count,
                                     const std::function<void(std::vector<std::string> &, std::size_t)> &change);

// A database of one item of `coproducts` co-products, each a copy of the first
// example record under a name of its own, "Coproduct i".
std::string oneLargeItem(std::size_t coproducts);
// The options of carvalis-cli that pick that item.
QStringList oneLargeItemOptions();

// Resident memory of the process now, in bytes; freed heap is handed back
// first so that what an earlier benchmark left behind does not count.
double residentBytes();
// The most the process has held at once, in bytes.
double peakResidentBytes();

// How far `work` raises the peak resident size, in bytes, run in a child
// process that does nothing else (so that no earlier benchmark's memory counts);
// -1 when it cannot be measured.
double peakRiseOf(const std::function<void()> &work);

// How a run of carvalis-cli in a child process ended: its exit status (-1 when
// it did not exit), the most it held at once, in bytes, and its wall-clock time
// in seconds.
struct CliProcessEnd {
    int status = -1;
    double peakBytes = 0;
    double seconds = 0;
};

// Runs carvalis-cli with `arguments`, its stdout and stderr thrown away, and
// waits for it to end.
CliProcessEnd runCliProcess(const QStringList &arguments);

} // namespace benchsupport
