#pragma once
// Monte Carlo uncertainty of an item's allocation: each draw multiplies every
// input that takes part in the calculation by its own random factor and runs
// the calculation; the shares are summarised over the draws.
//
// Random numbers: draw i (0-based here; messages and the README number it
// i + 1) has its own generator, so that its numbers depend on the seed and i
// alone, whatever thread runs it. Its key is
// splitmix64(splitmix64(seed) + i), where splitmix64 is the finaliser of
// Steele, Lea and Flood's SplitMix64 (adding 0x9e3779b97f4a7c15 then mixing); the
// four words of a xoshiro256** state are the next four outputs of a SplitMix64
// sequence started at that key. A uniform number in [0, 1) is the top 53 bits of
// one xoshiro256** output times 2^-53. The draw takes one uniform number per
// parameter, in the order of itemParameters.

#include "coproduct_record.h"
#include "item_parameters.h"
#include "outcome.h"
#include "parallel_runs.h"
#include "record_io.h"
#include "species.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QString;

namespace carvalis {

// The distributions of a factor; kDistributionNames (uncertainty.cpp) gives the
// name of each in a ranges file.
enum class Distribution { Uniform, Triangular };

// The factor a parameter is multiplied by: uniform in [low, high], or
// triangular on [low, high] with its mode at 1 (low <= 1 <= high).
struct FactorRange {
    Distribution distribution = Distribution::Uniform;
    double low = 1.0;
    double high = 1.0;
};

// Every parameter of itemParameters uniform in [1 - s, 1 + s], s = spread / 100.
std::vector<FactorRange> uniformRanges(std::size_t parameterCount, double spread);

// Applies the ranges file at `path` to `ranges`: a file in the database format,
// header "Parameter;Of co-product;Distribution;Low;High" (after a byte-order
// mark, if any), one row per parameter it sets (Of co-product empty for a growth
// parameter; a co-product name sets that parameter of every co-product so
// named). A row that names no parameter of the item, gives an unknown
// distribution or a bad factor, or sets a parameter twice, is refused with its
// line. Each row is checked as soon as it is read, as the database reader does:
// a file is refused at its first faulty line, before the rest of it is split.
// On failure `ranges` is left as it was.
Outcome applyRangesFile(const QString &path, const std::vector<CoproductRecord> &records,
                        std::vector<FactorRange> &ranges);
// The same, from the bytes of a ranges file.
Outcome applyRangesText(std::string_view text, const std::vector<CoproductRecord> &records,
                        std::vector<FactorRange> &ranges);

// The uniform number generator of draw `draw` (see above).
class DrawRandom {
public:
    DrawRandom(std::uint64_t seed, std::uint64_t draw);
    std::uint64_t next();
    double uniform(); // in [0, 1), 53 bits

private:
    std::uint64_t m_s[4];
};

// The factor for a uniform number u in [0, 1): low + (high - low) × u for a
// uniform range; the inverse distribution function for a triangular one.
double factorFor(const FactorRange &range, double u);

// Summary of one result and method over the draws that computed, in draw order.
// Mean: x0 + Σ(x − x0) / n, x0 being the first draw's value, so that n equal
// values give exactly that value. Standard deviation: of the sample (divided by
// n − 1), from the deviations from that mean; none below two draws. Quantiles:
// linear interpolation between order statistics (Hyndman and Fan type 7):
// h = (n − 1) × p, x[⌊h⌋] + (h − ⌊h⌋) × (x[⌊h⌋ + 1] − x[⌊h⌋]). The quartiles
// are there for the window's box plot.
struct Summary {
    std::optional<double> mean, standardDeviation, p2_5, p50, p97_5;
    std::optional<double> p25, p75;
};
Summary summarise(const std::vector<double> &values);

// What every draw of one item starts from: the item as read, with the
// calculation of its species (its figures view the records' co-product names,
// so the records must outlive them), its parameters and their ranges, one per
// parameter.
struct DrawSetup {
    CalculableItem item;
    std::vector<ItemParameter> parameters;
    std::vector<FactorRange> ranges;
};

// Draw `draw` of a study seeded with `seed`: the figures times their factors,
// calculated as the item's species is, as shares per result; or why the
// calculation failed.
Expected<std::vector<MethodShares>> computeDraw(const DrawSetup &setup, std::uint64_t seed, std::uint64_t draw,
                                                const ResultLayout &layout);

// The most draws a run takes, in the window as on the command line.
inline constexpr std::uint64_t kMostDraws = 1'000'000;

// The memory a run keeps, in bytes: the shares of every draw that computes
// until the run ends (three doubles per result, 24 bytes, per draw), and while
// it is summarised the values of one result and method with their sorted copy
// (16 bytes per draw). The item, the database and the few draws under way come
// on top; they do not grow with the draws.
std::uint64_t uncertaintyBytes(std::size_t results, std::uint64_t draws);

// The memory this process may still take, in bytes: the least of the system's
// available memory (MemAvailable), what its control group's memory.max leaves
// (at every level up to the root) and what its address-space limit
// (RLIMIT_AS) leaves; nothing when none is known.
std::optional<std::uint64_t> availableMemory();

// Refuses a run of `draws` draws over `results` results whose memory
// (uncertaintyBytes) is more than `available`, before it starts: the problem
// (ProblemKind::File) names the run and its need, and says how many draws
// would fit, and whether the results by destination would. Nothing to refuse
// when `available` is unknown.
Outcome checkUncertaintyFits(std::size_t results, std::uint64_t draws, std::optional<std::uint64_t> available);

struct UncertaintyStudy {
    std::size_t draws = 0;
    std::size_t failed = 0;
    std::optional<std::size_t> firstFailedDraw; // 0-based: messages name draw firstFailedDraw + 1
    std::optional<Problem> firstFailure;
    std::vector<std::array<Summary, kMethods.size()>> summaries; // per result, per method
};

// Runs `draws` draws on `jobs` threads, by the calculation of the item's species
// in `species`. Fails when the item cannot be calculated at all, when its
// memory would not fit (checkUncertaintyFits against availableMemory(), or
// the shares of the draws cannot be set aside), or when the run is cancelled
// through `control`; a draw that fails is counted.
Expected<UncertaintyStudy> runUncertainty(const std::vector<CoproductRecord> &records,
                                          const std::vector<FactorRange> &ranges, std::size_t draws,
                                          std::uint64_t seed, const ResultLayout &layout, unsigned jobs,
                                          const RunControl &control = {}, SpeciesTable species = kCalculableSpecies);

// Co-product (or Destination);Method;Mean;Standard deviation;P2.5;P50;P97.5;Draws;Failed draws
void addUncertaintyHeader(TableSink &out, const ResultLayout &layout);
// One row per result and method; a statistic that does not exist is left empty.
// Draws counts the draws that computed.
void addUncertaintyRows(TableSink &out, const UncertaintyStudy &study, const ResultLayout &layout);

} // namespace carvalis
