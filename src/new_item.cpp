/*
 * Checks the entries of a new item and turns them into database records. fillFromTemplate copies
 * an existing item of the grouped database into the entries, and checkNewItem runs its checks in a
 * fixed order and returns the first Finding: a box and, where the check can offer one, corrected
 * entries or a refusal box. newItemRecords writes every number as shortestRoundTrip text and
 * returns a Problem for a cell that is not a number. newDatabaseBytes then writes the whole
 * database with the new records after it. Every function takes the entries as a copy or a const
 * reference, so no state is shared between calls.
 */
#include "new_item.h"

#include "allocation.h"
#include "number_format.h"
#include "record_io.h"
#include "species.h"
#include "test_float.h"
#include "utf8_text.h"

#include <cmath>
#include <limits>

namespace carvalis {

// Column c of CoproductRow::numbers is saved into field numberColumnFields[c]; column 0 is BW
// (kBwColumn), and the order matches numberColumnLabels.
const std::array<int, kNumberColumns> numberColumnFields = {BW, Water, DryMatter, Lipids, Proteins, Value};
// Row r of the parameter table is saved into field parameterRowFields[r]; counting from 0,
// CarcassYield is row 11, the row kCarcassYieldRow reads.
const std::array<int, kParameterRows> parameterRowFields = {
    GompertzCoeff, EBW0, EBWm, EBWsl, FAT0, FATm, FATsl, Rwp, Z1prot, Z2lip, ActCoeff, CarcassYield,
};

namespace {

constexpr int kBwColumn = 0;           // index in CoproductRow::numbers
constexpr int kCarcassYieldRow = 11;   // row of the parameter table
// Both checks compare a difference with this bound: a total of 99.995 passes and 100.02 does not;
// a calculated carcass yield of 0.605 passes against an entered 0.6.
constexpr double kTolerance = 0.01;    // on the total mass and on the carcass yield

// Header labels of the co-product table's number columns, to name a column in a box.
const std::array<const char *, kNumberColumns> numberColumnLabels = {
    "BW (%)", "Water (%)", "Dry Matter  (%)", "Lipids  (%)", "Proteins (%)", "Value (€/t)",
};

// Texts offered for a missing energy value, in the order of tissueGroups.
const std::array<const char *, kEnergyRows> defaultEnergies = {"0.613", "0.354", "4.024", "2.013", "0.343"};

QString q(std::string_view utf8) { return toQString(utf8); }

// An empty cell never holds a number; a present cell holds one when isfloat accepts its text.
bool holdsNumber(const Cell &cell) { return cell && isfloat(*cell); }

// A cell that the checks have already found to hold a number.
double numberIn(const Cell &cell)
{
    // NaN for an empty or unparsable cell, so a later isfinite test rejects it and a sum that
    // includes it becomes NaN.
    return cell ? parseNumber(*cell).value_or(std::numeric_limits<double>::quiet_NaN())
                : std::numeric_limits<double>::quiet_NaN();
}

bool isCarcass(const CoproductRow &row) { return row.group == q(kCarcassGroup); }

// The bounds are inclusive: a difference of exactly ±kTolerance is inside the tolerance.
bool outsideTolerance(double difference) { return difference > kTolerance || difference < -kTolerance; }

BoxText oneButtonBox(QString title, QString text, QString informative, QString details, QString button)
{
    return BoxText{std::move(title), std::move(text), std::move(informative), std::move(details),
                   std::move(button), QString()};
}

// The key takes the four name texts as UTF-8, in the order species, breed, category, rearing.
ItemKey utf8Key(const ItemName &name)
{
    return ItemKey{toUtf8(name.species), toUtf8(name.breed), toUtf8(name.category), toUtf8(name.rearing)};
}

// ---- Template ----

void copyParameters(ItemEntries &entries, const GroupedDatabase &database, std::size_t pos)
{
    // Only the template's first record supplies the parameters (fillFromTemplate calls this when
    // nothing has been collected yet).
    for (std::size_t r = 0; r < parameterRowFields.size(); ++r)
        entries.parameters[r] = q(database.field(pos, parameterRowFields[r]));
}

// A list shows a stored text only when it is one of its entries.
void copyIntoRow(CoproductRow &row, const GroupedDatabase &database, std::size_t pos)
{
    row.coproduct = q(database.field(pos, Coproduct));
    const QString destination = q(database.field(pos, Destination));
    // A destination or group outside its list leaves the row's current text in place.
    if (isDestinationEntry(destination))
        row.destination = destination;
    const QString group = q(database.field(pos, TissueGroup));
    if (isGroupEntry(group))
        row.group = group;
    const std::string_view bw = database.field(pos, BW);
    const std::optional<double> bwValue = parseNumber(bw);
    // A BW that parses is rewritten with four decimals; one that does not is copied as stored. The
    // other columns are always copied as stored text.
    row.numbers[kBwColumn] = bwValue ? q(fixedDecimals(*bwValue, 4)) : q(bw);
    for (std::size_t c = 1; c < numberColumnFields.size(); ++c)
        row.numbers[c] = q(database.field(pos, numberColumnFields[c]));
}

// A later record of the same tissue group overwrites an earlier one.
void copyEnergy(ItemEntries &entries, const GroupedDatabase &database, std::size_t pos)
{
    // A record whose group is not a tissue group gives no energy.
    const int row = tissueGroupRow(database.field(pos, TissueGroup));
    if (row >= 0)
        entries.energies[static_cast<std::size_t>(row)] = q(database.field(pos, EnergyForMaint));
}

// ---- Error flags ----

bool databaseHoldsItem(const GroupedDatabase &database, const ItemName &name)
{
    // The item exists when its run of positions is not empty.
    return !database.itemRun(utf8Key(name)).empty();
}

bool isKnownSpecies(const QString &species) { return findSpecies(toUtf8(species)) != nullptr; }

Finding errorFinding(std::string_view name)
{
    return Finding{oneButtonBox(q(Title.at(name)), q(Text.at(name)), QString(), q(Details.at(name)),
                                QStringLiteral("Cancel")),
                   std::nullopt, std::nullopt};
}

std::optional<Finding> firstErrorFlag(const ItemEntries &entries, const GroupedDatabase &database)
{
    const std::array<bool, kErrorCount> flags = errorFlags(entries, database);
    // Flags are scanned in the order of the NewItemError values, so only the first raised one is
    // reported.
    for (int i = 0; i < kErrorCount; ++i)
        if (const auto error = static_cast<NewItemError>(i); flags[indexOf(error)])
            return errorFinding(errorName(error));
    return std::nullopt;
}

// ---- Missing data ----

bool lacksData(const CoproductRow &row)
{
    // A placeholder still shown in the destination or group list counts as missing, and so does
    // any empty number cell.
    if (row.destination == placeholderText() || row.group == placeholderText())
        return true;
    for (const Cell &cell : row.numbers)
        if (!cell)
            return true;
    return false;
}

// Only filled rows receive defaults; a cell whose text is present but not a number is left for the
// invalid-number check.
ItemEntries withDefaultRowValues(ItemEntries entries)
{
    for (CoproductRow &row : entries.rows) {
        if (!row.filled())
            continue;
        if (row.destination == placeholderText())
            row.destination = q(kDisposal);
        if (row.group == placeholderText())
            row.group = QStringLiteral("Others");
        for (Cell &cell : row.numbers)
            if (!cell)
                cell = QStringLiteral("0");
    }
    return entries;
}

std::optional<Finding> missingData(const ItemEntries &entries)
{
    // The first lacking row opens the box, but the corrected entries fill the defaults into every
    // filled row at once.
    for (const CoproductRow &row : entries.rows)
        if (row.filled() && lacksData(row))
            return Finding{BoxText{QStringLiteral("Missing data"), QStringLiteral("Some data are missing"),
                                   QStringLiteral("You can use default value (see details)"),
                                   QStringLiteral("Default values will be: \n\n Destination : C1-C2 for disposal \n "
                                                  "Group of Tissus : Others \n Toutes les valeurs numériques : 0"),
                                   QStringLiteral("Use default values"), QStringLiteral("Manual input")},
                           withDefaultRowValues(entries), std::nullopt};
    return std::nullopt;
}

// ---- Numbers that cannot be saved ----

// Why a number cell cannot be saved: it is not a number, or it is nan or an
// infinity where the calculation needs a finite number, so that the saved item
// could never be calculated.
enum class NumberFault { None, NotANumber, NotFinite };

// Not-a-number is tested first. nan or an infinity is a fault only in a field that takes part in
// the calculation, so other columns may keep such a value when holdsNumber accepts it.
NumberFault faultOf(const Cell &cell, int field)
{
    if (!holdsNumber(cell))
        return NumberFault::NotANumber;
    if (takesPartInCalculation(static_cast<Field>(field)) && !std::isfinite(numberIn(cell)))
        return NumberFault::NotFinite;
    return NumberFault::None;
}

// The row is shown counting from 1; a missing co-product name or cell text appears as an empty
// text.
QString describeCell(int row, int numberColumn, const CoproductRow &coproductRow)
{
    return QStringLiteral("Row %1 (coproduct \"%2\"), column \"%3\": \"%4\"")
        .arg(row + 1)
        .arg(coproductRow.coproduct.value_or(QString()))
        .arg(q(numberColumnLabels[static_cast<std::size_t>(numberColumn)]))
        .arg(coproductRow.numbers[static_cast<std::size_t>(numberColumn)].value_or(QString()));
}

struct BadNumber {
    NumberFault fault;
    QString table; // the text of the box names the table
    QString where;
};

// The first number cell of a filled row that cannot be saved.
std::optional<BadNumber> firstBadCoproductNumber(const ItemEntries &entries)
{
    // Rows are scanned top to bottom and columns left to right; only the first fault is returned.
    for (int r = 0; r < kCoproductRows; ++r) {
        const CoproductRow &row = entries.rows[static_cast<std::size_t>(r)];
        if (!row.filled())
            continue;
        for (int c = 0; c < kNumberColumns; ++c) {
            const NumberFault fault = faultOf(row.numbers[static_cast<std::size_t>(c)],
                                              numberColumnFields[static_cast<std::size_t>(c)]);
            if (fault != NumberFault::None)
                return BadNumber{fault, QStringLiteral("coproduct table"), describeCell(r, c, row)};
        }
    }
    return std::nullopt;
}

// A non-finite item parameter, or a non-finite energy of a group that a filled
// row uses. Texts that are not numbers at all are the error flags' and the
// energy box's to report.
std::optional<BadNumber> firstNonFiniteParameter(const ItemEntries &entries)
{
    for (std::size_t r = 0; r < entries.parameters.size(); ++r)
        if (faultOf(entries.parameters[r], parameterRowFields[r]) == NumberFault::NotFinite)
            return BadNumber{NumberFault::NotFinite, QStringLiteral("item parameter table"),
                             QStringLiteral("Row %1 (%2): \"%3\"")
                                 .arg(r + 1)
                                 .arg(q(titres[static_cast<std::size_t>(parameterRowFields[r])]))
                                 .arg(*entries.parameters[r])};
    for (const CoproductRow &row : entries.rows) {
        // Unfilled rows and rows whose group is not a tissue group are skipped; the message names
        // the energy table's row group + 1.
        const int group = row.filled() ? tissueGroupRow(toUtf8(row.group)) : -1;
        if (group < 0)
            continue;
        const Cell &energy = entries.energies[static_cast<std::size_t>(group)];
        if (faultOf(energy, EnergyForMaint) == NumberFault::NotFinite)
            return BadNumber{NumberFault::NotFinite, QStringLiteral("energy table"),
                             QStringLiteral("Row %1 (%2): \"%3\"").arg(group + 1).arg(row.group).arg(*energy)};
    }
    return std::nullopt;
}

std::optional<Finding> invalidNumber(const std::optional<BadNumber> &bad)
{
    if (!bad)
        return std::nullopt;
    // The fault kind chooses the text: a non-number gets advice on writing numbers, a non-finite
    // value names the quantities the calculation needs.
    if (bad->fault == NumberFault::NotANumber)
        return Finding{oneButtonBox(QStringLiteral("Invalid number"),
                                    QStringLiteral("A value of the ") + bad->table + QStringLiteral(" is not a number"),
                                    bad->where,
                                    QStringLiteral("Write numbers with a decimal point, for example 12.5 or 1e-3. "
                                                   "A decimal comma, a digit grouping or an empty cell is not a "
                                                   "number."),
                                    QStringLiteral("Cancel")),
                       std::nullopt, std::nullopt};
    return Finding{oneButtonBox(QStringLiteral("Invalid number"),
                                QStringLiteral("A value of the ") + bad->table +
                                    QStringLiteral(" is not a finite number"),
                                bad->where,
                                QStringLiteral("The allocation factors cannot be calculated with nan or an infinity "
                                               "as BW, lipids, proteins, value, energy for maintenance or growth "
                                               "parameter. Write a finite number."),
                                QStringLiteral("Cancel")),
                   std::nullopt, std::nullopt};
}

// ---- Energy for maintenance ----

ItemEntries withDefaultEnergies(ItemEntries entries)
{
    // Only energies that do not hold a number are replaced, in tissue-group order; a typed number
    // is kept.
    for (int r = 0; r < kEnergyRows; ++r) {
        Cell &cell = entries.energies[static_cast<std::size_t>(r)];
        if (!holdsNumber(cell))
            cell = QString::fromLatin1(defaultEnergies[static_cast<std::size_t>(r)]);
    }
    return entries;
}

// Checks energy rows firstRow to lastRow inclusive, yet the corrected entries fill every missing
// energy, including rows outside that range.
std::optional<Finding> missingEnergy(const ItemEntries &entries, int firstRow, int lastRow)
{
    for (int r = firstRow; r <= lastRow; ++r)
        if (!holdsNumber(entries.energies[static_cast<std::size_t>(r)]))
            return Finding{BoxText{QStringLiteral("Energetic data missing"),
                                   QStringLiteral("Some energetic parameters are missing"),
                                   QStringLiteral("You can use default value (see details)"),
                                   QStringLiteral("Default values will be: \n\n Whole Body : 0.613 \n Carcass : "
                                                  "0.354 \n GIT : 4.024 \n Liver : 2.013 \n Others : 0.343"),
                                   QStringLiteral("Use default values"), QStringLiteral("Manual input")},
                           withDefaultEnergies(entries), std::nullopt};
    return std::nullopt;
}

// ---- Mass adjustments ----

BoxText adjustmentImpossibleBox(const QString &reason)
{
    return oneButtonBox(QStringLiteral("Automatic adjustment impossible"),
                        QStringLiteral("The masses of the coproducts cannot be adjusted automatically"),
                        reason + QStringLiteral(" Nothing has been changed: please adjust the masses manually."),
                        QString(), QStringLiteral("OK"));
}

// The new BW of every filled row, or nothing when one of them would not be a
// finite number or when all of them would be 0: the typed masses would then be
// lost for good. `adjust` maps a row and its BW to the new BW.
template <class Adjust>
std::optional<std::array<double, kCoproductRows>> adjustedMasses(const ItemEntries &entries, Adjust adjust)
{
    // Unfilled rows keep 0 here, and withMasses never writes them.
    std::array<double, kCoproductRows> masses{};
    bool anyMass = false;
    for (std::size_t r = 0; r < entries.rows.size(); ++r) {
        const CoproductRow &row = entries.rows[r];
        if (!row.filled())
            continue;
        masses[r] = adjust(row, numberIn(row.numbers[kBwColumn]));
        if (!std::isfinite(masses[r]))
            return std::nullopt;
        anyMass = anyMass || masses[r] != 0;
    }
    if (!anyMass)
        return std::nullopt;
    return masses;
}

// `format` turns each new BW into the text the cell receives; only filled rows change.
template <class Format>
ItemEntries withMasses(ItemEntries entries, const std::array<double, kCoproductRows> &masses, Format format)
{
    for (std::size_t r = 0; r < entries.rows.size(); ++r)
        if (entries.rows[r].filled())
            entries.rows[r].numbers[kBwColumn] = q(format(masses[r]));
    return entries;
}

double totalMass(const ItemEntries &entries)
{
    double total = 0.0;
    for (const CoproductRow &row : entries.rows)
        if (row.filled())
            total += numberIn(row.numbers[kBwColumn]);
    return total;
}

std::optional<Finding> totalMassNot100(const ItemEntries &entries)
{
    // Example: filled rows of 40, 30 and 20 give a total of 90, which lies 10 outside the
    // tolerance.
    const double total = totalMass(entries);
    if (!outsideTolerance(total - 100))
        return std::nullopt;
    Finding finding{BoxText{QStringLiteral("Total mass is not 100%"),
                            QStringLiteral("The sum of the mass of the coproducts is not equal to 100% but to : ") +
                                q(fixedDecimals(total, 2)) + QStringLiteral("%"),
                            QStringLiteral("Do you want to use automatic adjustment ? (see details)"),
                            QStringLiteral("The mass fraction of each coproduct will be multiplicated by : \n\n the "
                                           "ratio between 100% and current total mass \n\n Automatic adjustment is "
                                           "not recommended if the current total is far from 100%. Better check "
                                           "first if no coproduct have been forgotten"),
                            QStringLiteral("Automatic adjustment"), QStringLiteral("Manual adjustment")},
                    std::nullopt, std::nullopt};
    // From the example, factor = 100 / 90, so the rows become 44.4444, 33.3333 and 22.2222. A
    // total of 0 makes the factor infinite; each BW then becomes inf or NaN, which adjustedMasses
    // refuses.
    const double factor = 100 / total;
    const auto masses = adjustedMasses(entries, [factor](const CoproductRow &, double bw) { return bw * factor; });
    // Exactly one of `corrected` and `refusal` is set on this finding.
    if (masses)
        finding.corrected = withMasses(entries, *masses, [](double x) { return fixedDecimals(x, 4); });
    else
        finding.refusal = adjustmentImpossibleBox(QStringLiteral("The current total mass is ") +
                                                  q(fixedDecimals(total, 2)) +
                                                  QStringLiteral("%: no ratio brings it to 100%."));
    return finding;
}

QString carcassRefusalReason(double entered, double ratio)
{
    // A non-finite ratio comes from an entered yield of 0; a ratio of 0 comes from carcass rows
    // that weigh nothing in all while the entered yield is not 0.
    if (!std::isfinite(ratio))
        return QStringLiteral("The masses cannot be adjusted to an entered carcass yield of ") +
               q(shortestRoundTrip(entered)) + QStringLiteral(".");
    if (ratio == 0)
        return QStringLiteral("The coproducts of the group Carcass weigh 0% in all: they cannot be scaled to the "
                              "entered carcass yield.");
    return QStringLiteral("The adjusted masses would not be finite numbers, or would all be 0.");
}

std::optional<Finding> carcassYieldDiffers(const ItemEntries &entries)
{
    double carcassMass = 0.0;
    for (const CoproductRow &row : entries.rows)
        if (row.filled() && isCarcass(row))
            carcassMass += numberIn(row.numbers[kBwColumn]);
    // Carcass masses are percentages, and the yield is a fraction, so 55% of carcass gives 0.55.
    const double calculated = carcassMass / 100;
    const double entered = numberIn(entries.parameters[kCarcassYieldRow]);
    // Example: 0.55 calculated against 0.6 entered gives a ratio of about 0.9167, and the
    // difference of -0.05 lies outside the tolerance.
    const double carcass_yield_corr = calculated / entered;
    if (!outsideTolerance(calculated - entered))
        return std::nullopt;
    Finding finding{BoxText{QStringLiteral("Calculated carcass yield is different from entered carcass yield"),
                            QStringLiteral("Calculated carcass yield is different from entered carcass yield"),
                            QStringLiteral("Do you want to use automatic adjustment ? (see details)"),
                            QStringLiteral("The mass of the coproducts will be adjusted to the carcass yield "
                                           "entered in table"),
                            QStringLiteral("Automatic adjustment"), QStringLiteral("Manual adjustment")},
                    std::nullopt, std::nullopt};
    // A non-finite ratio is refused before any mass is computed.
    const auto masses =
        std::isfinite(carcass_yield_corr)
            ? adjustedMasses(entries,
                             [carcass_yield_corr](const CoproductRow &row, double bw) {
                                 // Carcass rows are divided and the others multiplied: from the
                                 // example, 55 becomes 60 and a row of 45 becomes 41.25.
                                 return isCarcass(row) ? bw / carcass_yield_corr : bw * carcass_yield_corr;
                             })
            : std::nullopt;
    if (masses)
        finding.corrected = withMasses(entries, *masses, [](double x) { return shortestRoundTrip(x); });
    else
        finding.refusal = adjustmentImpossibleBox(carcassRefusalReason(entered, carcass_yield_corr));
    return finding;
}

// ---- Records of the new item ----

Problem notANumber(const QString &where) { return Problem{toUtf8(where) + " is not a number"}; }

// Empty or unparsable cells give nothing. Any other cell is rewritten as shortestRoundTrip of its
// value, so the saved text need not be the typed one.
std::optional<std::string> numberText(const Cell &cell)
{
    if (!cell)
        return std::nullopt;
    const std::optional<double> value = parseNumber(*cell);
    if (!value)
        return std::nullopt;
    return shortestRoundTrip(*value);
}

} // namespace

QString placeholderText() { return q(kPlaceholder); }

// The placeholder counts as an entry so that a row showing it stays valid in the list.
bool isDestinationEntry(const QString &text)
{
    if (text == placeholderText())
        return true;
    for (const char *entry : destinations)
        if (text == q(entry))
            return true;
    return false;
}

bool isGroupEntry(const QString &text)
{
    return text == placeholderText() || tissueGroupRow(toUtf8(text)) >= 0;
}

void clearCoproductRows(ItemEntries &entries) { entries.rows = {}; }

TemplateResult fillFromTemplate(const ItemEntries &entries, const GroupedDatabase &database)
{
    // The result starts as a copy of the entries, so rows, parameters and energies that the
    // template does not reach keep their current contents.
    TemplateResult result{entries, 0};
    ItemEntries &filled = result.entries;
    const auto [begin, end] = database.itemRun(utf8Key(entries.name));
    std::size_t collected = 0;
    // Records come in grouped order. The first kCoproductRows fill rows 0 onward, and later
    // records are only counted, yet every record still supplies its group's energy.
    for (std::size_t pos = begin; pos < end; ++pos) {
        if (collected == 0)
            copyParameters(filled, database, pos);
        if (collected < filled.rows.size())
            copyIntoRow(filled.rows[collected], database, pos);
        else
            ++result.recordsNotCopied;
        copyEnergy(filled, database, pos);
        ++collected;
    }
    return result;
}

// The parameter errors are the last kParameterRows values of NewItemError, so each parameter row
// has exactly one flag.
static_assert(indexOf(NewItemError::Count) - indexOf(NewItemError::Gompertz) == kParameterRows,
              "one error per item parameter");

std::array<bool, kErrorCount> errorFlags(const ItemEntries &entries, const GroupedDatabase &database)
{
    const ItemName &name = entries.name;
    std::array<bool, kErrorCount> flags{};
    const auto raise = [&flags](NewItemError error, bool raised) { flags[indexOf(error)] = raised; };
    // Every flag is evaluated, raised or not; firstErrorFlag picks which one to report.
    raise(NewItemError::ExistingItem, databaseHoldsItem(database, name));
    raise(NewItemError::Species, !isKnownSpecies(name.species));
    raise(NewItemError::Breed, name.breed.isEmpty());
    raise(NewItemError::Category, name.category.isEmpty());
    raise(NewItemError::Rearing, name.rearing.isEmpty());
    // Only the first row is tested: an item needs at least row 0 filled.
    raise(NewItemError::Coproduct, !entries.rows[0].filled());
    for (std::size_t r = 0; r < entries.parameters.size(); ++r)
        raise(parameterError(r), !holdsNumber(entries.parameters[r]));
    return flags;
}

std::optional<Finding> checkNewItem(const ItemEntries &entries, const GroupedDatabase &database)
{
    // A missing "Whole Body" energy is reported before a mass problem, the
    // other groups' energies after them.
    if (auto finding = firstErrorFlag(entries, database))
        return finding;
    if (auto finding = missingData(entries))
        return finding;
    // The co-product numbers are checked before the mass checks, so those sums read parsed
    // numbers.
    if (auto finding = invalidNumber(firstBadCoproductNumber(entries)))
        return finding;
    if (auto finding = missingEnergy(entries, 0, 0))
        return finding;
    if (auto finding = totalMassNot100(entries))
        return finding;
    if (auto finding = carcassYieldDiffers(entries))
        return finding;
    if (auto finding = missingEnergy(entries, 1, kEnergyRows - 1))
        return finding;
    // Runs last: non-finite parameters and the non-finite energies of groups in use. nullopt from
    // here means every check passed.
    return invalidNumber(firstNonFiniteParameter(entries));
}

Expected<std::vector<CoproductRecord>> newItemRecords(const ItemEntries &entries)
{
    // `shared` holds the name and parameter fields that every record of the item copies.
    CoproductRecord shared;
    shared[Species] = toUtf8(entries.name.species);
    shared[Breed] = toUtf8(entries.name.breed);
    shared[Category] = toUtf8(entries.name.category);
    shared[RearingMethod] = toUtf8(entries.name.rearing);
    for (std::size_t r = 0; r < parameterRowFields.size(); ++r) {
        std::optional<std::string> text = numberText(entries.parameters[r]);
        // One unparsable parameter fails the whole item, and no records are returned.
        if (!text)
            return notANumber(QStringLiteral("Item parameter row %1").arg(r + 1));
        shared[static_cast<std::size_t>(parameterRowFields[r])] = std::move(*text);
    }

    std::vector<CoproductRecord> records;
    for (int r = 0; r < kCoproductRows; ++r) {
        const CoproductRow &row = entries.rows[static_cast<std::size_t>(r)];
        if (!row.filled())
            continue;
        CoproductRecord record = shared;
        record[Coproduct] = toUtf8(*row.coproduct);
        record[Destination] = toUtf8(row.destination);
        record[TissueGroup] = toUtf8(row.group);
        for (int c = 0; c < kNumberColumns; ++c) {
            std::optional<std::string> text = numberText(row.numbers[static_cast<std::size_t>(c)]);
            if (!text)
                return notANumber(describeCell(r, c, row));
            record[static_cast<std::size_t>(numberColumnFields[static_cast<std::size_t>(c)])] = std::move(*text);
        }
        // The energy is looked up by the saved group text; a group outside the tissue groups
        // yields a Problem.
        const int energyRow = tissueGroupRow(record[TissueGroup]);
        std::optional<std::string> energy =
            energyRow >= 0 ? numberText(entries.energies[static_cast<std::size_t>(energyRow)]) : std::nullopt;
        if (!energy)
            return notANumber(QStringLiteral("The energy for maintenance of the group \"%1\"").arg(row.group));
        record[EnergyForMaint] = std::move(*energy);
        records.push_back(std::move(record));
    }
    return records;
}

// Writes the header of titles, then every existing record field by field in database order, then
// the new records after them. Only bytes are returned; no file is touched here.
std::string newDatabaseBytes(const GroupedDatabase &database, const std::vector<CoproductRecord> &newItem)
{
    RecordWriter writer;
    for (const char *title : titres)
        writer.addText(title);
    writer.endRecord();
    for (std::size_t pos = 0; pos < database.recordCount(); ++pos) {
        for (int f = 0; f < kFieldCount; ++f)
            writer.addText(database.field(pos, f));
        writer.endRecord();
    }
    for (const CoproductRecord &record : newItem)
        writer.addRecord(record);
    return writer.takeBytes();
}

BoxText noDatabaseBox()
{
    return oneButtonBox(QStringLiteral("No database loaded"), QStringLiteral("No database loaded"),
                        QStringLiteral("To load a database, go back to - Open Database -"), QString(),
                        QStringLiteral("Cancel"));
}

BoxText templateTruncatedBox(std::size_t recordsNotCopied)
{
    // The singular text is used for one record, the counted plural for any other number.
    const QString count = recordsNotCopied == 1
                              ? QStringLiteral("1 coproduct of the template was not copied.")
                              : QStringLiteral("%1 coproducts of the template were not copied.").arg(recordsNotCopied);
    return oneButtonBox(QStringLiteral("Template too long"),
                        QStringLiteral("The template has more coproducts than the table can hold"),
                        QStringLiteral("The table holds %1 coproducts: ").arg(kCoproductRows) + count, QString(),
                        QStringLiteral("OK"));
}

// An empty path leaves out the prefix: a path of "db.csv" and a message "disk full" give "db.csv:
// disk full. No file was changed."
BoxText saveFailedBox(const QString &path, const Problem &problem)
{
    return oneButtonBox(QStringLiteral("Saving failed"), QStringLiteral("The new database could not be saved"),
                        (path.isEmpty() ? QString() : path + QStringLiteral(": ")) + q(problem.message) +
                            QStringLiteral(". No file was changed."),
                        QString(), QStringLiteral("OK"));
}

// The yes button discards the entries; the no button keeps them and, through showBox, is also the
// escape button.
BoxText unsavedEntriesBox()
{
    return BoxText{QStringLiteral("Unsaved new item"),
                   QStringLiteral("The entries of the tab Create a New Item have not been saved"),
                   QStringLiteral("Closing Carvalis now loses them."), QString(),
                   QStringLiteral("Close and discard the entries"), QStringLiteral("Keep the entries")};
}

} // namespace carvalis
