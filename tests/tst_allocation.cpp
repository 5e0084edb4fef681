/*
 * Tests the co-product allocation by running computeAllocation and computeAllocationDetail on
 * hand-built records. The results are checked three ways: against hand-computed figures, bit for
 * bit against a plain reference transcription of the formulas, and against the exact text of
 * expected failure messages. makeRecord fills one CoproductRecord from a Coproduct and an 11-entry
 * growth parameter set. makeItem, workedExample, singleCoproduct and fiftyCoproducts build items
 * from it, and edited lays per-field Edits over a copy. Results are compared through lists, which
 * fixes the order of the six factor vectors, and sameBits, which compares doubles by their bit
 * patterns.
 */
#include "Fonction_Calcul_Bovin.h"
#include "Fonction_Calcul_Ovin.h"
#include "Fonction_Calcul_Veau.h"
#include "allocation.h"
#include "number_format.h"

#include <QtTest>

#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace carvalis;

namespace {

using Parameters = std::array<const char *, 11>; // fields 12 to 22

// Slaughter day 576 (about 741.48 kg on day 575, 742.39 kg on day 576).
const Parameters kHeifer = {"0.012", "50", "1000", "742", "0.06", "0.3",
                            "0.45", "3", "55.352", "49.167", "0.17"};
// Slaughter day 137.
const Parameters kLamb = {"0.03", "5", "65", "39", "0.01", "0.25",
                          "0.33", "3.5", "55.352", "49.167", "0.0107"};

// Per-co-product fields that makeRecord copies, held as text so tests can also feed strings that
// are not numbers. The brace initialisers below give them in member order: name, destination, BW,
// lipids, proteins, energy for maintenance, value.
struct Coproduct {
    const char *name;
    const char *destination;
    const char *bw;
    const char *lipids;
    const char *proteins;
    const char *energy;
    const char *value;
};

// Every field outside Coproduct gets fixed text: the item key, water 60, dry matter 40 and carcass
// yield 0.55. These are the same for each record, so fieldsWithoutEffect can edit them and expect
// identical bits.
CoproductRecord makeRecord(const Coproduct &c, const Parameters &parameters)
{
    CoproductRecord r;
    r[Species] = "Bovine";
    r[Breed] = "Limousin";
    r[Category] = "Heifer";
    r[RearingMethod] = "Grass";
    r[Field::Coproduct] = c.name;
    r[Destination] = c.destination;
    r[TissueGroup] = "Carcass";
    r[BW] = c.bw;
    r[Water] = "60";
    r[DryMatter] = "40";
    r[Lipids] = c.lipids;
    r[Proteins] = c.proteins;
    // Copies the 11 parameters into consecutive fields starting at GompertzCoeff; the reference
    // reads them back as fields 12 to 22.
    for (int i = 0; i < 11; ++i)
        r[GompertzCoeff + i] = parameters[i];
    r[EnergyForMaint] = c.energy;
    r[Value] = c.value;
    r[CarcassYield] = "0.55";
    return r;
}

// Every record gets the same parameter set, though the reference reads growth parameters from the
// first record only.
std::vector<CoproductRecord> makeItem(const std::vector<Coproduct> &coproducts,
                                      const Parameters &parameters = kHeifer)
{
    std::vector<CoproductRecord> records;
    for (const Coproduct &c : coproducts)
        records.push_back(makeRecord(c, parameters));
    return records;
}

// BW adds up to 100 and Manure is the only spread co-product, so the EBW percentage is ((50 + 20 +
// 20) / 100) / (100 / 100) = 0.9. Mass shares count only Carcass and Skin: 50 / 70 = 0.714286 and
// 20 / 70 = 0.285714.
std::vector<CoproductRecord> workedExample(const Parameters &parameters = kHeifer)
{
    return makeItem({{"Carcass", "Human food", "50", "20", "20", "0.5", "900"},
                     {"Skin", "Pet food", "20", "30", "10", "0.6", "200"},
                     {"Manure", "Spreading/Compost", "10", "0", "2", "0.3", "0"},
                     {"Brain", "C1-C2 for disposal", "20", "10", "15", "0.4", "100"}},
                    parameters);
}

// One co-product of BW 100 that is not spread has EBW share 1 / 1 = 1, so each share is 1 and each
// factor per kg is 1 / EBWsl.
std::vector<CoproductRecord> singleCoproduct(const Parameters &parameters)
{
    return makeItem({{"Whole", "Human food", "100", "12", "18", "0.45", "2500"}}, parameters);
}

// Uneven figures that come out of i, so that every record weighs differently.
std::vector<CoproductRecord> fiftyCoproducts(double energyScale = 1.0)
{
    // Records take destinations by i % 8, so with 50 records two destinations get seven records
    // and the other six get six.
    const std::array<const char *, 8> destinations = {
        "Human food", "Pet food", "PAP C3", "Gelatin C3",
        "Skin tannery C3", "Fat and greaves C3", "Spreading/Compost", "C1-C2 for disposal"};
    std::vector<CoproductRecord> records;
    for (int i = 0; i < 50; ++i) {
        const std::string name = "Part " + std::to_string(i);
        const std::string bw = shortestRoundTrip(0.37 + 0.0531 * i);
        const std::string lipids = shortestRoundTrip(1.3 + (i * 7 % 23) * 2.9);
        const std::string proteins = shortestRoundTrip(4.1 + (i * 11 % 17) * 1.7);
        // A small energyScale shrinks maintenance energy, so the growth terms weigh most in the
        // biophysical parts.
        const std::string energy = shortestRoundTrip((0.11 + (i % 9) * 0.07) * energyScale);
        const std::string value = shortestRoundTrip(13.0 + (i * 5 % 31) * 97.3);
        records.push_back(makeRecord({name.c_str(), destinations[static_cast<std::size_t>(i) % 8],
                                      bw.c_str(), lipids.c_str(), proteins.c_str(), energy.c_str(),
                                      value.c_str()},
                                     kHeifer));
    }
    return records;
}

// One replacement: text for field index `field` of record index `record`.
struct Edit {
    int record;
    int field;
    std::string text;
};
using Edits = std::vector<Edit>;

// Records are taken by value, so the caller's vector stays unchanged. Edits apply in order, so a
// later edit of the same field wins.
std::vector<CoproductRecord> edited(std::vector<CoproductRecord> records, const Edits &edits)
{
    for (const Edit &e : edits)
        records[static_cast<std::size_t>(e.record)][static_cast<std::size_t>(e.field)] = e.text;
    return records;
}

// Fields 12 to 22 of one record, all set to `text`.
Edits growthParametersOf(int record, const std::string &text)
{
    Edits edits;
    // GompertzCoeff to ActCoeff inclusive, the same 11 fields makeRecord fills from a parameter
    // set.
    for (int field = GompertzCoeff; field <= ActCoeff; ++field)
        edits.push_back({record, field, text});
    return edits;
}

// This order fixes the six columns everywhere: the biophysical, mass and economic shares, then the
// three factors per kg in the same order. The expected lists in workedExample_data follow it.
std::vector<const std::vector<double> *> lists(const Alloc_fact &f)
{
    return {&f.Biophys_alloc_fact,    &f.Mass_alloc_fact,    &f.Eco_alloc_fact,
            &f.Biophys_alloc_fact_kg, &f.Mass_alloc_fact_kg, &f.Eco_alloc_fact_kg};
}

// Stricter than ==: 0.0 and -0.0 differ, and two NaNs with the same bits are equal. Tests can thus
// demand identical results, not merely equal ones.
bool sameBits(double a, double b)
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// False as soon as any of the six lists differs in length or in the bits of any element.
bool sameBits(const Alloc_fact &a, const Alloc_fact &b)
{
    const auto la = lists(a);
    const auto lb = lists(b);
    for (std::size_t l = 0; l < la.size(); ++l) {
        if (la[l]->size() != lb[l]->size())
            return false;
        for (std::size_t i = 0; i < la[l]->size(); ++i)
            if (!sameBits((*la[l])[i], (*lb[l])[i]))
                return false;
    }
    return true;
}

// General format with precision 6 works like %g, dropping trailing zeros: 0.71428571 gives
// "0.714286" and 0.9 gives "0.9". The output is ASCII, so fromLatin1 reads exactly the written
// length.
QString sixDigits(double x)
{
    char buffer[40];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, 6);
    return QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
}

// On failure it warns and returns an empty Alloc_fact. Callers that need a real result check that
// a list is non-empty.
Alloc_fact calculated(const std::vector<CoproductRecord> &records)
{
    const Expected<Alloc_fact> result = computeAllocation(records);
    if (!result)
        qWarning("unexpected failure: %s", result.problem().message.c_str());
    return result ? *result : Alloc_fact{};
}

// A plain transcription of the formulas that keeps the whole growth table, as a
// second opinion on the grouping and the summation order.
AllocationDetail straightforward(const std::vector<CoproductRecord> &r)
{
    // Assumes every field it reads parses as a number, so only records that computeAllocation
    // accepts are fed to it.
    auto num = [](const std::string &text) { return *parseNumber(text); };
    const std::size_t n = r.size();
    std::vector<double> BW(n), Lipids(n), Protein(n), E_maint(n), Economic_Value(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Field indices: 7 BW, 10 lipids, 11 proteins, 23 energy for maintenance, 24 value; the
        // destination is field 5.
        BW[i] = num(r[i][7]);
        Lipids[i] = num(r[i][10]);
        Protein[i] = num(r[i][11]);
        E_maint[i] = num(r[i][23]);
        Economic_Value[i] = num(r[i][24]);
    }
    // Growth parameters come from record 0 only, and field 18 is skipped. So edits to later
    // records' parameters, or to field 18, cannot change the reference.
    const double Coeff_Gompertz = num(r[0][12]), P_0 = num(r[0][13]), P_m = num(r[0][14]),
                 P_ab = num(r[0][15]), FAT_0 = num(r[0][16]), FAT_m = num(r[0][17]),
                 Ratio_water_prot = num(r[0][19]), z_1_prot = num(r[0][20]),
                 z_2_lip = num(r[0][21]), Coeff_act = num(r[0][22]);

    std::vector<double> BW_spreading(n), EBW(n), Lipids_on_EBW(n), Protein_on_EBW(n), Q_i(n), P_i(n);
    double sBWs = 0, sBW = 0, sL = 0, sP = 0;
    // A spread co-product keeps its BW in sBW but gets no share of the empty body weight. The EBW,
    // lipid and protein shares therefore leave it out.
    for (std::size_t i = 0; i < n; ++i)
        BW_spreading[i] = r[i][5] == "Spreading/Compost" ? 0 : BW[i] / 100;
    for (std::size_t i = 0; i < n; ++i)
        sBWs += BW_spreading[i];
    for (std::size_t i = 0; i < n; ++i) {
        EBW[i] = BW_spreading[i] / sBWs;
        Lipids_on_EBW[i] = (EBW[i] * Lipids[i]) / 100;
        Protein_on_EBW[i] = (EBW[i] * Protein[i]) / 100;
    }
    for (std::size_t i = 0; i < n; ++i) {
        sL += Lipids_on_EBW[i];
        sP += Protein_on_EBW[i];
        sBW += BW[i];
    }
    for (std::size_t i = 0; i < n; ++i) {
        Q_i[i] = Lipids_on_EBW[i] / sL;
        P_i[i] = Protein_on_EBW[i] / sP;
    }
    // Worked example: sBWs = 0.9 and sBW = 100, so the percentage is 0.9 and EBW_0 = 0.9 × EBW0.
    const double EBW_pourcentage = sBWs / (sBW / 100);
    const double EBW_0 = EBW_pourcentage * P_0, EBW_m = EBW_pourcentage * P_m;
    const double PROT_0 = EBW_0 * ((1 - FAT_0) / (1 + Ratio_water_prot));
    const double PROT_m = EBW_m * ((1 - FAT_m) / (1 + Ratio_water_prot));
    // Chosen so the curve ends at PROT_m. As d grows, X tends to PROT_0 · exp(Coeff_Gompertz / G)
    // = PROT_0 · PROT_m / PROT_0.
    const double G = Coeff_Gompertz / std::log(PROT_m / PROT_0);
    // Slope of body fat against empty body weight between birth and maturity; it is the leading
    // coefficient of the lipid equation below.
    const double a_t = (FAT_m - FAT_0) / (EBW_m - EBW_0);

    // 10,000 days, the horizon that the "never reaches the slaughter weight" failure message
    // names.
    std::vector<double> PROT_t_init(10000), LIP_t_init(10000), BW_t_init(10000);
    for (int day = 0; day < 10000; ++day) {
        const double d = day, k = 1 + Ratio_water_prot;
        // On day 0 the exponent is 0, so X equals PROT_0.
        const double X = PROT_0 * std::exp((Coeff_Gompertz * (1 - std::exp((-G) * d))) / G);
        const double b = (FAT_0 - 1) + (a_t * (((2 * X) * k) - EBW_0));
        const double c = ((FAT_0 * X) * k) + (((a_t * X) * k) * ((X * k) - EBW_0));
        PROT_t_init[day] = X;
        // The minus-sign root of a_t·L² + b·L + c = 0. A negative discriminant here is what the
        // "negative under the square root" failures report.
        LIP_t_init[day] = (1 / (2 * a_t)) * ((-b) - std::sqrt((b * b) - ((4 * a_t) * c)));
        const double W = Ratio_water_prot * X;
        // Body weight is protein, lipid and water (Rwp × protein), divided by the EBW percentage.
        // In exact arithmetic X and the lipid both scale with that percentage, so the slaughter
        // day does not depend on it. That is why slaughterDay expects one day for both 0.9 and 1.
        BW_t_init[day] = ((X + LIP_t_init[day]) + W) / EBW_pourcentage;
    }
    // The slaughter day is the first day whose body weight reaches P_ab. sumPROT then adds the
    // protein of days 0 to jour inclusive.
    int jour = 0;
    while (BW_t_init[jour] < P_ab)
        ++jour;
    double sumPROT = 0;
    for (int day = 0; day <= jour; ++day)
        sumPROT += PROT_t_init[day];

    std::vector<double> Emaint(n), Ecroiss(n), Eact(n), Part(n);
    double sEm = 0, sEc = 0, sEa = 0, sPart = 0, sCorr = 0, sEco = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Maintenance scales the protein share and the energy by the cumulative protein. Growth
        // splits the protein and lipid gained from birth to slaughter by P_i and Q_i. Activity is
        // Coeff_act times maintenance.
        Emaint[i] = (P_i[i] * E_maint[i]) * sumPROT;
        Ecroiss[i] = ((z_1_prot * (PROT_t_init[jour] - PROT_t_init[0])) * P_i[i])
                     + ((z_2_lip * (LIP_t_init[jour] - LIP_t_init[0])) * Q_i[i]);
        Eact[i] = Emaint[i] * Coeff_act;
    }
    for (std::size_t i = 0; i < n; ++i) {
        sEm += Emaint[i];
        sEc += Ecroiss[i];
        sEa += Eact[i];
    }
    for (std::size_t i = 0; i < n; ++i)
        Part[i] = r[i][5] == "C1-C2 for disposal" ? 0 : ((Emaint[i] + Ecroiss[i]) + Eact[i]) / ((sEm + sEc) + sEa);
    std::vector<double> corrected(n), eco(n);
    for (std::size_t i = 0; i < n; ++i) {
        sPart += Part[i];
        // Mass leaves out both disposal and spreading. The economic value counts every record,
        // spread ones included.
        corrected[i] = r[i][5] == "C1-C2 for disposal" || r[i][5] == "Spreading/Compost" ? 0 : BW[i];
        sCorr += corrected[i];
        eco[i] = (BW[i] / 100) * Economic_Value[i];
        sEco += eco[i];
    }
    // Aggregate order: factors, slaughter day, EBW percentage, cumulative protein, then the
    // protein and lipid gains from birth to slaughter.
    AllocationDetail detail{{}, jour, EBW_pourcentage, sumPROT, PROT_t_init[jour] - PROT_t_init[0],
                            LIP_t_init[jour] - LIP_t_init[0]};
    Alloc_fact &f = detail.factors;
    for (std::size_t i = 0; i < n; ++i) {
        f.Biophys_alloc_fact.push_back(Part[i] / sPart);
        f.Mass_alloc_fact.push_back((corrected[i] / 100) / (sCorr / 100));
        f.Eco_alloc_fact.push_back(eco[i] / sEco);
        // Only records with no EBW share (spread, or BW 0) get 0 per kg, which keeps EBW[i] × P_ab
        // off the denominator when it is 0. A disposal record keeps its economic factor per kg.
        const bool counts = EBW[i] != 0;
        f.Biophys_alloc_fact_kg.push_back(counts ? f.Biophys_alloc_fact[i] / (EBW[i] * P_ab) : 0);
        f.Mass_alloc_fact_kg.push_back(counts ? f.Mass_alloc_fact[i] / (EBW[i] * P_ab) : 0);
        f.Eco_alloc_fact_kg.push_back(counts ? f.Eco_alloc_fact[i] / (EBW[i] * P_ab) : 0);
    }
    return detail;
}

} // namespace

// Lets QTest table columns and QFETCH hold these two types.
Q_DECLARE_METATYPE(Edits)
Q_DECLARE_METATYPE(std::vector<CoproductRecord>)

class TestAllocation : public QObject {
    Q_OBJECT

private slots:
    // Each _data slot fills the table for the slot of the same name, which QTest then runs once
    // per row.
    void workedExample_data();
    void workedExample();
    void slaughterDay_data();
    void slaughterDay();
    void singleCoproduct_data();
    void singleCoproduct();
    void sameBitsAsStraightforwardFormulas_data();
    void sameBitsAsStraightforwardFormulas();
    void entryPointsGiveTheSameBits();
    void destinationsAreComparedExactly_data();
    void destinationsAreComparedExactly();
    void spreadingKeepsItsEconomicShare();
    void coproductOfZeroBodyWeight();
    void fieldsWithoutEffect_data();
    void fieldsWithoutEffect();
    void failures_data();
    void failures();
    void itemWithoutCoproducts();
    void leavesErrnoAlone();
};

void TestAllocation::workedExample_data()
{
    QTest::addColumn<int>("record");
    QTest::addColumn<QStringList>("expected"); // six shares and factors per kg

    // Per kg divides a share by EBW share × 742. For Carcass that is (0.5 / 0.9) × 742 = 412.22,
    // and 0.714286 / 412.22 = 0.00173277.
    QTest::newRow("human food") << 0 << QStringList{"0.772567", "0.714286", "0.882353",
                                                    "0.00187415", "0.00173277", "0.00214048"};
    QTest::newRow("pet food") << 1 << QStringList{"0.227433", "0.285714", "0.0784314",
                                                  "0.00137931", "0.00173277", "0.000475662"};
    QTest::newRow("spreading") << 2 << QStringList{"0", "0", "0", "0", "0", "0"};
    // Brain is disposed of, so its biophysical and mass shares are 0. Its 0.2 × 100 = 20 still
    // takes 20 / (450 + 40 + 0 + 20) = 0.0392157 of the value.
    QTest::newRow("disposal") << 3 << QStringList{"0", "0", "0.0392157", "0", "0", "0.000237831"};
}

void TestAllocation::workedExample()
{
    QFETCH(int, record);
    QFETCH(QStringList, expected);

    // The leading :: selects the free function rather than this slot of the same name.
    const Expected<AllocationDetail> detail = computeAllocationDetail(::workedExample());
    // problem() is read only when the result failed; on success the message is empty.
    QVERIFY2(detail.ok(), detail ? "" : detail.problem().message.c_str());
    QCOMPARE(detail->jour, 576);
    QCOMPARE(sixDigits(detail->EBW_pourcentage), QStringLiteral("0.9"));
    QStringList actual;
    for (const std::vector<double> *list : lists(detail->factors))
        actual << sixDigits((*list)[static_cast<std::size_t>(record)]);
    QCOMPARE(actual, expected);
}

void TestAllocation::slaughterDay_data()
{
    QTest::addColumn<std::vector<CoproductRecord>>("records");
    QTest::addColumn<int>("jour");

    // Each parameter set is paired with two items whose EBW percentages differ (0.9 and 1) but
    // whose slaughter day is the same.
    QTest::newRow("first set, worked example") << ::workedExample(kHeifer) << 576;
    QTest::newRow("first set, one co-product") << ::singleCoproduct(kHeifer) << 576;
    QTest::newRow("second set, worked example") << ::workedExample(kLamb) << 137;
    QTest::newRow("second set, one co-product") << ::singleCoproduct(kLamb) << 137;
}

void TestAllocation::slaughterDay()
{
    QFETCH(std::vector<CoproductRecord>, records);
    QFETCH(int, jour);

    const Expected<AllocationDetail> detail = computeAllocationDetail(records);
    QVERIFY2(detail.ok(), detail ? "" : detail.problem().message.c_str());
    QCOMPARE(detail->jour, jour);
}

void TestAllocation::singleCoproduct_data()
{
    QTest::addColumn<std::vector<CoproductRecord>>("records");
    QTest::addColumn<double>("P_ab");

    // P_ab is the fourth entry of each parameter set, read as EBWsl.
    QTest::newRow("first set") << ::singleCoproduct(kHeifer) << 742.0;
    QTest::newRow("second set") << ::singleCoproduct(kLamb) << 39.0;
}

void TestAllocation::singleCoproduct()
{
    QFETCH(std::vector<CoproductRecord>, records);
    QFETCH(double, P_ab);

    const Alloc_fact f = calculated(records);
    // Each share is a single value divided by itself, so exactly 1 is expected.
    QCOMPARE(f.Biophys_alloc_fact, std::vector<double>{1.0});
    QCOMPARE(f.Mass_alloc_fact, std::vector<double>{1.0});
    QCOMPARE(f.Eco_alloc_fact, std::vector<double>{1.0});
    QCOMPARE(f.Biophys_alloc_fact_kg, std::vector<double>{1 / P_ab});
    QCOMPARE(f.Mass_alloc_fact_kg, std::vector<double>{1 / P_ab});
    QCOMPARE(f.Eco_alloc_fact_kg, std::vector<double>{1 / P_ab});
}

void TestAllocation::sameBitsAsStraightforwardFormulas_data()
{
    QTest::addColumn<std::vector<CoproductRecord>>("records");

    QTest::newRow("worked example") << ::workedExample(kHeifer);
    QTest::newRow("worked example, second set") << ::workedExample(kLamb);
    // One co-product for each destination, with the second parameter set.
    QTest::newRow("odd figures") << makeItem(
        {{"Carcass", "Human food", "41.3", "17.7", "19.1", "0.41", "3100.5"},
         {"Liver", "Pet food", "1.7", "3.9", "21.3", "0.83", "710"},
         {"Skin", "Skin tannery C3", "7.9", "2.2", "30.1", "0.29", "530"},
         {"Fat", "Fat and greaves C3", "6.3", "81.3", "2.7", "0.17", "90"},
         {"Bones", "Gelatin C3", "11.1", "9.3", "20.7", "0.11", "33"},
         {"Blood", "PAP C3", "4.4", "0.3", "17.9", "0.61", "11"},
         {"Rumen", "Spreading/Compost", "13.3", "0.7", "1.9", "0.23", "3"},
         {"Brain", "C1-C2 for disposal", "14.0", "11.1", "9.7", "0.37", "1"}},
        kLamb);
    QTest::newRow("growth energy dominates") << makeItem(
        {{"Carcass", "Human food", "55.7", "21.3", "18.9", "0.0013", "2900"},
         {"Fat", "Fat and greaves C3", "9.1", "77.7", "3.1", "0.0007", "120"},
         {"Liver", "Pet food", "1.3", "4.1", "20.3", "0.0031", "600"},
         {"Brain", "C1-C2 for disposal", "33.9", "13.3", "11.7", "0.0011", "7"}});
    QTest::newRow("fifty co-products") << fiftyCoproducts();
    QTest::newRow("fifty co-products, growth energy dominates") << fiftyCoproducts(0.001);
    // Only record 0's FATm is read. Setting it to 0.07, against FAT0 0.06, makes the body fat
    // slope small.
    QTest::newRow("fifty co-products, protein growth dominates")
        << edited(fiftyCoproducts(0.001), {{0, FATm, "0.07"}});
}

void TestAllocation::sameBitsAsStraightforwardFormulas()
{
    QFETCH(std::vector<CoproductRecord>, records);

    const Expected<AllocationDetail> detail = computeAllocationDetail(records);
    QVERIFY2(detail.ok(), detail ? "" : detail.problem().message.c_str());
    const AllocationDetail expected = straightforward(records);
    QCOMPARE(detail->jour, expected.jour);
    QVERIFY(sameBits(detail->EBW_pourcentage, expected.EBW_pourcentage));
    QVERIFY(sameBits(detail->sumPROT, expected.sumPROT));
    QVERIFY(sameBits(detail->PROT_gain, expected.PROT_gain));
    QVERIFY(sameBits(detail->LIP_gain, expected.LIP_gain));
    QVERIFY(sameBits(detail->factors, expected.factors));
}

void TestAllocation::entryPointsGiveTheSameBits()
{
    // The three species entry points must match computeAllocation bit for bit. The non-empty check
    // catches a failure common to all, since calculated then returns empty lists.
    for (const std::vector<CoproductRecord> &records : {::workedExample(kHeifer), ::workedExample(kLamb)}) {
        const Alloc_fact shared = calculated(records);
        QVERIFY(!shared.Biophys_alloc_fact.empty());
        QVERIFY(sameBits(*calcul_bovin(records), shared));
        QVERIFY(sameBits(*calcul_ovin(records), shared));
        QVERIFY(sameBits(*calcul_veau(records), shared));
    }
}

void TestAllocation::destinationsAreComparedExactly_data()
{
    QTest::addColumn<int>("record");
    QTest::addColumn<QString>("destination");

    QTest::newRow("spreading, trailing blank") << 2 << "Spreading/Compost ";
    QTest::newRow("spreading, lower case") << 2 << "spreading/compost";
    QTest::newRow("disposal, leading blank") << 3 << " C1-C2 for disposal";
    QTest::newRow("disposal, capital D") << 3 << "C1-C2 for Disposal";
}

// A near miss of a special destination behaves exactly like any ordinary one.
void TestAllocation::destinationsAreComparedExactly()
{
    QFETCH(int, record);
    QFETCH(QString, destination);

    const auto records = ::workedExample();
    // The near miss must give the same bits as plain "Pet food".
    const Alloc_fact nearMiss = calculated(edited(records, {{record, Destination, destination.toStdString()}}));
    const Alloc_fact ordinary = calculated(edited(records, {{record, Destination, "Pet food"}}));
    QVERIFY(!ordinary.Biophys_alloc_fact.empty());
    QVERIFY(sameBits(nearMiss, ordinary));
    // A positive mass share shows the near miss was counted neither as spread nor as disposed of.
    QVERIFY(nearMiss.Mass_alloc_fact[static_cast<std::size_t>(record)] > 0.0);
}

void TestAllocation::spreadingKeepsItsEconomicShare()
{
    // Manure gets a value of 100, so 0.1 × 100 = 10 earns an economic share. Its EBW share of 0
    // still makes its factor per kg 0.
    const Alloc_fact f = calculated(edited(::workedExample(), {{2, Value, "100"}}));
    QVERIFY(f.Eco_alloc_fact.at(2) > 0.0);
    QCOMPARE(f.Eco_alloc_fact_kg.at(2), 0.0);
    QCOMPARE(f.Biophys_alloc_fact.at(2), 0.0);
    QCOMPARE(f.Mass_alloc_fact.at(2), 0.0);
}

void TestAllocation::coproductOfZeroBodyWeight()
{
    auto records = ::workedExample();
    const Alloc_fact without = calculated(records);
    // A record of BW 0 adds an exact 0 to every sum, so the figures of the other records must keep
    // their bits.
    records.push_back(makeRecord({"Horns", "Human food", "0", "5", "40", "0.2", "300"}, kHeifer));
    const Alloc_fact with = calculated(records);

    QVERIFY(!with.Biophys_alloc_fact.empty());
    for (const std::vector<double> *list : lists(with)) {
        QCOMPARE(list->back(), 0.0);
        // Rules out -0.0, which QCOMPARE accepts as equal to 0.0.
        QVERIFY(!std::signbit(list->back()));
    }
    Alloc_fact othersOnly = with;
    for (std::vector<double> *list : {&othersOnly.Biophys_alloc_fact, &othersOnly.Mass_alloc_fact,
                                      &othersOnly.Eco_alloc_fact, &othersOnly.Biophys_alloc_fact_kg,
                                      &othersOnly.Mass_alloc_fact_kg, &othersOnly.Eco_alloc_fact_kg})
        list->pop_back();
    QVERIFY(sameBits(othersOnly, without));
}

void TestAllocation::fieldsWithoutEffect_data()
{
    QTest::addColumn<Edits>("edits");

    // Water and dry matter accept "nan" and "inf" here, yet failures_data rejects "" and "1 000"
    // for them. These fields must parse, but their values are unused. Carcass yield, names, item
    // keys and later records' growth parameters accept text that is not a number.
    QTest::newRow("water") << Edits{{1, Water, "12.5"}, {3, Water, "nan"}};
    QTest::newRow("dry matter") << Edits{{0, DryMatter, "-1e300"}, {2, DryMatter, "inf"}};
    QTest::newRow("FATsl") << Edits{{0, FATsl, "0.99"}};
    QTest::newRow("FATsl not finite") << Edits{{0, FATsl, "-Infinity"}};
    QTest::newRow("co-product name") << Edits{{1, Field::Coproduct, "Hide"}};
    QTest::newRow("group of tissues") << Edits{{2, TissueGroup, "GIT"}, {0, TissueGroup, "?"}};
    QTest::newRow("carcass yield") << Edits{{0, CarcassYield, "not a number"}};
    QTest::newRow("item key") << Edits{{0, Species, "Ovine"}, {1, Breed, ""}, {3, RearingMethod, "x"}};
    QTest::newRow("parameters of a later record") << growthParametersOf(1, "7");
    QTest::newRow("parameters of the last record, not numbers") << growthParametersOf(3, "abc");
}

void TestAllocation::fieldsWithoutEffect()
{
    QFETCH(Edits, edits);

    const auto records = ::workedExample();
    const Alloc_fact before = calculated(records);
    const Expected<Alloc_fact> after = computeAllocation(edited(records, edits));
    QVERIFY2(after.ok(), after ? "" : after.problem().message.c_str());
    QVERIFY(sameBits(*after, before));
}

void TestAllocation::failures_data()
{
    QTest::addColumn<Edits>("edits"); // applied to the worked example
    QTest::addColumn<QString>("message");

    // Without a co-product sent to "Spreading/Compost" the empty body weight is the
    // whole body weight, so the protein figures below come out exact.
    const Edit noSpreading{2, Destination, "Human food"};

    // A field read as a number.
    QTest::newRow("comma as decimal mark")
        << Edits{{1, Lipids, "0,5"}} << R"m(field "Lipids  (%)" of co-product "Skin" is not a number: "0,5")m";
    QTest::newRow("empty water")
        << Edits{{3, Water, ""}} << R"m(field "Water (%)" of co-product "Brain" is not a number: "")m";
    QTest::newRow("dry matter")
        << Edits{{2, DryMatter, "1 000"}} << R"m(field "DM  (%)" of co-product "Manure" is not a number: "1 000")m";
    QTest::newRow("EBW0 of the first record")
        << Edits{{0, EBW0, "fifty"}} << R"m(field "EBW0" of co-product "Carcass" is not a number: "fifty")m";
    QTest::newRow("FATsl of the first record")
        << Edits{{0, FATsl, "0x1"}} << R"m(field "FATsl" of co-product "Carcass" is not a number: "0x1")m";
    QTest::newRow("infinite value")
        << Edits{{1, Value, "inf"}} << R"m(field "Value" of co-product "Skin" is not a finite number: "inf")m";
    QTest::newRow("NaN energy")
        << Edits{{3, EnergyForMaint, "NaN"}}
        << R"m(field "Energy for Maint." of co-product "Brain" is not a finite number: "NaN")m";
    QTest::newRow("two bad fields, the first in record order told")
        << Edits{{1, Lipids, "0,5"}, {1, BW, "x"}} << R"m(field "BW (%)" of co-product "Skin" is not a number: "x")m";

    // A division by zero.
    QTest::newRow("everything spread")
        << Edits{{0, Destination, "Spreading/Compost"}, {1, Destination, "Spreading/Compost"},
                 {3, Destination, "Spreading/Compost"}}
        << R"m(the BW (%) of the co-products not sent to "Spreading/Compost" add up to 0)m";
    // Manure's lipids are already 0.
    QTest::newRow("no lipids")
        << Edits{{0, Lipids, "0"}, {1, Lipids, "0"}, {3, Lipids, "0"}} << "all lipid percentages are zero";
    // Manure's 5 % weighs nothing, because its EBW share is 0.
    QTest::newRow("lipids only in what is spread")
        << Edits{{0, Lipids, "0"}, {1, Lipids, "0"}, {2, Lipids, "5"}, {3, Lipids, "0"}}
        << R"m(the co-products not sent to "Spreading/Compost" hold no lipid in all (their lipid percentages weighted by BW add up to 0))m";
    QTest::newRow("no proteins")
        << Edits{{0, Proteins, "0"}, {1, Proteins, "0"}, {2, Proteins, "0"}, {3, Proteins, "0"}}
        << "all protein percentages are zero";
    // 50 + 20 − 90 + 20 = 0.
    QTest::newRow("body weights add up to 0")
        << Edits{{2, BW, "-90"}} << "the BW (%) of all co-products add up to 0";
    QTest::newRow("Rwp -1")
        << Edits{{0, Rwp, "-1"}} << "Rwp equals -1, so the body protein cannot be computed (1 + Rwp is 0)";
    QTest::newRow("FAT0 1")
        << Edits{{0, FAT0, "1"}} << "the body protein at birth is 0, as when FAT0 equals 1 or EBW0 is 0";
    // With Rwp 3, PROT_0 = 50 × 0.5 / 4 = 6.25 and PROT_m = 100 × 0.25 / 4 = 6.25.
    QTest::newRow("PROT_m equals PROT_0")
        << Edits{noSpreading, {0, EBW0, "50"}, {0, FAT0, "0.5"}, {0, EBWm, "100"}, {0, FATm, "0.75"}}
        << "the body protein at maturity equals that at birth (PROT_m equals PROT_0), so the Gompertz curve does not grow";
    // EBW0 in the first parameter set is also 50.
    QTest::newRow("EBWm equals EBW0")
        << Edits{{0, EBWm, "50"}} << "EBWm equals EBW0";
    QTest::newRow("FATm equals FAT0")
        << Edits{{0, FATm, "0.06"}} << "FATm equals FAT0";
    QTest::newRow("Gompertz coefficient 0")
        << Edits{{0, GompertzCoeff, "0"}} << "the Gompertz parameter is 0 (Gompertz Coeff. is 0)";
    QTest::newRow("Gompertz parameter underflows")
        << Edits{{0, GompertzCoeff, "5e-324"}}
        << "the Gompertz parameter, Gompertz Coeff. / ln(PROT_m / PROT_0), is too small for a double";
    QTest::newRow("body fat slope underflows")
        << Edits{{0, FAT0, "0"}, {0, FATm, "5e-324"}}
        << "the body fat slope, (FATm - FAT0) / (EBWm - EBW0), is too small for a double";
    QTest::newRow("no energy")
        << Edits{{0, EnergyForMaint, "0"}, {1, EnergyForMaint, "0"}, {2, EnergyForMaint, "0"},
                 {3, EnergyForMaint, "0"}, {0, Z1prot, "0"}, {0, Z2lip, "0"}}
        << "the total energy of the co-products (maintenance, growth and activity) is 0";
    // Manure is already spread, so no record is left with a biophysical part.
    QTest::newRow("everything disposed of")
        << Edits{{0, Destination, "C1-C2 for disposal"}, {1, Destination, "C1-C2 for disposal"}}
        << R"m(the biophysical parts of the co-products not sent to "C1-C2 for disposal" add up to 0 (as when every co-product goes to "C1-C2 for disposal" or "Spreading/Compost"))m";
    // Brain's BW is subnormal, so its EBW share times EBWsl 0.4 comes out 0.
    QTest::newRow("no factor per kg")
        << Edits{{0, EBW0, "0.05"}, {0, EBWm, "1"}, {0, EBWsl, "0.4"}, {3, BW, "4.9406564584124654e-322"}}
        << R"m(co-product "Brain" has no factor per kg: its share of the empty body weight times the slaughter weight EBWsl is 0)m";
    // Only Carcass and Skin count for mass, and 50 − 50 = 0.
    QTest::newRow("mass shares add up to 0")
        << Edits{{1, BW, "-50"}}
        << R"m(the BW (%) of the co-products not sent to "C1-C2 for disposal" or "Spreading/Compost" add up to 0)m";
    // Manure's value is already 0.
    QTest::newRow("no values")
        << Edits{{0, Value, "0"}, {1, Value, "0"}, {3, Value, "0"}}
        << "the products BW (%) × Value of the co-products add up to 0 (as when every value is 0)";

    // No logarithm.
    QTest::newRow("protein ratio 0")
        << Edits{{0, EBWm, "0"}}
        << "the body protein at maturity divided by that at birth is 0, which has no logarithm (check EBW0, EBWm, FAT0 and FATm)";
    // PROT_0 = 50 × 0.5 / 4 = 6.25 and PROT_m = 1000 × (1 − 2) / 4 = −250, so the ratio is −40.
    QTest::newRow("protein ratio negative")
        << Edits{noSpreading, {0, FAT0, "0.5"}, {0, FATm, "2"}}
        << "the body protein at maturity divided by that at birth is -40, which has no logarithm (check EBW0, EBWm, FAT0 and FATm)";

    // A day of the growth table.
    QTest::newRow("decay exponential too large")
        << Edits{{0, GompertzCoeff, "-1"}}
        << "the growth curve fails on day 1918: an exponential of the Gompertz curve is too large for a double (check Gompertz Coeff., EBW0, EBWm, FAT0, FATm and Rwp)";
    QTest::newRow("Gompertz exponential too large")
        << Edits{{0, EBW0, "1e-100"}, {0, EBWm, "0.5e-100"}, {0, FAT0, "0"}, {0, FATm, "1e-300"}}
        << "the growth curve fails on day 401: an exponential of the Gompertz curve is too large for a double (check Gompertz Coeff., EBW0, EBWm, FAT0, FATm and Rwp)";
    QTest::newRow("negative under the square root")
        << Edits{{0, EBWm, "20"}, {0, FAT0, "0.3"}, {0, FATm, "0.06"}}
        << "the growth curve fails on day 7: the lipid equation has a negative number under its square root (check EBW0, EBWm, FAT0 and FATm)";
    QTest::newRow("body weight too large")
        << Edits{noSpreading, {0, EBW0, "1e307"}, {0, EBWm, "1.5e308"}}
        << "the growth curve fails on day 0: the body weight is not a finite number (the growth parameters are too large for a double)";

    // The same after the slaughter day, where the rows are only checked.
    QTest::newRow("decay exponential too large after the slaughter day")
        << Edits{{0, GompertzCoeff, "-1"}, {0, EBWsl, "40"}}
        << "the growth curve fails on day 1918: an exponential of the Gompertz curve is too large for a double (check Gompertz Coeff., EBW0, EBWm, FAT0, FATm and Rwp)";
    // EBWsl 40 alone gives the birth-weight message of a later row. Here the failing day of the
    // table is reported instead, so a bad row takes precedence.
    QTest::newRow("negative under the square root after the slaughter day")
        << Edits{{0, EBW0, "5"}, {0, EBWm, "2e-50"}, {0, EBWsl, "40"}}
        << "the growth curve fails on day 2727: the lipid equation has a negative number under its square root (check EBW0, EBWm, FAT0 and FATm)";
    QTest::newRow("body weight too large after the slaughter day")
        << Edits{{0, EBW0, "1e10"}, {0, EBWm, "5e9"}, {0, EBWsl, "2e10"}, {0, FAT0, "0"}, {0, FATm, "1e-296"}}
        << "the growth curve fails on day 399: the body weight is not a finite number (the growth parameters are too large for a double)";

    // No slaughter day.
    QTest::newRow("slaughter weight beyond maturity")
        << Edits{{0, EBWsl, "5000"}}
        << "the growth curve never reaches the slaughter weight EBWsl = 5000 kg within 10,000 days";
    // So slow a growth rate keeps the body weight below 742 kg through day 9,999.
    QTest::newRow("slaughter weight reached late")
        << Edits{{0, GompertzCoeff, "0.0001"}}
        << "the growth curve never reaches the slaughter weight EBWsl = 742 kg within 10,000 days";
    QTest::newRow("slaughter weight below birth weight")
        << Edits{{0, EBWsl, "40"}}
        << "the body weight at birth already reaches the slaughter weight EBWsl = 40 kg, so there is no slaughter day";

    // What is left: overflow in the sums.
    QTest::newRow("economic sum overflows")
        << Edits{{0, BW, "300"}, {0, Value, "1e308"}}
        << R"m(the results of co-product "Carcass" are not finite numbers: the figures of the item are too large or too small for a double)m";
    // 0.6 × 1.7e308 ≈ 1.02e308 is finite for each record, but the two add up beyond the largest
    // double.
    QTest::newRow("economic sum of finite products overflows")
        << Edits{{0, BW, "60"}, {0, Value, "1.7e308"}, {1, BW, "60"}, {1, Value, "1.7e308"}}
        << "the products BW (%) × Value of the co-products add up to more than a double can hold, so their economic "
           "shares cannot add up to 1";
}

void TestAllocation::failures()
{
    QFETCH(Edits, edits);
    QFETCH(QString, message);

    // Every row edits a fresh worked example.
    const Expected<Alloc_fact> result = computeAllocation(edited(::workedExample(), edits));
    QVERIFY(!result.ok());
    QCOMPARE(QString::fromStdString(result.problem().message), message);
}

void TestAllocation::itemWithoutCoproducts()
{
    // An item with no records at all.
    const Expected<Alloc_fact> result = computeAllocation({});
    QVERIFY(!result.ok());
    QCOMPARE(result.problem().message, std::string("the item has no co-products"));
}

// The exponentials overflow and underflow on the way, which sets errno.
void TestAllocation::leavesErrnoAlone()
{
    // A value the test sets itself. The failing call must leave errno as it found it.
    errno = 1234;
    QVERIFY(!computeAllocation(edited(::workedExample(), {{0, GompertzCoeff, "-1"}})).ok());
    QCOMPARE(errno, 1234);
}

// Runs the tests without a GUI application object. The .moc include supplies the meta-object code
// for TestAllocation, since its Q_OBJECT declaration sits in this .cpp.
QTEST_GUILESS_MAIN(TestAllocation)
#include "tst_allocation.moc"
