/*
 * Sets how far each input of an item may stray, draws random factors within those ranges,
 * recomputes the item once per draw, and summarises the shares per result and method. A ranges
 * file goes through a RecordRule whose check hands each record to RangesRows. RangesRows finds the
 * inputs a row names through ParameterIndex and writes their range into a copy of the ranges.
 * runUncertainty first computes the unchanged inputs, then checks and reserves the memory for all
 * draws. It then runs computeDraw for every draw, which seeds DrawRandom from the seed and the
 * draw's index alone. Last, it summarises each result and method, which addUncertaintyRows writes
 * out as table rows.
 */
#include "uncertainty.h"

#include "errors.h"
#include "number_format.h"
#include "output_columns.h"

#include <QString>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>

namespace carvalis {

namespace {

// Added to the running state before each mix when DrawRandom fills its words, so each word is
// mixed from a different input.
constexpr std::uint64_t kGoldenGamma = 0x9e3779b97f4a7c15ULL;

// The SplitMix64 finaliser: a bijection of 64-bit words that spreads every
// input bit over the whole output.
std::uint64_t mix64(std::uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Callers pass 7 and 45; k must lie within 1..63, since a shift of a 64-bit word by 64 is not
// defined.
std::uint64_t rotateLeft(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// Pairs a name a ranges file may write with its distribution; readDistribution compares with ==,
// so "Uniform" with a capital is refused.
struct DistributionName {
    std::string_view name;
    Distribution distribution;
};
// The order here is the order of the names in distributionChoices' message.
constexpr std::array<DistributionName, 2> kDistributionNames = {{
    {"uniform", Distribution::Uniform},
    {"triangular", Distribution::Triangular},
}};

// Compared with the header row's text from its first to its fifth field, after any byte-order mark
// is dropped.
constexpr std::string_view kRangesHeader = "Parameter;Of co-product;Distribution;Low;High";
// A ranges row must have exactly this many fields, the header included.
constexpr int kRangesFields = 5;

// A factor of a ranges row, or why it is refused.
Expected<double> readFactor(std::string_view name, std::string_view text)
{
    const std::optional<double> value = parseNumber(text);
    if (!value)
        return Problem{std::string(name) + " " + quotedForMessage(text) + " is not a number"};
    // A value that parses may still be infinite or NaN; NaN also fails isfinite, so it gets this
    // message too.
    if (!std::isfinite(*value))
        return Problem{std::string(name) + " " + quotedForMessage(text) + " is not a finite number"};
    // "-0" passes, since -0.0 < 0.0 is false.
    if (*value < 0.0)
        return Problem{std::string(name) + " " + quotedForMessage(text) + " is below 0: a factor cannot be negative"};
    return *value;
}

// "neither "uniform" nor "triangular"": the names a ranges file may give.
std::string distributionChoices()
{
    static_assert(kDistributionNames.size() >= 2);
    // With more names the text becomes, for three, "none of "a", "b" and "c"": commas between
    // names and "and" before the last.
    if (kDistributionNames.size() == 2)
        return "neither " + quotedForMessage(kDistributionNames[0].name) + " nor " + quotedForMessage(kDistributionNames[1].name);
    std::string choices = "none of ";
    for (std::size_t i = 0; i < kDistributionNames.size(); ++i) {
        if (i > 0)
            choices += i + 1 < kDistributionNames.size() ? ", " : " and ";
        choices += quotedForMessage(kDistributionNames[i].name);
    }
    return choices;
}

Expected<Distribution> readDistribution(std::string_view name)
{
    // An unknown name gets a message that lists every known name.
    for (const DistributionName &known : kDistributionNames)
        if (known.name == name)
            return known.distribution;
    return Problem{"the distribution " + quotedForMessage(name) + " is " + distributionChoices()};
}

// What a distribution asks of its factors beyond Low <= High.
Outcome checkShape(Distribution distribution, double low, double high)
{
    switch (distribution) {
    case Distribution::Uniform:
        break;
    case Distribution::Triangular:
        // The mode is fixed at 1, so a range must contain 1: Low 1.2 with High 1.5 is refused,
        // while Low 1 with High 1 passes.
        if (!(low <= 1.0 && 1.0 <= high))
            return Problem{"a triangular distribution has its mode at 1, so Low must be at most 1 and High at least 1"};
        break;
    }
    return {};
}

Expected<FactorRange> readRange(std::string_view distribution, std::string_view lowText, std::string_view highText)
{
    // The checks run in this order: distribution, Low, High, their order, shape. A row with
    // several faults reports only the first of them.
    FactorRange range;
    const Expected<Distribution> read = readDistribution(distribution);
    if (!read)
        return read.problem();
    range.distribution = *read;
    const Expected<double> low = readFactor("Low", lowText);
    if (!low)
        return low.problem();
    const Expected<double> high = readFactor("High", highText);
    if (!high)
        return high.problem();
    // Low equal to High is allowed; factorFor then returns that value for every draw.
    if (*low > *high)
        return Problem{"Low " + quotedForMessage(lowText) + " is above High " + quotedForMessage(highText)};
    if (const Outcome shape = checkShape(range.distribution, *low, *high); !shape)
        return shape.problem();
    range.low = *low;
    range.high = *high;
    return range;
}

// The inputs of an item sorted by field and co-product name, so that a ranges
// row finds those it names without looking at every input.
class ParameterIndex {
public:
    // Each entry keeps its index in itemParameters, and the index takes part in the sort. Entries
    // that share a field and co-product name therefore stay in ascending index order.
    explicit ParameterIndex(const std::vector<CoproductRecord> &records)
    {
        const std::vector<ItemParameter> parameters = itemParameters(records.size());
        m_sorted.reserve(parameters.size());
        for (std::size_t k = 0; k < parameters.size(); ++k)
            m_sorted.push_back({parameters[k].field, parameterCoproduct(parameters[k], records), k});
        // std::string's < orders names byte by byte, as the string_view Key does, which
        // equal_range in named needs.
        std::sort(m_sorted.begin(), m_sorted.end(), [](const Entry &x, const Entry &y) {
            return std::tie(x.field, x.coproduct, x.index) < std::tie(y.field, y.coproduct, y.index);
        });
    }

    std::size_t size() const { return m_sorted.size(); }

    // The indices in itemParameters of `field` of the co-products named `of`
    // ("" for a growth parameter), in ascending order.
    std::vector<std::size_t> named(Field field, std::string_view of) const
    {
        // Both Less overloads are needed because equal_range compares an Entry with a Key in both
        // directions. Two co-products with the same name give both their indices, and a row then
        // sets them all.
        const auto key = std::make_pair(field, of);
        const auto [first, last] = std::equal_range(m_sorted.begin(), m_sorted.end(), key, Less{});
        std::vector<std::size_t> indices;
        for (auto e = first; e != last; ++e)
            indices.push_back(e->index);
        return indices;
    }

private:
    struct Entry {
        Field field;
        std::string coproduct;
        std::size_t index;
    };
    using Key = std::pair<Field, std::string_view>;
    struct Less {
        bool operator()(const Entry &e, const Key &k) const { return Key(e.field, e.coproduct) < k; }
        bool operator()(const Key &k, const Entry &e) const { return k < Key(e.field, e.coproduct); }
    };
    std::vector<Entry> m_sorted;
};

// The indices of the inputs that a row's two texts name, or why they name none.
Expected<std::vector<std::size_t>> namedParameters(std::string_view title, std::string_view of,
                                                   const ParameterIndex &index)
{
    // A title that is no field, or that names a field with no input owner, fails before any
    // lookup.
    const std::optional<Field> field = fieldTitled(title);
    const std::optional<InputOwner> owner = field ? inputOwner(*field) : std::nullopt;
    if (!owner)
        return Problem{quotedForMessage(title) + " is not a parameter that takes part in the calculation"};
    std::vector<std::size_t> named = index.named(*field, of);
    if (!named.empty())
        return named;
    // The lookup found nothing, so the owner picks the message. An item parameter can only miss
    // because Of was given, and a co-product one either because Of was empty or because it names
    // no co-product.
    switch (*owner) {
    case InputOwner::Item:
        return Problem{quotedForMessage(title) + " is a parameter of the item: its Of co-product must be empty"};
    case InputOwner::Coproduct:
        break;
    }
    if (of.empty())
        return Problem{quotedForMessage(title) + " is a parameter of each co-product: Of co-product must name one"};
    return Problem{"the item has no co-product " + quotedForMessage(of)};
}

// Sets the line on a copy, replacing any line the problem already had.
Problem atLine(Problem problem, std::uint32_t line)
{
    problem.line = line;
    return problem;
}

// √(x × y) for finite x, y >= 0. Where the product overflows (both beyond
// about 1.3e154), both are scaled by 2^-512 first and the root by 2^512 after:
// the scalings are exact, so the root is the one the product would have with
// no bound on exponents.
double rootOfProduct(double x, double y)
{
    // Example: x = y = 1e200 gives an infinite product. Each scaled by 2^-512 (about 7.46e-155) is
    // about 7.46e45; their product's root is 7.46e45, and times 2^512 that is 1e200 again.
    const double product = x * y;
    if (std::isfinite(product))
        return std::sqrt(product);
    return std::sqrt((x * 0x1p-512) * (y * 0x1p-512)) * 0x1p512;
}

// The inverse distribution function of the triangular distribution on [a, b]
// with its mode at 1, kept within [a, b]: for a range far wider than 1, the
// roundings of b - a and of the root can put the formula's value just outside.
double triangularFactor(double a, double b, double u)
{
    const double c = 1.0;
    // (c - a)/(b - a) is the distribution function at the mode. For a = 0.5 and b = 2 it is 1/3.
    // Then u = 0.1 gives 0.5 + √(0.1 × 1.5 × 0.5) ≈ 0.774, and u = 0.9 gives 2 − √(0.1 × 1.5 × 1)
    // ≈ 1.613. With a = 1 the split is 0 and only the upper branch is taken.
    if (u < (c - a) / (b - a))
        return std::clamp(a + rootOfProduct(u * (b - a), c - a), a, b);
    return std::clamp(b - rootOfProduct((1.0 - u) * (b - a), b - c), a, b);
}

// Linear interpolation at h = (n − 1)p over a non-empty sorted list. For n = 4 and p = 0.5, h =
// 1.5, which is midway between sorted[1] and sorted[2].
double quantile(const std::vector<double> &sorted, double p)
{
    const double h = static_cast<double>(sorted.size() - 1) * p;
    const double below = std::floor(h);
    const std::size_t lo = static_cast<std::size_t>(below);
    // lo + 1 reaches the end at p = 1 or with one value. Equal neighbours are returned as they
    // are, so two infinite neighbours never give (h − below) × (inf − inf) = NaN.
    if (lo + 1 >= sorted.size() || sorted[lo] == sorted[lo + 1])
        return sorted[lo];
    return sorted[lo] + (h - below) * (sorted[lo + 1] - sorted[lo]);
}

} // namespace

std::vector<FactorRange> uniformRanges(std::size_t parameterCount, double spread)
{
    // Spread is a percentage: 10 gives every parameter the uniform range [0.9, 1.1].
    const double s = spread / 100;
    return std::vector<FactorRange>(parameterCount, FactorRange{Distribution::Uniform, 1.0 - s, 1.0 + s});
}

namespace {

Problem badRangesHeader() { return atLine(Problem{"the header must be " + std::string(kRangesHeader)}, 1); }

// The rows of a ranges file, taken one by one as they are read: each is
// applied to a copy of the ranges, which is handed out once the whole file is.
class RangesRows {
public:
    // m_changed starts as a copy of the given ranges, so inputs that no row names keep theirs.
    RangesRows(const std::vector<CoproductRecord> &records, const std::vector<FactorRange> &ranges)
        : m_index(records), m_changed(ranges), m_setOnLine(m_index.size(), 0)
    {
    }

    Outcome take(const RecordStore &file, std::size_t row)
    {
        // Record 0 is the header; every later record is a parameter row.
        if (row == 0)
            return takeHeader(file);
        const std::uint32_t line = file.line(row);
        // For example, a row of 4 fields fails with "4 fields where a row has 5: " followed by the
        // header.
        if (file.fieldCount(row) != kRangesFields)
            return atLine(Problem{std::to_string(file.fieldCount(row)) + " fields where a row has 5: "
                                  + std::string(kRangesHeader)},
                          line);
        std::array<std::string_view, kRangesFields> cells;
        // The fields are split into the five-slot array only once their count is known to be five.
        file.splitFields(row, std::span<std::string_view>(cells));
        const auto &[title, of, distribution, low, high] = cells;
        const Expected<std::vector<std::size_t>> named = namedParameters(title, of, m_index);
        if (!named)
            return atLine(named.problem(), line);
        const Expected<FactorRange> range = readRange(distribution, low, high);
        if (!range)
            return atLine(range.problem(), line);
        for (std::size_t k : *named) {
            // Each input may be set by one row of the file. A second row naming it fails and
            // quotes the line of the first.
            if (const std::uint32_t earlier = m_setOnLine[k]; earlier != 0)
                return atLine(Problem{quotedForMessage(title)
                                      + (of.empty() ? std::string() : " of co-product " + quotedForMessage(of))
                                      + " is set already on line " + std::to_string(earlier)},
                              line);
            m_setOnLine[k] = line;
            m_changed[k] = *range;
        }
        return {};
    }

    // Moves the ranges out, so it is called once, after the whole file has been taken.
    std::vector<FactorRange> takeRanges() { return std::move(m_changed); }

private:
    static Outcome takeHeader(const RecordStore &file)
    {
        // Dropping a byte-order mark lets a header saved with one still match.
        if (file.fieldCount(0) != kRangesFields
            || withoutByteOrderMark(file.fieldSpan(0, 0, kRangesFields - 1)) != kRangesHeader)
            return badRangesHeader();
        return {};
    }

    ParameterIndex m_index;
    std::vector<FactorRange> m_changed;
    std::vector<std::uint32_t> m_setOnLine; // per input: the line that set it, 0 for none yet
};

// Applies the ranges file that `read` reads with the rule it is given.
template <class Read>
Outcome applyRangesRead(const Read &read, const std::vector<CoproductRecord> &records,
                        std::vector<FactorRange> &ranges)
{
    // The caller's ranges are assigned only after the whole file has read without a fault. A
    // failing row leaves them as they were, even when earlier rows have changed the copy.
    RangesRows rows(records, ranges);
    RecordRule rule;
    // Every row has the header's five fields: this bounds what is set aside for the rows.
    rule.leastFields = kRangesFields;
    // Each record reaches RangesRows::take through the rule's check. A Problem from it is returned
    // as the reading's problem.
    rule.check = [&rows](const RecordStore &file, std::size_t row) { return rows.take(file, row); };
    const Expected<std::shared_ptr<const RecordStore>> file = read(rule);
    if (!file)
        return file.problem();
    // An empty file never passes its header to take, so the header message is given here.
    if ((*file)->recordCount() == 0)
        return badRangesHeader();
    ranges = rows.takeRanges();
    return {};
}

} // namespace

Outcome applyRangesFile(const QString &path, const std::vector<CoproductRecord> &records,
                        std::vector<FactorRange> &ranges)
{
    // Both entry points share applyRangesRead and differ only in where the records are read from.
    return applyRangesRead([&path](const RecordRule &rule) { return readRecordFile(path, rule); }, records, ranges);
}

Outcome applyRangesText(std::string_view text, const std::vector<CoproductRecord> &records,
                        std::vector<FactorRange> &ranges)
{
    return applyRangesRead([text](const RecordRule &rule) { return readRecordText(text, rule); }, records, ranges);
}

DrawRandom::DrawRandom(std::uint64_t seed, std::uint64_t draw)
{
    // The state depends only on the seed and the draw's index. Each draw therefore gets the same
    // numbers whatever order or thread computes it, and different indices start from different
    // states.
    std::uint64_t state = mix64(mix64(seed) + draw);
    for (std::uint64_t &word : m_s) {
        state += kGoldenGamma;
        word = mix64(state);
    }
}

std::uint64_t DrawRandom::next()
{
    // The output is taken from the second word before the state changes. The xors, the shift and
    // the rotation then advance all four words.
    const std::uint64_t result = rotateLeft(m_s[1] * 5, 7) * 9;
    const std::uint64_t t = m_s[1] << 17;
    m_s[2] ^= m_s[0];
    m_s[3] ^= m_s[1];
    m_s[1] ^= m_s[2];
    m_s[0] ^= m_s[3];
    m_s[2] ^= t;
    m_s[3] = rotateLeft(m_s[3], 45);
    return result;
}

// The top 53 bits times 2^-53 give u in [0, 1). All ones gives 1 − 2^-53, never 1, so 1 − u in
// triangularFactor stays above 0.
double DrawRandom::uniform() { return static_cast<double>(next() >> 11) * 0x1p-53; }

double factorFor(const FactorRange &range, double u)
{
    const double a = range.low, b = range.high;
    // Returning here keeps triangularFactor from dividing by b − a = 0.
    if (a == b)
        return a;
    switch (range.distribution) {
    case Distribution::Triangular:
        return triangularFactor(a, b, u);
    case Distribution::Uniform:
        break;
    }
    return a + (b - a) * u;
}

// Empty input leaves every statistic unset. One value sets the mean and the percentiles but no
// standard deviation, which divides by n − 1.
Summary summarise(const std::vector<double> &values)
{
    Summary s;
    const std::size_t n = values.size();
    if (n == 0)
        return s;
    const double first = values.front();
    double deviations = 0.0;
    for (double x : values)
        deviations += x - first;
    // The mean is summed as deviations from the first value. When they add up to exactly zero, as
    // when all draws are equal, the first value itself is the mean.
    const double mean = deviations == 0.0 ? first : first + deviations / static_cast<double>(n);
    s.mean = mean;
    if (n >= 2) {
        double squares = 0.0;
        for (double x : values)
            squares += (x - mean) * (x - mean);
        s.standardDeviation = std::sqrt(squares / static_cast<double>(n - 1));
    }
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    s.p2_5 = quantile(sorted, 0.025);
    s.p50 = quantile(sorted, 0.5);
    s.p97_5 = quantile(sorted, 0.975);
    s.p25 = quantile(sorted, 0.25);
    s.p75 = quantile(sorted, 0.75);
    return s;
}

Expected<std::vector<MethodShares>> computeDraw(const DrawSetup &setup, std::uint64_t seed, std::uint64_t draw,
                                                const ResultLayout &layout)
{
    DrawRandom random(seed, draw);
    // The k-th uniform number of the draw's stream goes to parameter k. ranges must therefore be
    // indexed like setup.parameters, as runUncertainty builds them.
    ItemInputs changed = setup.item.inputs;
    for (std::size_t k = 0; k < setup.parameters.size(); ++k)
        figureOf(changed, setup.parameters[k]) *= factorFor(setup.ranges[k], random.uniform());
    const Expected<Alloc_fact> alloc = setup.item.calculate(changed);
    if (!alloc)
        return alloc.problem();
    return layout.shares(*alloc);
}

namespace {

// The values vector in runUncertainty plus the sorted copy summarise makes of it: two doubles per
// draw while one result and method is summarised.
constexpr std::uint64_t kBytesPerDrawWhileSummarised = 2 * sizeof(double);

// A number of bytes as "48.0 GB" or "750 MB", for a message.
std::string inWords(std::uint64_t bytes)
{
    constexpr std::array<const char *, 4> kUnits = {"kB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1000;
    std::size_t unit = 0;
    while (value >= 1000 && unit + 1 < kUnits.size()) {
        value /= 1000;
        ++unit;
    }
    std::string text = std::to_string(static_cast<std::uint64_t>(value * 10 + 0.5));
    if (text.size() == 1)
        text.insert(0, 1, '0');
    text.insert(text.size() - 1, 1, '.');
    return text + " " + kUnits[unit];
}

// The first whole number in `text` after `key`, or nothing.
std::optional<std::uint64_t> numberAfter(std::string_view text, std::string_view key)
{
    const std::size_t at = text.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::size_t i = at + key.size();
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    return wholeNumber(text.substr(i, text.find_first_not_of("0123456789", i) - i), 0,
                       std::numeric_limits<std::uint64_t>::max());
}

// A file that cannot be opened reads as empty text.
std::string fileText(const char *path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the control group's memory.max leaves at its level and every one above.
std::optional<std::uint64_t> controlGroupRoom()
{
    // "0::/user.slice/..." on a system of cgroup v2.
    const std::string membership = fileText("/proc/self/cgroup");
    // The group path runs from after "0::" to the end of that line, or to the end of the text when
    // no newline follows.
    const std::size_t at = membership.find("0::");
    if (at == std::string::npos)
        return std::nullopt;
    std::string group = membership.substr(at + 3, membership.find('\n', at) - at - 3);
    std::optional<std::uint64_t> room;
    while (true) {
        const std::string folder = "/sys/fs/cgroup" + (group == "/" ? std::string() : group);
        const std::optional<std::uint64_t> most = numberAfter(fileText((folder + "/memory.max").c_str()), "");
        const std::optional<std::uint64_t> used = numberAfter(fileText((folder + "/memory.current").c_str()), "");
        // The room at each level is memory.max less memory.current, or 0 when it is used up. The
        // smallest room over every level where both files hold a number is kept.
        if (most && used)
            room = std::min(room.value_or(*most), *most > *used ? *most - *used : 0);
        if (group.empty() || group == "/")
            return room;
        // "/user.slice/x" becomes "/user.slice", then "", which reads /sys/fs/cgroup itself and
        // ends the walk.
        group.resize(group.rfind('/'));
    }
}

// What RLIMIT_AS leaves beside the address space in use.
std::optional<std::uint64_t> addressSpaceRoom()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    // The first field of /proc/self/statm is the program's whole size in pages. If it cannot be
    // read, the use counts as 0.
    const std::optional<std::uint64_t> pages = numberAfter(fileText("/proc/self/statm"), "");
    const long pageSize = sysconf(_SC_PAGESIZE);
    const std::uint64_t used = pages && pageSize > 0 ? *pages * static_cast<std::uint64_t>(pageSize) : 0;
    return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

std::optional<std::uint64_t> leastOf(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b)
{
    // An absent limit is ignored; when both are absent, so is the result.
    if (a && b)
        return std::min(*a, *b);
    return a ? a : b;
}

} // namespace

std::uint64_t uncertaintyBytes(std::size_t results, std::uint64_t draws)
{
    // Per draw: each result's MethodShares kept for summarising, plus the two doubles counted
    // above.
    return draws * (static_cast<std::uint64_t>(results) * sizeof(MethodShares) + kBytesPerDrawWhileSummarised);
}

std::optional<std::uint64_t> availableMemory()
{
    std::optional<std::uint64_t> available;
    if (const std::optional<std::uint64_t> kB = numberAfter(fileText("/proc/meminfo"), "MemAvailable:"))
        available = *kB * 1024;
    return leastOf(leastOf(available, controlGroupRoom()), addressSpaceRoom());
}

Outcome checkUncertaintyFits(std::size_t results, std::uint64_t draws, std::optional<std::uint64_t> available)
{
    const std::uint64_t needed = uncertaintyBytes(results, draws);
    if (!available || needed <= *available)
        return {};
    // The number of draws that would fit, dividing by the bytes of a single draw.
    const std::uint64_t fitting = *available / uncertaintyBytes(results, 1);
    std::string message = "an uncertainty run of " + withThousands(draws) + " draws over " + withThousands(results)
                          + " results needs about " + inWords(needed) + " of memory (24 bytes per result and draw), "
                          + "more than the " + inWords(*available) + " left: "
                          + (fitting == 0 ? "not even one draw fits"
                                          : "at most " + withThousands(fitting) + (fitting == 1 ? " draw fits" : " draws fit"));
    // The by-destination hint appears only when there are more results than destinations and a run
    // over only the destinations would fit.
    if (results > destinations.size() && uncertaintyBytes(destinations.size(), draws) <= *available)
        message += ", or the " + withThousands(draws) + " draws by destination (--by destination)";
    return Problem{message, 0, ProblemKind::File};
}

Expected<UncertaintyStudy> runUncertainty(const std::vector<CoproductRecord> &records,
                                          const std::vector<FactorRange> &ranges, std::size_t draws,
                                          std::uint64_t seed, const ResultLayout &layout, unsigned jobs,
                                          const RunControl &control, SpeciesTable species)
{
    Expected<CalculableItem> item = calculableItem(records, species);
    if (!item)
        return item.problem();
    // The unchanged inputs must compute, so a fault in them is reported before memory is checked
    // or any draw is made.
    if (const Expected<Alloc_fact> base = item->calculate(item->inputs); !base)
        return base.problem();
    const std::size_t resultCount = layout.names().size();
    if (const Outcome fits = checkUncertaintyFits(resultCount, draws, availableMemory()); !fits)
        return fits.problem();
    // The shares of the draws that computed, one draw after another: the memory
    // that uncertaintyBytes counts, set aside at once so that a run that cannot
    // have it is refused before its first draw.
    const std::size_t perDraw = resultCount * kMethodNames.size();
    std::vector<double> shares;
    try {
        shares.reserve(draws * perDraw);
    } catch (const std::bad_alloc &) {
        return Problem{"not enough memory for an uncertainty run of " + withThousands(draws) + " draws over "
                           + withThousands(resultCount) + " results (" + inWords(uncertaintyBytes(resultCount, draws))
                           + ")",
                       0, ProblemKind::File};
    }

    // itemParameters with the same count gives the order ParameterIndex numbered, so ranges[k]
    // applies to setup.parameters[k].
    const DrawSetup setup{std::move(*item), itemParameters(records.size()), ranges};
    UncertaintyStudy study;
    auto draw = [&](std::size_t i) { return computeDraw(setup, seed, i, layout); };
    // A failed draw adds no shares and is only counted, keeping the first one's index and problem.
    // The shares then hold study.draws computed draws back to back.
    auto keep = [&](std::size_t i, Expected<std::vector<MethodShares>> result) {
        if (result) {
            ++study.draws;
            for (const MethodShares &methods : *result)
                shares.insert(shares.end(), methods.begin(), methods.end());
        } else if (study.failed++ == 0) {
            study.firstFailedDraw = i;
            study.firstFailure = result.problem();
        }
        return true;
    };
    const Expected<RunEnd> end = runInOrder(draws, jobs, draw, keep, control);
    if (!end)
        return end.problem();
    // A cancelled run returns a problem rather than the draws computed so far.
    if (*end == RunEnd::Stopped)
        return Problem{"the uncertainty run was cancelled"};

    study.summaries.resize(resultCount);
    std::vector<double> values;
    values.reserve(study.draws);
    for (std::size_t r = 0; r < resultCount; ++r) {
        for (std::size_t m = 0; m < kMethodNames.size(); ++m) {
            values.clear();
            for (std::size_t d = 0; d < study.draws; ++d)
                values.push_back(shares[d * perDraw + r * kMethodNames.size() + m]);
            study.summaries[r][m] = summarise(values);
        }
    }
    return study;
}

namespace {

// One result and method of a study.
struct UncertaintyRow {
    // Views only: the draws and failed texts are built once in addUncertaintyRows and outlive the
    // rows written from them.
    const Summary *summary;
    std::string_view result, method;
    std::string_view draws, failed;
};

OutputColumn<UncertaintyRow> statisticColumn(std::string title, std::optional<double> Summary::*statistic)
{
    // The pointer to member picks the statistic; an unset one, such as the deviation of a single
    // draw, gives an empty cell.
    return {std::move(title), [statistic](const UncertaintyRow &row) -> OutputCell {
                const std::optional<double> &value = row.summary->*statistic;
                return value ? OutputCell(*value) : OutputCell(std::string_view());
            }};
}

OutputColumns<UncertaintyRow> uncertaintyColumns(const ResultLayout &layout)
{
    // The header and the rows both take their columns from here, so their titles and cells stay in
    // the same order.
    return {
        {layout.columnTitle(), [](const UncertaintyRow &row) -> OutputCell { return row.result; }},
        {"Method", [](const UncertaintyRow &row) -> OutputCell { return row.method; }},
        statisticColumn("Mean", &Summary::mean),
        statisticColumn("Standard deviation", &Summary::standardDeviation),
        statisticColumn("P2.5", &Summary::p2_5),
        statisticColumn("P50", &Summary::p50),
        statisticColumn("P97.5", &Summary::p97_5),
        {"Draws", [](const UncertaintyRow &row) -> OutputCell { return row.draws; }},
        {"Failed draws", [](const UncertaintyRow &row) -> OutputCell { return row.failed; }},
    };
}

} // namespace

void addUncertaintyHeader(TableSink &out, const ResultLayout &layout)
{
    writeHeader(out, uncertaintyColumns(layout));
}

void addUncertaintyRows(TableSink &out, const UncertaintyStudy &study, const ResultLayout &layout)
{
    const OutputColumns<UncertaintyRow> columns = uncertaintyColumns(layout);
    const std::string draws = std::to_string(study.draws);
    const std::string failed = std::to_string(study.failed);
    // One row per result and method, with results outer and methods in kMethodNames order; every
    // row repeats the study's draw and failure counts.
    for (std::size_t r = 0; r < layout.names().size(); ++r)
        for (std::size_t m = 0; m < kMethodNames.size(); ++m)
            writeRow(out, columns, UncertaintyRow{&study.summaries[r][m], layout.names()[r], kMethodNames[m], draws, failed});
}

} // namespace carvalis
