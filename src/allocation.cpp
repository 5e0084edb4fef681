#include "allocation.h"

#include "errors.h"
#include "number_format.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// The grouping of every formula below is deliberate: the last bits of the
// results depend on it, so expressions keep their parentheses and sums add their
// terms one by one in record or day order. Do not let the compiler contract or
// reassociate them (no fast math).

namespace carvalis {

namespace {

// A number as a user would type it: 5000 rather than 5000.0.
std::string plainNumber(double x)
{
    std::string text = shortestRoundTrip(x);
    if (text.ends_with(".0"))
        text.resize(text.size() - 2);
    return text;
}

double sumOf(const std::vector<double> &terms)
{
    double sum = 0.0;
    for (double term : terms)
        sum += term;
    return sum;
}

template <class Term>
std::vector<double> perCoproduct(std::size_t n, Term term)
{
    std::vector<double> values(n);
    for (std::size_t i = 0; i < n; ++i)
        values[i] = term(i);
    return values;
}

bool allFiniteNumbers(const std::vector<double> &values)
{
    for (double value : values)
        if (!std::isfinite(value))
            return false;
    return true;
}

bool allZero(const std::vector<CoproductFigures> &coproducts, double CoproductFigures::*field)
{
    for (const CoproductFigures &c : coproducts)
        if (c.*field != 0.0)
            return false;
    return true;
}

Problem componentSumZero(const std::vector<CoproductFigures> &coproducts,
                         double CoproductFigures::*field, const std::string &component)
{
    if (allZero(coproducts, field))
        return Problem{"all " + component + " percentages are zero"};
    return Problem{"the co-products not sent to \"Spreading/Compost\" hold no " + component
                   + " in all (their " + component
                   + " percentages weighted by BW add up to 0)"};
}

// Each co-product's part of the empty body weight, of its lipid and of its
// protein.
struct BodyShares {
    std::vector<double> EBW;
    std::vector<double> Q_i;
    std::vector<double> P_i;
    double EBW_pourcentage = 0.0;
};

Expected<BodyShares> shareBody(const std::vector<CoproductFigures> &c)
{
    const std::size_t n = c.size();
    const std::vector<double> BW_spreading =
        perCoproduct(n, [&](std::size_t i) { return c[i].spreading ? 0.0 : c[i].BW / 100; });
    const double sumSpreading = sumOf(BW_spreading);
    if (sumSpreading == 0.0)
        return Problem{"the BW (%) of the co-products not sent to \"Spreading/Compost\" add up to 0"};

    BodyShares s;
    s.EBW = perCoproduct(n, [&](std::size_t i) { return BW_spreading[i] / sumSpreading; });
    const std::vector<double> Lipids_on_EBW =
        perCoproduct(n, [&](std::size_t i) { return (s.EBW[i] * c[i].Lipids) / 100; });
    const std::vector<double> Protein_on_EBW =
        perCoproduct(n, [&](std::size_t i) { return (s.EBW[i] * c[i].Protein) / 100; });
    const double sumLipids = sumOf(Lipids_on_EBW);
    const double sumProtein = sumOf(Protein_on_EBW);
    if (sumLipids == 0.0)
        return componentSumZero(c, &CoproductFigures::Lipids, "lipid");
    if (sumProtein == 0.0)
        return componentSumZero(c, &CoproductFigures::Protein, "protein");
    s.Q_i = perCoproduct(n, [&](std::size_t i) { return Lipids_on_EBW[i] / sumLipids; });
    s.P_i = perCoproduct(n, [&](std::size_t i) { return Protein_on_EBW[i] / sumProtein; });

    const double sumBWFraction =
        sumOf(perCoproduct(n, [&](std::size_t i) { return c[i].BW; })) / 100;
    if (sumBWFraction == 0.0)
        return Problem{"the BW (%) of all co-products add up to 0"};
    s.EBW_pourcentage = sumSpreading / sumBWFraction;
    return s;
}

// The constants of the day-by-day growth table.
struct GrowthModel {
    double Coeff_Gompertz = 0.0;
    double Gompertz_Parameter = 0.0;
    double PROT_0 = 0.0;
    double EBW_0 = 0.0;
    double FAT_0 = 0.0;
    double a_t = 0.0;
    double Ratio_water_prot = 0.0;
    double k = 0.0;                 // 1 + Ratio_water_prot
    double inverseTwoA = 0.0;       // 1 / (2 × a_t)
    double EBW_pourcentage = 0.0;
    double largestFiniteEBW = 0.0;  // beyond it EBW / EBW_pourcentage is not finite
    bool boundedRows = false;       // the constants allow checkWithinBounds (below)
};

// Past the slaughter day a row is only checked, and most rows can be checked
// without their square root. Where |X| and |b| are at most 2^400, the radicand
// is between 0 and 2^800, and |1 / (2 × a_t)| and |Rwp| are at most 2^200, every
// rounded step of the lipid and EBW formulas stays within |LIP| ≤ 2^601,
// |W| ≤ 2^600 and |EBW| ≤ 2^603. When EBW_pourcentage turns any such EBW into a
// finite body weight, the row cannot fail.
constexpr double kRowBound = 0x1p400;
constexpr double kRadicandBound = 0x1p800;
constexpr double kConstantBound = 0x1p200;
constexpr double kEBWBound = 0x1p603;

// The largest EBW whose quotient by EBW_pourcentage (not 0) is finite. Rounded
// division is monotonic, so stepping from an estimate finds it exactly.
double largestFiniteEBW(double EBW_pourcentage)
{
    constexpr double kMax = std::numeric_limits<double>::max();
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    const double e = std::fabs(EBW_pourcentage);
    if (e >= 1.0)
        return kMax;
    double limit = kMax * e;
    while (!std::isfinite(limit / e))
        limit = std::nextafter(limit, 0.0);
    while (limit < kMax && std::isfinite(std::nextafter(limit, kInfinity) / e))
        limit = std::nextafter(limit, kInfinity);
    return limit;
}

Expected<GrowthModel> buildGrowthModel(const GrowthParameters &p, double EBW_pourcentage)
{
    GrowthModel m;
    m.Coeff_Gompertz = p.Coeff_Gompertz;
    m.FAT_0 = p.FAT_0;
    m.Ratio_water_prot = p.Ratio_water_prot;
    m.EBW_pourcentage = EBW_pourcentage;
    m.EBW_0 = EBW_pourcentage * p.P_0;
    const double EBW_m = EBW_pourcentage * p.P_m;

    m.k = 1 + p.Ratio_water_prot;
    if (m.k == 0.0)
        return Problem{"Rwp equals -1, so the body protein cannot be computed (1 + Rwp is 0)"};
    m.PROT_0 = m.EBW_0 * ((1 - p.FAT_0) / m.k);
    const double PROT_m = EBW_m * ((1 - p.FAT_m) / m.k);
    if (!std::isfinite(m.PROT_0) || !std::isfinite(PROT_m))
        return Problem{"the body protein at birth or at maturity is too large for a double "
                       "(check EBW0, EBWm, FAT0, FATm and Rwp)"};
    if (m.PROT_0 == 0.0)
        return Problem{"the body protein at birth is 0, as when FAT0 equals 1 or EBW0 is 0"};
    const double proteinRatio = PROT_m / m.PROT_0;
    if (!(proteinRatio > 0.0))
        return Problem{"the body protein at maturity divided by that at birth is "
                       + plainNumber(proteinRatio)
                       + ", which has no logarithm (check EBW0, EBWm, FAT0 and FATm)"};
    const double logRatio = std::log(proteinRatio);
    if (logRatio == 0.0)
        return Problem{"the body protein at maturity equals that at birth (PROT_m equals PROT_0), "
                       "so the Gompertz curve does not grow"};
    m.Gompertz_Parameter = p.Coeff_Gompertz / logRatio;

    const double EBW_span = EBW_m - m.EBW_0;
    if (EBW_span == 0.0)
        return Problem{"EBWm equals EBW0"};
    m.a_t = (p.FAT_m - p.FAT_0) / EBW_span;

    // The divisors of the daily formulas are the same on every day. Besides equal
    // inputs, a quotient too small for a double can make them 0.
    if (m.Gompertz_Parameter == 0.0)
        return Problem{p.Coeff_Gompertz == 0.0
                           ? "the Gompertz parameter is 0 (Gompertz Coeff. is 0)"
                           : "the Gompertz parameter, Gompertz Coeff. / ln(PROT_m / PROT_0), is "
                             "too small for a double"};
    const double twoA = 2 * m.a_t;
    if (twoA == 0.0)
        return Problem{p.FAT_m == p.FAT_0
                           ? "FATm equals FAT0"
                           : "the body fat slope, (FATm - FAT0) / (EBWm - EBW0), is too small "
                             "for a double"};
    m.inverseTwoA = 1 / twoA;
    if (m.EBW_pourcentage == 0.0)
        return Problem{"the part of the body weight not sent to \"Spreading/Compost\" is 0"};
    m.largestFiniteEBW = largestFiniteEBW(m.EBW_pourcentage);
    m.boundedRows = std::fabs(m.inverseTwoA) <= kConstantBound
                    && std::fabs(m.Ratio_water_prot) <= kConstantBound
                    && m.largestFiniteEBW >= kEBWBound;
    return m;
}

// The two exponentials of the protein curve.
inline double decayExp(const GrowthModel &m, double d)
{
    return std::exp((-m.Gompertz_Parameter) * d);
}

inline double gompertzExp(const GrowthModel &m, double decay)
{
    return std::exp((m.Coeff_Gompertz * (1 - decay)) / m.Gompertz_Parameter);
}

// One row of the growth table, with what can go wrong on that day. The body
// weight, EBW / EBW_pourcentage, is divided out only where the slaughter day is
// sought; elsewhere a bound on EBW tells whether it would be finite.
struct GrowthDay {
    double decay = 0.0;    // exp((−Gompertz_Parameter) × d)
    double gompertz = 0.0; // the outer exponential of the protein curve
    double b = 0.0;        // the linear coefficient of the lipid equation
    double radicand = 0.0; // under the square root of the lipid equation
    double PROT = 0.0;
    double LIP = 0.0;
    double EBW = 0.0;

    bool exponentialTooLarge() const { return std::isinf(decay) || std::isinf(gompertz); }
    bool bodyWeightNotFinite(const GrowthModel &m) const
    {
        return !(std::fabs(EBW) <= m.largestFiniteEBW);
    }
    bool failed(const GrowthModel &m) const
    {
        // Bitwise, so that checking a day costs no branch.
        return std::isinf(decay) | std::isinf(gompertz) | (radicand < 0.0) | bodyWeightNotFinite(m);
    }
};

inline void computeRadicand(const GrowthModel &m, GrowthDay &day)
{
    const double X = m.PROT_0 * day.gompertz;
    day.PROT = X;
    day.b = (m.FAT_0 - 1) + (m.a_t * (((2 * X) * m.k) - m.EBW_0));
    const double c = ((m.FAT_0 * X) * m.k) + (((m.a_t * X) * m.k) * ((X * m.k) - m.EBW_0));
    day.radicand = (day.b * day.b) - ((4 * m.a_t) * c);
}

inline void computeLipidAndEBW(const GrowthModel &m, GrowthDay &day)
{
    day.LIP = m.inverseTwoA * ((-day.b) - std::sqrt(day.radicand));
    const double W = m.Ratio_water_prot * day.PROT;
    day.EBW = (day.PROT + day.LIP) + W;
}

inline void computeRow(const GrowthModel &m, GrowthDay &day)
{
    computeRadicand(m, day);
    computeLipidAndEBW(m, day);
}

// Whether a day fails, taking its square root only where the bounds above do
// not settle it; the answer is that of failed() on the whole row.
inline bool checkWithinBounds(const GrowthModel &m, GrowthDay &day)
{
    computeRadicand(m, day);
    if (std::isinf(day.decay) | std::isinf(day.gompertz) | (day.radicand < 0.0))
        return true;
    const bool bounded = m.boundedRows && std::fabs(day.PROT) <= kRowBound
                         && std::fabs(day.b) <= kRowBound && day.radicand <= kRadicandBound;
    if (bounded)
        return false;
    computeLipidAndEBW(m, day);
    return day.failed(m);
}

inline double bodyWeight(const GrowthModel &m, const GrowthDay &day)
{
    return day.EBW / m.EBW_pourcentage;
}

GrowthDay growthDay(const GrowthModel &m, double d)
{
    GrowthDay day;
    day.decay = decayExp(m, d);
    day.gompertz = gompertzExp(m, day.decay);
    computeRow(m, day);
    return day;
}

Problem growthDayProblem(const GrowthModel &m)
{
    for (int d = 0; d < kGrowthDays; ++d) {
        const GrowthDay day = growthDay(m, static_cast<double>(d));
        const std::string where = "the growth curve fails on day " + std::to_string(d) + ": ";
        if (day.exponentialTooLarge())
            return Problem{where + "an exponential of the Gompertz curve is too large for a double "
                           "(check Gompertz Coeff., EBW0, EBWm, FAT0, FATm and Rwp)"};
        if (day.radicand < 0.0)
            return Problem{where + "the lipid equation has a negative number under its square "
                           "root (check EBW0, EBWm, FAT0 and FATm)"};
        if (day.bodyWeightNotFinite(m))
            return Problem{where + "the body weight is not a finite number "
                           "(the growth parameters are too large for a double)"};
    }
    return Problem{"the growth curve fails"};
}

// What the energies need of the growth table up to the slaughter day.
struct GrowthSummary {
    int jour = -1;
    double sumPROT = 0.0;   // Σ PROT_t, days 0 to jour
    double PROT_gain = 0.0; // PROT_t[jour] − PROT_t[0]
    double LIP_gain = 0.0;  // LIP_t[jour] − LIP_t[0]
};

constexpr int kBlockDays = 100;
static_assert(kGrowthDays % kBlockDays == 0);

// The rows of one block of days, computed in three passes: the first
// exponentials, then the second ones, then the arithmetic. No pass carries a
// value from one day to the next, so the processor overlaps the days of a pass,
// where a single pass per day would wait on each day's chain of exponentials,
// divisions and square root. Each row is that of the day-by-day formulas.
// No fuzz model: straightforward() in tests/tst_allocation.cpp keeps the whole table day by day.
class GrowthBlock {
public:
    // Computes days first ... first + kBlockDays − 1, whole or (past the
    // slaughter day) only as far as checking needs; true when one of them fails.
    bool compute(const GrowthModel &m, int first, bool wholeRows)
    {
        for (int j = 0; j < kBlockDays; ++j)
            m_rows[j].decay = decayExp(m, static_cast<double>(first + j));
        for (GrowthDay &day : m_rows)
            day.gompertz = gompertzExp(m, day.decay);
        bool failed = false;
        for (GrowthDay &day : m_rows) {
            if (wholeRows) {
                computeRow(m, day);
                failed |= day.failed(m);
            } else {
                failed |= checkWithinBounds(m, day);
            }
        }
        return failed;
    }

    const GrowthDay &row(int j) const { return m_rows[j]; }

private:
    std::array<GrowthDay, kBlockDays> m_rows;
};

// Every day is computed and checked; the protein is summed in day order up to
// the first day whose body weight is not below P_ab.
Expected<GrowthSummary> runGrowth(const GrowthModel &m, double P_ab)
{
    const GrowthDay birth = growthDay(m, 0.0);
    GrowthSummary summary;
    bool failed = false;
    double sumPROT = 0.0;
    GrowthBlock block;
    for (int first = 0; first < kGrowthDays; first += kBlockDays) {
        failed |= block.compute(m, first, summary.jour < 0);
        for (int j = 0; j < kBlockDays && summary.jour < 0; ++j) {
            const GrowthDay &day = block.row(j);
            sumPROT += day.PROT;
            if (!(bodyWeight(m, day) < P_ab))
                summary = GrowthSummary{first + j, sumPROT, day.PROT - birth.PROT, day.LIP - birth.LIP};
        }
    }
    if (failed)
        return growthDayProblem(m);
    if (summary.jour < 0)
        return Problem{"the growth curve never reaches the slaughter weight EBWsl = "
                       + plainNumber(P_ab) + " kg within 10,000 days"};
    if (summary.jour == 0)
        return Problem{"the body weight at birth already reaches the slaughter weight EBWsl = "
                       + plainNumber(P_ab) + " kg, so there is no slaughter day"};
    return summary;
}

Expected<std::vector<double>> biophysicalShares(const ItemInputs &in, const BodyShares &s,
                                                const GrowthSummary &g)
{
    const std::vector<CoproductFigures> &c = in.coproducts;
    const GrowthParameters &p = in.parameters;
    const std::size_t n = c.size();
    const std::vector<double> Emaint =
        perCoproduct(n, [&](std::size_t i) { return (s.P_i[i] * c[i].E_maint) * g.sumPROT; });
    const std::vector<double> Ecroiss = perCoproduct(n, [&](std::size_t i) {
        return ((p.z_1_prot * g.PROT_gain) * s.P_i[i]) + ((p.z_2_lip * g.LIP_gain) * s.Q_i[i]);
    });
    const std::vector<double> Eact =
        perCoproduct(n, [&](std::size_t i) { return Emaint[i] * p.Coeff_act; });
    const double totalEnergy = (sumOf(Emaint) + sumOf(Ecroiss)) + sumOf(Eact);
    if (totalEnergy == 0.0)
        return Problem{"the total energy of the co-products (maintenance, growth and activity) is 0"};

    const std::vector<double> Biophys_Part = perCoproduct(n, [&](std::size_t i) {
        return c[i].disposal ? 0.0 : ((Emaint[i] + Ecroiss[i]) + Eact[i]) / totalEnergy;
    });
    const double sumParts = sumOf(Biophys_Part);
    if (sumParts == 0.0)
        return Problem{"the biophysical parts of the co-products not sent to \"C1-C2 for disposal\" "
                       "add up to 0 (as when every co-product goes to \"C1-C2 for disposal\" or "
                       "\"Spreading/Compost\")"};
    return perCoproduct(n, [&](std::size_t i) { return Biophys_Part[i] / sumParts; });
}

// The three factors per kg share one divisor, EBW[i] × P_ab, used where EBW[i] ≠ 0.
Outcome checkPerKgDivisors(const ItemInputs &in, const BodyShares &s)
{
    for (std::size_t i = 0; i < s.EBW.size(); ++i)
        if (s.EBW[i] != 0.0 && s.EBW[i] * in.parameters.P_ab == 0.0)
            return Problem{"co-product " + quotedForMessage(in.coproducts[i].name)
                           + " has no factor per kg: its share of the empty body weight times "
                             "the slaughter weight EBWsl is 0"};
    return {};
}

std::vector<double> perKg(const std::vector<double> &shares, const BodyShares &s, double P_ab)
{
    return perCoproduct(shares.size(), [&](std::size_t i) {
        return s.EBW[i] != 0.0 ? shares[i] / (s.EBW[i] * P_ab) : 0.0;
    });
}

Expected<std::vector<double>> massShares(const std::vector<CoproductFigures> &c)
{
    const std::size_t n = c.size();
    const std::vector<double> BW_corrected = perCoproduct(n, [&](std::size_t i) {
        return c[i].disposal || c[i].spreading ? 0.0 : c[i].BW;
    });
    const double total = sumOf(BW_corrected) / 100;
    if (total == 0.0)
        return Problem{"the BW (%) of the co-products not sent to \"C1-C2 for disposal\" or "
                       "\"Spreading/Compost\" add up to 0"};
    return perCoproduct(n, [&](std::size_t i) { return (BW_corrected[i] / 100) / total; });
}

Expected<std::vector<double>> economicShares(const std::vector<CoproductFigures> &c)
{
    const std::size_t n = c.size();
    const std::vector<double> BW_Eco =
        perCoproduct(n, [&](std::size_t i) { return (c[i].BW / 100) * c[i].Economic_Value; });
    const double total = sumOf(BW_Eco);
    if (total == 0.0)
        return Problem{"the products BW (%) × Value of the co-products add up to 0 "
                       "(as when every value is 0)"};
    // Finite products whose sum overflows would leave every share 0: the shares
    // of a method must add up to 1. (A product that overflows by itself is told
    // by checkFinite, as results that are not finite numbers.)
    if (std::isinf(total) && allFiniteNumbers(BW_Eco))
        return Problem{"the products BW (%) × Value of the co-products add up to more than a double can hold, "
                       "so their economic shares cannot add up to 1"};
    return perCoproduct(n, [&](std::size_t i) { return BW_Eco[i] / total; });
}

// Sums that overflow can still leave NaN or an infinity behind.
Outcome checkFinite(const Alloc_fact &f, const std::vector<CoproductFigures> &c)
{
    for (std::size_t i = 0; i < c.size(); ++i) {
        for (const AllocationMethod &method : kMethods) {
            if (!std::isfinite((f.*method.shares)[i]) || !std::isfinite((f.*method.perKg)[i]))
                return Problem{"the results of co-product " + quotedForMessage(c[i].name)
                               + " are not finite numbers: the figures of the item are too "
                                 "large or too small for a double"};
        }
    }
    return {};
}

Expected<Alloc_fact> allocate(const ItemInputs &in, const BodyShares &s, const GrowthSummary &g)
{
    const double P_ab = in.parameters.P_ab;
    Expected<std::vector<double>> biophysical = biophysicalShares(in, s, g);
    if (!biophysical)
        return biophysical.problem();
    if (const Outcome checked = checkPerKgDivisors(in, s); !checked)
        return checked.problem();
    Expected<std::vector<double>> mass = massShares(in.coproducts);
    if (!mass)
        return mass.problem();
    Expected<std::vector<double>> economic = economicShares(in.coproducts);
    if (!economic)
        return economic.problem();

    Alloc_fact f;
    f.Biophys_alloc_fact_kg = perKg(*biophysical, s, P_ab);
    f.Mass_alloc_fact_kg = perKg(*mass, s, P_ab);
    f.Eco_alloc_fact_kg = perKg(*economic, s, P_ab);
    f.Biophys_alloc_fact = std::move(*biophysical);
    f.Mass_alloc_fact = std::move(*mass);
    f.Eco_alloc_fact = std::move(*economic);
    if (const Outcome checked = checkFinite(f, in.coproducts); !checked)
        return checked.problem();
    return f;
}

// std::exp and std::sqrt report overflow, underflow and domain errors through
// errno; the calculation leaves the caller's errno as it found it.
class ErrnoKeeper {
public:
    ErrnoKeeper() : m_saved(errno) {}
    ~ErrnoKeeper() { errno = m_saved; }
    ErrnoKeeper(const ErrnoKeeper &) = delete;
    ErrnoKeeper &operator=(const ErrnoKeeper &) = delete;

private:
    int m_saved;
};

// The steps after reading, on figures already read and checked.
Expected<AllocationDetail> computeFromInputs(const ItemInputs &inputs)
{
    const Expected<BodyShares> shares = shareBody(inputs.coproducts);
    if (!shares)
        return shares.problem();
    const Expected<GrowthModel> model = buildGrowthModel(inputs.parameters, shares->EBW_pourcentage);
    if (!model)
        return model.problem();
    const Expected<GrowthSummary> growth = runGrowth(*model, inputs.parameters.P_ab);
    if (!growth)
        return growth.problem();
    Expected<Alloc_fact> factors = allocate(inputs, *shares, *growth);
    if (!factors)
        return factors.problem();
    return AllocationDetail{std::move(*factors), growth->jour, shares->EBW_pourcentage,
                            growth->sumPROT, growth->PROT_gain, growth->LIP_gain};
}

} // namespace

Expected<AllocationDetail> computeAllocationDetail(const ItemView &records)
{
    const ErrnoKeeper errnoKeeper;
    const Expected<ItemInputs> inputs = readItemInputs(records);
    if (!inputs)
        return inputs.problem();
    return computeFromInputs(*inputs);
}

Expected<Alloc_fact> computeAllocation(const ItemView &records)
{
    Expected<AllocationDetail> detail = computeAllocationDetail(records);
    if (!detail)
        return detail.problem();
    return std::move(detail->factors);
}

Expected<Alloc_fact> computeAllocationFromInputs(const ItemInputs &inputs)
{
    const ErrnoKeeper errnoKeeper;
    if (inputs.coproducts.empty())
        return Problem{"the item has no co-products"};
    if (const Outcome checked = checkFiniteInputs(inputs); !checked)
        return checked.problem();
    Expected<AllocationDetail> detail = computeFromInputs(inputs);
    if (!detail)
        return detail.problem();
    return std::move(detail->factors);
}

} // namespace carvalis
