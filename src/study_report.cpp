#include "study_report.h"

#include "destination_check.h"
#include "file_io.h"
#include "item_inputs.h"
#include "item_lists.h"
#include "item_results.h"
#include "number_format.h"
#include "report_charts.h"
#include "report_pages.h"
#include "robustness_tables.h"
#include "sensitivity.h"
#include "study_provenance.h"
#include "uncertainty.h"
#include "utf8_text.h"

#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <utility>
#include <variant>

namespace carvalis {

namespace {

// The sensitivity shows the parameters that move the chosen share most.
constexpr std::size_t kWidestSwings = 15;
// Commands are broken into lines of at most this many characters.
constexpr std::size_t kCommandLine = 92;

const char *const kPrecision = "four decimals, or four significant digits where four decimals would show a "
                               "value that is not zero as 0";
// How a table's caption says it, as readableDecimals writes its numbers.
const char *const kTablePrecision = " (4 decimals; 4 significant digits under 0.00005)";

// Everything the report shows, calculated before a page is drawn, so that an
// item that fails writes nothing.
struct ReportData {
    std::string databasePath; // as given, for the commands
    std::string reportName;
    DatabaseIdentity database;
    std::size_t recordCount = 0;
    std::int64_t time = 0;
    ItemKey item;
    std::vector<CoproductRecord> records;
    ItemKeyFactors keys;
    SensitivityStudy sensitivity;
    std::optional<UncertaintyStudy> uncertainty;
    std::optional<DatabaseIdentity> ranges;
    StudyReportSettings settings;
};

std::string cellText(const TableCell &cell)
{
    if (const double *number = std::get_if<double>(&cell))
        return readableDecimals(*number);
    return std::get<std::string>(cell);
}

// The columns `columns` of `table`, numbers as the reader sees them.
PrintedTable printed(const ResultTable &table, const std::vector<std::size_t> &columns, const std::string &caption)
{
    PrintedTable out;
    out.caption = caption;
    for (std::size_t c : columns)
        out.header.push_back(table.header[c]);
    for (const std::vector<TableCell> &row : table.rows) {
        std::vector<std::string> cells;
        for (std::size_t c : columns)
            cells.push_back(cellText(row[c]));
        out.rows.push_back(std::move(cells));
    }
    for (std::size_t c : columns)
        out.numeric.push_back(!table.rows.empty() && std::holds_alternative<double>(table.rows.front()[c]));
    return out;
}

std::vector<std::size_t> columnRange(std::size_t first, std::size_t last)
{
    std::vector<std::size_t> columns;
    for (std::size_t c = first; c <= last; ++c)
        columns.push_back(c);
    return columns;
}

std::vector<std::size_t> withColumns(std::vector<std::size_t> head, std::size_t first, std::size_t last)
{
    for (std::size_t c : columnRange(first, last))
        head.push_back(c);
    return head;
}

// "10" or "2.5": the spread without sign and '%', as a change writes it.
std::string spreadText(double spread)
{
    const std::string change = changeText(spread, true);
    return change.substr(1, change.size() - 2);
}

std::string burdenText(const Burden &burden)
{
    return shortestRoundTrip(burden.perAnimal) + (burden.unit.empty() ? "" : " " + burden.unit);
}

std::string destinationName(std::size_t destination) { return std::string(destinationPlaceLabel(destination)); }

// ---- The commands that give each table again -----------------------------------

std::string commandText(const std::vector<std::string> &chunks)
{
    std::string text;
    std::size_t lineLength = 0;
    for (const std::string &chunk : chunks) {
        if (!text.empty() && lineLength + 1 + chunk.size() > kCommandLine) {
            text += " \\\n   ";
            lineLength = 3;
        }
        if (!text.empty()) {
            text += ' ';
            ++lineLength;
        }
        text += chunk;
        lineLength += chunk.size();
    }
    return text;
}

std::vector<std::string> commandStart(const ReportData &d, const std::string &command)
{
    return {"carvalis-cli " + command + " " + shellQuoted(d.databasePath),
            "--species " + shellQuoted(d.item.species), "--breed " + shellQuoted(d.item.breed),
            "--category " + shellQuoted(d.item.category), "--rearing " + shellQuoted(d.item.rearing)};
}

std::string keysCommand(const ReportData &d, bool byDestination)
{
    std::vector<std::string> chunks = commandStart(d, "keys");
    if (byDestination)
        chunks.push_back("--by destination");
    if (d.settings.burden)
        chunks.push_back("--burden " + shellQuoted(shortestRoundTrip(d.settings.burden->perAnimal)));
    return commandText(chunks);
}

std::string sensitivityCommand(const ReportData &d)
{
    std::vector<std::string> chunks = commandStart(d, "sensitivity");
    chunks.push_back("--spread " + spreadText(d.settings.spread));
    chunks.push_back("--by destination");
    return commandText(chunks);
}

std::vector<std::string> drawOptions(const ReportData &d)
{
    std::vector<std::string> chunks{"--spread " + spreadText(d.settings.spread)};
    if (d.settings.rangesFile)
        chunks.push_back("--ranges " + shellQuoted(toUtf8(*d.settings.rangesFile)));
    chunks.push_back("--draws " + std::to_string(*d.settings.draws));
    chunks.push_back("--seed " + std::to_string(d.settings.seed));
    return chunks;
}

std::string uncertaintyCommand(const ReportData &d)
{
    std::vector<std::string> chunks = commandStart(d, "uncertainty");
    for (std::string &option : drawOptions(d))
        chunks.push_back(std::move(option));
    chunks.push_back("--by destination");
    return commandText(chunks);
}

std::string reportCommand(const ReportData &d)
{
    std::vector<std::string> chunks = commandStart(d, "report");
    if (d.settings.burden) {
        chunks.push_back("--burden " + shellQuoted(shortestRoundTrip(d.settings.burden->perAnimal)));
        if (!d.settings.burden->unit.empty())
            chunks.push_back("--unit " + shellQuoted(d.settings.burden->unit));
    }
    chunks.push_back("--destination " + shellQuoted(destinations[d.settings.destination]));
    chunks.push_back("--method " + std::string(kMethodNames[d.settings.method]));
    if (d.settings.draws)
        for (std::string &option : drawOptions(d))
            chunks.push_back(std::move(option));
    else
        chunks.push_back("--spread " + spreadText(d.settings.spread));
    chunks.push_back("--output " + shellQuoted(d.reportName));
    return commandText(chunks);
}

// ---- The sections ----------------------------------------------------------------

void identification(ReportPages &pages, const ReportData &d)
{
    pages.heading("1. Identification");
    const StudyReportSettings &s = d.settings;
    PrintedTable table;
    table.rows = {
        {"Species", d.item.species},
        {"Breed", d.item.breed},
        {"Category", d.item.category},
        {"Rearing method", d.item.rearing},
        {"Co-products", std::to_string(d.records.size())},
        {"Database file", d.database.fileName},
        {"Size", std::to_string(d.database.size) + " bytes"},
        {"Records", std::to_string(d.recordCount)},
        {"SHA-256", d.database.sha256},
        {"Carvalis version", std::string(carvalisVersion())},
        {"Date and time", utcDateTime(d.time)},
        {"Burden of one animal", s.burden ? burdenText(*s.burden) : "none given"},
        {"Spread", spreadText(s.spread) + " %"},
        {"Sensitivity shown for", destinationName(s.destination) + " by " + kMethodNames[s.method]},
    };
    if (s.draws) {
        table.rows.push_back({"Draws", std::to_string(*s.draws) + ", seed " + std::to_string(s.seed)});
        table.rows.push_back({"Factor ranges", d.ranges ? "ranges file " + d.ranges->fileName + " (SHA-256 " +
                                                              d.ranges->sha256 + "), the spread elsewhere"
                                                        : "the spread for every input"});
    } else {
        table.rows.push_back({"Draws", "none asked for: no uncertainty section"});
    }
    pages.table(table);
}

void method(ReportPages &pages)
{
    pages.heading("2. Method");
    pages.paragraph(
        "Six keys share the burden of one animal among its co-products. Each gives every co-product a share "
        "(the shares of an item add up to 1) and a factor per kg: its share over its mass per animal, which "
        "is its part of the empty body weight times the slaughter weight EBWsl; a co-product's part is its "
        "BW over the BW of the co-products not sent to \"Spreading/Compost\" (0 for those). A destination's "
        "share is the sum of its co-products' shares, added in record order.");
    pages.paragraph(
        "Biophysical (a key of the calculation): the growth model runs day by day from birth (Gompertz Coeff., "
        "EBW0, EBWm, FAT0, FATm, Rwp) to the first day whose body weight reaches EBWsl. Each co-product's "
        "protein part P and lipid part Q are its part of the empty body weight times its Proteins or Lipids, "
        "over their sums. Its energies: maintenance Emaint = P × Energy for Maint. × the body protein summed "
        "over the days; growth Egrowth = Z1prot × protein gain × P + Z2lip × lipid gain × Q; activity "
        "Eact = Emaint × Act. Coeff. Its part is (Emaint + Egrowth + Eact) over the total energy of the "
        "co-products, 0 for those sent to \"C1-C2 for disposal\"; its share is its part over the sum of the "
        "parts.");
    pages.paragraph("Mass (a key of the calculation): each co-product weighs its BW, 0 for those sent to "
                    "\"C1-C2 for disposal\" or \"Spreading/Compost\"; its share is its weight over the sum of "
                    "the weights.");
    pages.paragraph("Economic (a key of the calculation): each co-product weighs BW × Value, whatever its "
                    "destination; its share is its weight over the sum of the weights.");
    pages.paragraph("Dry matter, Protein and Energy content (physical keys): each co-product not sent to "
                    "\"C1-C2 for disposal\" or \"Spreading/Compost\" weighs BW × DM, BW × Proteins and "
                    "BW × (Proteins × Z1prot + Lipids × Z2lip) respectively (0 for those excluded); its share "
                    "is its weight over the sum of the weights.");
    pages.paragraph(
        "Sensitivity: each input of the calculation (its ten growth parameters, FATsl excepted, and the BW, "
        "Lipids, Proteins, Energy for Maint. and Value of each co-product) is multiplied by (1 − s) and by "
        "(1 + s), s being the spread, one at a time, and the item calculated again; a parameter's swing is "
        "the distance between its raised and lowered shares.");
    pages.paragraph(
        "Uncertainty: each draw multiplies every input by its own factor, uniform in [1 − s, 1 + s] unless "
        "a ranges file sets it (uniform, or triangular with its mode at 1), and calculates the item; the mean, "
        "the sample standard deviation (n − 1) and the 2.5 % and 97.5 % quantiles (linear interpolation "
        "between order statistics) are over the draws that computed. Draw i's random numbers depend on the "
        "seed and i alone.");
}

void inputs(ReportPages &pages, const ReportData &d)
{
    pages.heading("3. Inputs");
    pages.paragraph("As read from the database file: the growth parameters of the item's first record (every "
                    "record of an item holds the same), and its co-products in record order.");
    PrintedTable growth;
    growth.caption = "Growth parameters";
    growth.rows.emplace_back();
    for (const InputField<GrowthParameters> &input : kGrowthFields)
        if (input.takesPart()) {
            growth.header.push_back(titres[input.field]);
            growth.rows.back().push_back(d.records.front()[input.field]);
            growth.numeric.push_back(true);
        }
    pages.table(growth);
    PrintedTable coproducts;
    coproducts.caption = "Co-products";
    const std::vector<Field> fields{Coproduct, Destination, TissueGroup, BW, DryMatter, Lipids, Proteins,
                                    EnergyForMaint, Value};
    for (Field field : fields) {
        coproducts.header.push_back(titres[field]);
        coproducts.numeric.push_back(field >= BW);
    }
    for (const CoproductRecord &record : d.records) {
        std::vector<std::string> row;
        for (Field field : fields)
            row.push_back(record[field]);
        coproducts.rows.push_back(std::move(row));
    }
    pages.table(coproducts);
}

StackedBarChart keysChart(const ReportData &d)
{
    StackedBarChart chart;
    chart.categoryTitle = "Allocation key";
    chart.valueTitle = "Share of the animal's burden";
    for (const char *name : allocationKeyNames)
        chart.categories.push_back(name);
    for (std::size_t t = 0; t < d.keys.destinationPlaces; ++t) {
        chart.segments.push_back(destinationName(t));
        chart.colours.push_back(t < kNoDestinationPlace ? destinationColours[t] : kNoDestinationColour);
    }
    for (std::size_t k = 0; k < kKeyCount; ++k)
        chart.values.emplace_back(d.keys.byDestination[k].begin(),
                                  d.keys.byDestination[k].begin() + std::ptrdiff_t(d.keys.destinationPlaces));
    return chart;
}

// Which co-products the row "In no destination" holds, with their destinations
// as the file spells them; nothing when the item has none.
void noDestinationNote(ReportPages &pages, const ReportData &d)
{
    std::string held;
    for (const CoproductRecord &record : d.records)
        if (inNoDestination(record[Destination]))
            held += (held.empty() ? "" : "; ") + record[Coproduct] + ", destination \"" + record[Destination] + "\"";
    if (held.empty())
        return;
    pages.paragraph(std::string(kInNoDestination) + " holds the shares of the co-products whose destination is none "
                    "of the eight, so that each key adds up to 1: " + held + ". The window's Allocation Factors "
                    "tab leaves them out of its sums by destination.");
}

void results(ReportPages &pages, const ReportData &d)
{
    pages.heading("4. Results");
    pages.paragraph(std::string("Numbers: ") + kPrecision + ". The commands of section 7 give every digit.");
    const std::string precision = kTablePrecision;
    const ResultTable byDestination = keysByDestinationTable(d.keys, std::nullopt);
    pages.table(printed(byDestination, columnRange(0, kKeyCount), "Shares by destination" + precision));
    noDestinationNote(pages, d);
    drawStackedBars(pages.painter(), pages.reserve(250, "Shares by destination for each key"), keysChart(d),
                    pages.fonts().small);
    const ItemView view(d.records);
    const ResultTable byCoproduct = keysByCoproductTable(view, d.keys);
    pages.table(printed(byCoproduct, columnRange(0, 1 + kKeyCount), "Shares by co-product" + precision));
    pages.table(printed(byCoproduct, withColumns({0, 1}, 2 + kKeyCount, 1 + 2 * kKeyCount),
                        "Factors per kg by co-product (share/kg)" + precision));
    if (!d.settings.burden)
        return;
    const Burden &burden = *d.settings.burden;
    const std::string of = " of " + burdenText(burden) + " per animal";
    const ResultTable footprintByDestination = keysByDestinationTable(d.keys, burden);
    pages.table(printed(footprintByDestination, withColumns({0}, 1 + kKeyCount, 2 * kKeyCount),
                        "Footprint by destination" + of + precision));
    const ResultTable footprint = footprintByCoproductTable(view, d.keys, burden);
    pages.table(printed(footprint, columnRange(0, 1 + kKeyCount), "Footprint by co-product" + of + precision));
    pages.table(printed(footprint, withColumns({0, 1}, 2 + kKeyCount, 1 + 2 * kKeyCount),
                        "Footprint per kg by co-product" + of + precision));
}

TornadoChart tornadoChart(const ReportData &d, const std::vector<ParameterSwing> &ranking, std::size_t shown)
{
    TornadoChart chart;
    const std::vector<ItemParameter> parameters = itemParameters(d.records.size());
    for (std::size_t r = 0; r < shown; ++r)
        chart.rows.push_back({parameterLabel(parameters[ranking[r].parameter], d.records),
                              ranking[r].loweredDifference, ranking[r].raisedDifference});
    chart.loweredName = changeText(d.settings.spread, false);
    chart.raisedName = changeText(d.settings.spread, true);
    chart.categoryTitle = "Parameter";
    chart.valueTitle = "Difference from the base share of " + destinationName(d.settings.destination) + " by " +
                       kMethodNames[d.settings.method];
    return chart;
}

void sensitivity(ReportPages &pages, const ReportData &d)
{
    const StudyReportSettings &s = d.settings;
    pages.heading("5. Sensitivity");
    const std::vector<ParameterSwing> ranking = rankBySwing(d.sensitivity, s.destination, s.method);
    const std::size_t failed = failedCount(ranking);
    const std::size_t shown = std::min(kWidestSwings, ranking.size() - failed);
    const double base = d.sensitivity.base[s.destination][s.method];
    pages.paragraph("Each of the " + std::to_string(ranking.size()) + " inputs lowered and raised by " +
                    spreadText(s.spread) + " %, one at a time. The share of " + destinationName(s.destination) +
                    " by " + kMethodNames[s.method] + " is " + readableDecimals(base) + " at base; the " +
                    std::to_string(shown) + " parameters that move it most, the widest swing first:");
    const bool moved = std::any_of(ranking.begin(), ranking.begin() + std::ptrdiff_t(shown),
                                   [](const ParameterSwing &p) { return *p.swing != 0.0; });
    if (moved)
        drawTornado(pages.painter(),
                    pages.reserve(50 + 19 * double(shown), "How far each parameter moves the share of " +
                                                               destinationName(s.destination) + " by " +
                                                               kMethodNames[s.method]),
                    tornadoChart(d, ranking, shown), pages.fonts().small);
    else
        pages.paragraph("No parameter moves this share.");
    const ResultTable table = sensitivityTable(d.sensitivity, ranking, d.records, s.destination, s.method);
    ResultTable widest = table;
    widest.rows.resize(shown);
    pages.table(printed(widest, {0, 1, 5, 6, 9}, std::string("The widest swings") + kTablePrecision));
    if (failed == 0) {
        pages.paragraph("No run failed.");
        return;
    }
    PrintedTable failures;
    failures.caption = "Failed runs";
    failures.header = {"Parameter", "Of co-product", "Problem"};
    for (std::size_t r = ranking.size() - failed; r < ranking.size(); ++r)
        failures.rows.push_back({std::get<std::string>(table.rows[r][0]), std::get<std::string>(table.rows[r][1]),
                                 withBriefNumbers(ranking[r].problem)});
    pages.table(failures);
}

BoxPlotChart boxPlot(const ReportData &d)
{
    BoxPlotChart chart;
    chart.categoryTitle = "Destination";
    chart.valueTitle = std::string(kMethodNames[d.settings.method]) + " share";
    for (std::size_t t = 0; t < d.uncertainty->summaries.size(); ++t) {
        const Summary &s = d.uncertainty->summaries[t][d.settings.method];
        chart.boxes.push_back({destinationName(t), s.p2_5, s.p25, s.p50, s.p75, s.p97_5});
    }
    return chart;
}

void uncertainty(ReportPages &pages, const ReportData &d)
{
    const StudyReportSettings &s = d.settings;
    const UncertaintyStudy &study = *d.uncertainty;
    pages.heading("6. Uncertainty");
    std::string text = std::to_string(*s.draws) + " draws, seed " + std::to_string(s.seed) + ", each input's " +
                       "factor uniform within ±" + spreadText(s.spread) + " %";
    if (d.ranges)
        text += " unless the ranges file " + d.ranges->fileName + " (SHA-256 " + d.ranges->sha256 + ") sets it";
    text += ". " + std::to_string(study.failed) + " draws failed";
    if (study.firstFailure)
        text += "; the first, draw " + std::to_string(*study.firstFailedDraw + 1) + ": " +
                withBriefNumbers(study.firstFailure->message);
    pages.paragraph(text + ".");
    const ResultTable table = uncertaintyTable(study, DrawSettings{s.spread, *s.draws, s.seed});
    pages.table(printed(table, {0, 1, 2, 3, 4, 8}, std::string("Shares by destination over the draws") + kTablePrecision));
    drawBoxPlot(pages.painter(),
                pages.reserve(230, std::string(kMethodNames[s.method]) +
                                       " shares by destination: whiskers at 95 % of the draws, the box from the "
                                       "first to the third quartile, the line at the median"),
                boxPlot(d), pages.fonts().small);
}

void reproduction(ReportPages &pages, const ReportData &d)
{
    pages.heading(d.uncertainty ? "7. To reproduce" : "6. To reproduce");
    pages.paragraph("These commands of carvalis-cli, run in the folder of the database file (the same SHA-256), "
                    "give the tables above with every digit, as ';'-separated UTF-8. The shares and factors per "
                    "kg by co-product, and the footprint when a burden is given:");
    pages.code(keysCommand(d, false));
    pages.paragraph("The shares by destination:");
    pages.code(keysCommand(d, true));
    pages.paragraph("The sensitivity, every destination and method:");
    pages.code(sensitivityCommand(d));
    if (d.uncertainty) {
        pages.paragraph("The uncertainty:");
        pages.code(uncertaintyCommand(d));
    }
    pages.paragraph("This report:");
    pages.code(reportCommand(d));
}

Expected<ReportData> reportData(const QString &databasePath, const ReportDatabase &db, const ItemKey &item,
                                const StudyReportSettings &settings)
{
    ReportData d;
    d.databasePath = toUtf8(databasePath);
    d.recordCount = db.grouped.recordCount();
    d.item = item;
    d.settings = settings;
    d.records = itemRecords(db.grouped, item);
    if (d.records.empty())
        return Problem{d.databasePath + ": no item " + itemLabel(item)};
    const auto ofItem = [&item](const Problem &problem) {
        return Problem{itemLabel(item) + ": " + problem.message, 0, problem.kind};
    };
    Expected<ItemKeyFactors> keys = computeAllocationKeys(ItemView(d.records));
    if (!keys)
        return ofItem(keys.problem());
    d.keys = std::move(*keys);
    const ResultLayout layout(d.records, ResultGrouping::ByDestination);
    Expected<SensitivityStudy> sensitivity = runSensitivity(d.records, settings.spread, layout, settings.jobs);
    if (!sensitivity)
        return ofItem(sensitivity.problem());
    d.sensitivity = std::move(*sensitivity);
    if (settings.draws) {
        std::vector<FactorRange> ranges = uniformRanges(itemParameters(d.records.size()).size(), settings.spread);
        if (settings.rangesFile) {
            const auto ofFile = [&settings](const Problem &problem) {
                return Problem{describeProblemTerse(*settings.rangesFile, problem), 0, problem.kind};
            };
            // Read once: the hash cited names the bytes the ranges came from.
            const Expected<FileBytes> bytes = readFileBytes(*settings.rangesFile);
            if (!bytes)
                return ofFile(bytes.problem());
            if (const Outcome applied = applyRangesText(bytes->view(), d.records, ranges); !applied)
                return ofFile(applied.problem());
            d.ranges = identifyBytes(*settings.rangesFile, bytes->view());
        }
        Expected<UncertaintyStudy> study =
            runUncertainty(d.records, ranges, *settings.draws, settings.seed, layout, settings.jobs);
        if (!study)
            return ofItem(study.problem());
        d.uncertainty = std::move(*study);
    }
    // The file is named last, so that it is checked against what was opened
    // once everything else has been read.
    Expected<DatabaseIdentity> identity = identifyOpenedDatabase(databasePath, db.stamp);
    if (!identity)
        return Problem{d.databasePath + ": " + identity.problem().message, 0, identity.problem().kind};
    d.database = std::move(*identity);
    const Expected<std::int64_t> time = studyTime();
    if (!time)
        return time.problem();
    d.time = *time;
    return d;
}

} // namespace

std::string shellQuoted(const std::string &word)
{
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("_-+./:=,@%").find(c) != std::string_view::npos;
    });
    if (plain)
        return word;
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

Expected<QByteArray> buildStudyReport(const QString &databasePath, const ReportDatabase &db, const ItemKey &item,
                                      const StudyReportSettings &settings, const QString &reportName)
{
    Expected<ReportData> data = reportData(databasePath, db, item, settings);
    if (!data)
        return data.problem();
    ReportData &d = *data;
    d.reportName = toUtf8(reportName);
    const std::string name = itemLabel(item);
    ReportPages pages("Study report: " + name, "Carvalis " + std::string(carvalisVersion()) + " study report · " +
                                                   name + " · " + utcDateTime(d.time));
    pages.title("Study report: " + name);
    pages.paragraph("Written by Carvalis " + std::string(carvalisVersion()) + " on " + utcDateTime(d.time) +
                    " from the database file " + d.database.fileName + ".");
    identification(pages, d);
    method(pages);
    inputs(pages, d);
    results(pages, d);
    sensitivity(pages, d);
    if (d.uncertainty)
        uncertainty(pages, d);
    reproduction(pages, d);
    return pages.finish(d.time);
}

Outcome writeStudyReport(const QString &path, const QString &databasePath, const ReportDatabase &db,
                         const ItemKey &item, const StudyReportSettings &settings)
{
    const Expected<QByteArray> bytes =
        buildStudyReport(databasePath, db, item, settings, QFileInfo(path).fileName());
    if (!bytes)
        return bytes.problem();
    const Outcome written = writeWholeFile(path, std::string_view(bytes->constData(), std::size_t(bytes->size())));
    if (!written)
        return Problem{toUtf8(path) + ": " + written.problem().message, 0, written.problem().kind};
    return written;
}

} // namespace carvalis
