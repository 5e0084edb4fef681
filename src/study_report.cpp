/*
 * Builds one item's study report as the bytes that ReportPages finishes. reportData computes
 * everything first: the keys, the sensitivity study, the draws when asked for, the ranges file's
 * identity, the database's identity and the time. An item that fails therefore returns a Problem
 * before any page exists. buildStudyReport then draws the sections in a fixed order on one
 * ReportPages, and section 6 exists only when draws were made. The last section prints
 * carvalis-cli commands, built as Argument lists, wrapped by commandText and quoted by
 * shellQuoted.
 */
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

// The tornado's rows, as many as the Analysis tab shows: those that move the
// chosen share most, and below them some whose runs failed.
constexpr std::size_t kTornadoBars = 15;
// Passed with kTornadoBars to tornadoRows, which picks the chart's rows from the ranking and
// counts the moving, ranked and failed parameters.
constexpr std::size_t kFailedTornadoBars = 5;
// Commands are broken into lines of at most this many characters.
constexpr std::size_t kCommandLine = 92;

// Ends the sentence that opens section 4 ("Numbers: …"), so the reader learns once how
// readableNumber rounds every printed value.
const char *const kPrecision = "shares, parts of 1, with four decimals (four significant digits where four "
                               "decimals would show a value that is not zero as 0); factors per kg, burdens, "
                               "differences, swings and standard deviations with four significant digits";
// How a table's caption says it, as readableNumber writes its numbers.
const char *const kShareDigits = " (4 decimals; 4 significant digits under 0.00005)";
// Added to the captions of the tables that hold factors per kg and footprints. Share tables take
// kShareDigits instead.
const char *const kSignificantDigits = " (4 significant digits)";

// Everything the report shows, calculated before a page is drawn, so that an
// item that fails writes nothing.
struct ReportData {
    std::string databasePath; // as given, for the commands
    // Only the report file's name, with no folder. It becomes --output in reportCommand, so the
    // printed command writes the report in the folder it is run from.
    std::string reportName;
    DatabaseIdentity database;
    // Counts the records of the whole database (db.grouped), not just the item's. It is printed as
    // "Records" beside the file's size and hash.
    std::size_t recordCount = 0;
    // Seconds since 1970 from studyTime. It is printed in the running header, the opening line and
    // section 1, and passed to pages.finish.
    std::int64_t time = 0;
    // Its four texts name the item in the title and also become the --species, --breed, --category
    // and --rearing values of every command.
    ItemKey item;
    std::vector<CoproductRecord> records;
    // The records as the tables name them where co-products share a name.
    std::optional<std::vector<CoproductRecord>> toldApart;
    // The keys are calculated from `records`, not from the told-apart names, which serve only as
    // labels.
    ItemKeyFactors keys;
    SensitivityStudy sensitivity;
    // Set only when settings.draws is set. Its presence adds section 6 and moves the reproduction
    // section from 6 to 7.
    std::optional<UncertaintyStudy> uncertainty;
    // The identity of the ranges file, made from the very bytes the ranges were read from. It is
    // set only when draws were asked for with a ranges file.
    std::optional<DatabaseIdentity> ranges;
    StudyReportSettings settings;

    // Tables and charts label co-products through this: the told-apart copy when
    // coproductsToldApart gave one, otherwise the records as read.
    const std::vector<CoproductRecord> &named() const { return toldApart ? *toldApart : records; }
};

// A number cell is written by readableNumber in its column's style; any other cell is taken as its
// text.
std::string cellText(const TableCell &cell, NumberStyle style)
{
    if (const double *number = std::get_if<double>(&cell))
        return readableNumber(*number, style);
    return std::get<std::string>(cell);
}

// The columns `columns` of `table`, numbers as the reader sees them.
PrintedTable printed(const ResultTable &table, const std::vector<std::size_t> &columns, const std::string &caption)
{
    // Keeps only the chosen columns, in the order given, so one ResultTable can feed several
    // printed tables, such as shares and factors per kg.
    PrintedTable out;
    out.caption = caption;
    for (std::size_t c : columns)
        out.header.push_back(table.header[c]);
    for (const std::vector<TableCell> &row : table.rows) {
        std::vector<std::string> cells;
        for (std::size_t c : columns)
            cells.push_back(cellText(row[c], table.styleOf(c)));
        out.rows.push_back(std::move(cells));
    }
    // Whether a column is numeric is judged by the first row alone. A table with no rows marks
    // every column not numeric.
    for (std::size_t c : columns)
        out.numeric.push_back(!table.rows.empty() && std::holds_alternative<double>(table.rows.front()[c]));
    return out;
}

// Both ends are included: columnRange(2, 4) gives {2, 3, 4}, so columnRange(0, kKeyCount) is the
// label column plus one column per key.
std::vector<std::size_t> columnRange(std::size_t first, std::size_t last)
{
    std::vector<std::size_t> columns;
    for (std::size_t c = first; c <= last; ++c)
        columns.push_back(c);
    return columns;
}

// Appends a range to leading columns. For example withColumns({0, 1}, 8, 13) gives {0, 1, 8, 9,
// 10, 11, 12, 13}.
std::vector<std::size_t> withColumns(std::vector<std::size_t> head, std::size_t first, std::size_t last)
{
    for (std::size_t c : columnRange(first, last))
        head.push_back(c);
    return head;
}

// "10" or "2.5": the spread without sign and '%', as a change writes it.
std::string spreadText(double spread)
{
    // Drops the first and last characters of the raised change, which are its sign and its '%'.
    // The figure thus reads the same in captions and in --spread options.
    const std::string change = changeText(spread, true);
    return change.substr(1, change.size() - 2);
}

std::string burdenText(const Burden &burden)
{
    // The amount per animal written as shortestRoundTrip writes it, then a space and the unit when
    // one was given, as in "12.5 t".
    return shortestRoundTrip(burden.perAnimal) + (burden.unit.empty() ? "" : " " + burden.unit);
}

// Turns a destination place index into its label as an owned string, so it can be concatenated
// into captions.
std::string destinationName(std::size_t destination) { return std::string(destinationPlaceLabel(destination)); }

// ---- The commands that give each table again -----------------------------------

// One argument of a command: its option (or the command's own words) and its
// value, quoted as the shell reads it back.
struct Argument {
    // For the first argument this holds the command's words, such as "carvalis-cli keys". They are
    // added as they stand, never quoted.
    std::string option;
    // Only the value goes through shellQuoted. An argument without a value is written as its
    // option alone and is never cut.
    std::optional<std::string> value;
};

// The units of `word` for breaking it: its characters, and each byte that is
// not part of valid UTF-8 on its own.
std::vector<std::string_view> characters(std::string_view word)
{
    // Cuts happen only between units, so a quoted piece never splits a character. For example "é"
    // is one two-byte unit, while a lone byte that is not valid UTF-8 is a unit of its own.
    std::vector<std::string_view> units;
    for (std::size_t at = 0; at < word.size();) {
        std::size_t next = at;
        char32_t cp = 0;
        // decodeUtf8 moves `next` past a valid character. On failure the unit is one byte, so the
        // loop always moves on.
        if (!decodeUtf8(word, next, cp))
            next = at + 1;
        units.push_back(word.substr(at, next - at));
        at = next;
    }
    return units;
}

// `word` quoted in pieces of at most `first`, then `room`, characters each,
// which the shell joins again into the one word: a piece ends its quoting
// before the line break, the next starts at the left of its line.
std::vector<std::string> quotedPieces(const std::string &word, std::size_t first, std::size_t room)
{
    // Each piece is quoted on its own by shellQuoted, so a piece may get plain, single-quoted or
    // $'…' quoting independently of its neighbours.
    std::vector<std::string> pieces;
    std::string piece;
    for (std::string_view unit : characters(word)) {
        // The first piece has only what is left of the current line; every later piece starts a
        // fresh line and may use `room`.
        const std::size_t limit = pieces.empty() ? first : room;
        // A unit goes to the next piece when quoting it with the current piece would pass the
        // limit. The non-empty check makes every piece take at least one unit, so a unit wider
        // than the limit still goes out alone.
        if (!piece.empty() && codePointCount(shellQuoted(piece + std::string(unit))) > limit) {
            pieces.push_back(shellQuoted(piece));
            piece.clear();
        }
        piece += unit;
    }
    // The last piece is always pushed, even an empty one, which shellQuoted writes as ''.
    pieces.push_back(shellQuoted(piece));
    return pieces;
}

// The arguments in lines of at most kCommandLine characters, each line but the
// last ending in a backslash; a value longer than a line is cut into pieces.
std::string commandText(const std::vector<Argument> &arguments)
{
    std::string text;
    std::size_t lineLength = 0;
    const auto add = [&](const std::string &piece) {
        text += piece;
        lineLength += codePointCount(piece);
    };
    for (const Argument &argument : arguments) {
        // The argument's full text when written on one line: the option, then a space and the
        // quoted value.
        const std::string whole = argument.option + (argument.value ? " " + shellQuoted(*argument.value) : "");
        const std::size_t length = codePointCount(whole);
        // An argument that would push a non-empty line past kCommandLine starts a new line. The
        // backslash continues the command, and the new line starts with three spaces of indent,
        // counted in lineLength.
        if (!text.empty() && lineLength + 1 + length > kCommandLine) {
            text += " \\\n   ";
            lineLength = 3;
        } else if (!text.empty()) {
            add(" ");
        }
        // Written whole when it fits, or when it has no value to cut. In that case even an
        // overlong option stays on one line.
        if (lineLength + length <= kCommandLine || !argument.value) {
            add(whole);
            continue;
        }
        // A value too long for any line: its option stays on the current line and the value
        // follows in pieces.
        add(argument.option + " ");
        // Each piece's line ends in a backslash, so one column less than kCommandLine is available
        // to it.
        const std::size_t room = kCommandLine - 1; // the backslash
        const std::vector<std::string> pieces =
            quotedPieces(*argument.value, std::max<std::size_t>(room - lineLength, 8), room);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (i > 0) {
                // The shell removes a backslash followed by a newline entirely, so adjacent quoted
                // pieces join into one word. The continuation lines therefore get no indent, which
                // would split the word.
                text += "\\\n";
                lineLength = 0;
            }
            add(pieces[i]);
        }
    }
    return text;
}

// A file as the commands name it: by its absolute path, so that they run from
// any folder.
std::string absolutePath(const QString &path) { return toUtf8(QFileInfo(path).absoluteFilePath()); }

// Every command begins with the database path made absolute from the path as given, then the four
// texts that select the item.
std::vector<Argument> commandStart(const ReportData &d, const std::string &command)
{
    return {{"carvalis-cli " + command, absolutePath(toQString(d.databasePath))},
            {"--species", d.item.species},
            {"--breed", d.item.breed},
            {"--category", d.item.category},
            {"--rearing", d.item.rearing}};
}

// Repeats only the burden per animal here; --unit is added only by reportCommand.
std::string keysCommand(const ReportData &d, bool byDestination)
{
    std::vector<Argument> arguments = commandStart(d, "keys");
    if (byDestination)
        arguments.push_back({"--by", "destination"});
    // Without a burden the command gives shares and factors alone, as the report does.
    if (d.settings.burden)
        arguments.push_back({"--burden", shortestRoundTrip(d.settings.burden->perAnimal)});
    return commandText(arguments);
}

// Always asks for every destination, so its output holds the table the report chose from.
std::string sensitivityCommand(const ReportData &d)
{
    std::vector<Argument> arguments = commandStart(d, "sensitivity");
    arguments.push_back({"--spread", spreadText(d.settings.spread)});
    arguments.push_back({"--by", "destination"});
    return commandText(arguments);
}

// Dereferences settings.draws, so it must be called only when draws were asked for. Both callers
// ensure this.
std::vector<Argument> drawOptions(const ReportData &d)
{
    std::vector<Argument> arguments{{"--spread", spreadText(d.settings.spread)}};
    if (d.settings.rangesFile)
        arguments.push_back({"--ranges", absolutePath(*d.settings.rangesFile)});
    arguments.push_back({"--draws", std::to_string(*d.settings.draws)});
    arguments.push_back({"--seed", std::to_string(d.settings.seed)});
    return arguments;
}

std::string uncertaintyCommand(const ReportData &d)
{
    std::vector<Argument> arguments = commandStart(d, "uncertainty");
    for (Argument &option : drawOptions(d))
        arguments.push_back(std::move(option));
    arguments.push_back({"--by", "destination"});
    return commandText(arguments);
}

// Rebuilds this report with the same settings. Its --output is the report's file name alone, so
// the command writes into the folder it runs in.
std::string reportCommand(const ReportData &d)
{
    std::vector<Argument> arguments = commandStart(d, "report");
    if (d.settings.burden) {
        arguments.push_back({"--burden", shortestRoundTrip(d.settings.burden->perAnimal)});
        if (!d.settings.burden->unit.empty())
            arguments.push_back({"--unit", d.settings.burden->unit});
    }
    arguments.push_back({"--destination", destinations[d.settings.destination]});
    arguments.push_back({"--method", kMethodNames[d.settings.method]});
    // drawOptions already holds --spread, so --spread is added on its own only when there are no
    // draws.
    if (d.settings.draws)
        for (Argument &option : drawOptions(d))
            arguments.push_back(std::move(option));
    else
        arguments.push_back({"--spread", spreadText(d.settings.spread)});
    arguments.push_back({"--output", d.reportName});
    return commandText(arguments);
}

// ---- The sections ----------------------------------------------------------------

void identification(ReportPages &pages, const ReportData &d)
{
    pages.heading("1. Identification");
    // The settings are listed in full, so the reader can see every choice that shaped the numbers
    // below.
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
    // The rows about draws and the factor ranges appear only when draws were asked for; otherwise
    // one row says the uncertainty section is absent.
    if (s.draws) {
        table.rows.push_back({"Draws", std::to_string(*s.draws) + ", seed " + std::to_string(s.seed)});
        table.rows.push_back({"Factor ranges", d.ranges ? "ranges file " + isolated(d.ranges->fileName) +
                                                              " (SHA-256 " + d.ranges->sha256 +
                                                              "), the spread elsewhere"
                                                        : "the spread for every input"});
    } else {
        table.rows.push_back({"Draws", "none asked for: no uncertainty section"});
    }
    pages.table(table);
}

void method(ReportPages &pages)
{
    // Fixed text describing the calculation. Keep it in step with the allocation and study code if
    // their formulas change.
    pages.heading("2. Method");
    pages.paragraph(
        "Six keys share the burden of one animal among its co-products. Each gives every co-product a share "
        "(the shares of an item add up to 1) and a factor per kg: its share over its mass per animal, which "
        "is its part of the empty body weight times the slaughter weight EBWsl; a co-product's part is its "
        "BW over the BW of the co-products not sent to \"Spreading/Compost\" (0 for those). A destination's "
        "share is the sum of its co-products' shares, added in the order of section 3.");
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
    // Figures are printed as the texts read from the file, not as parsed numbers, so the table
    // shows exactly what was calculated from.
    pages.heading("3. Inputs");
    pages.paragraph("As read from the database file: the growth parameters of the item's first record (every "
                    "record of an item holds the same), and its co-products in the order the database is sorted "
                    "in: by name, then by destination, group and each further field in turn, every text by "
                    "code point. Co-products that share a name are told apart by the line of the file that "
                    "holds each, in every table and chart.");
    PrintedTable growth;
    growth.caption = "Growth parameters";
    growth.rows.emplace_back();
    // Only growth fields that take part in the calculation are listed, with their values from the
    // first record.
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
        // Fields from BW on, in the Field order, are marked numeric; the co-product, destination
        // and tissue group before them are text.
        coproducts.numeric.push_back(field >= BW);
    }
    // Uses the told-apart names, so co-products that share a name can still be told apart in this
    // table.
    for (const CoproductRecord &record : d.named()) {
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
    // One coloured segment per destination place. Places below kNoDestinationPlace take their own
    // colour; the rest share kNoDestinationColour.
    for (std::size_t t = 0; t < d.keys.destinationPlaces; ++t) {
        chart.segments.push_back(destinationName(t));
        chart.colours.push_back(t < kNoDestinationPlace ? destinationColours[t] : kNoDestinationColour);
    }
    // Each key's bar takes only the first destinationPlaces shares of its byDestination row,
    // matching the segments above.
    for (std::size_t k = 0; k < kKeyCount; ++k)
        chart.values.emplace_back(d.keys.byDestination[k].begin(),
                                  d.keys.byDestination[k].begin() + std::ptrdiff_t(d.keys.destinationPlaces));
    return chart;
}

// The section that gives the commands: the last.
std::string reproductionSection(const ReportData &d) { return d.uncertainty ? "7" : "6"; }

// The columns from `first` on named by their keys alone: the caption says
// what they hold, and in which unit, however long its name.
PrintedTable byKeyNames(PrintedTable table, std::size_t first)
{
    // Expects the table to have kKeyCount columns from `first` on. Only their headers are
    // replaced; the cells stay as printed.
    for (std::size_t k = 0; k < kKeyCount; ++k)
        table.header[first + k] = allocationKeyNames[k];
    return table;
}

// Which co-products the row "In no destination" holds, named as the tables name
// them, with their destinations as the file spells them; nothing when the item
// has none.
void noDestinationNote(ReportPages &pages, const ReportData &d)
{
    // The co-products are joined with "; ", each followed by its destination in quotes as the file
    // spells it.
    std::string held;
    for (const CoproductRecord &record : d.named())
        if (inNoDestination(record[Destination]))
            held += (held.empty() ? "" : "; ") + record[Coproduct] + ", destination \"" + record[Destination] + "\"";
    // An item with every co-product in one of the destinations gets no paragraph.
    if (held.empty())
        return;
    pages.paragraph(std::string(kInNoDestination) + " holds the shares of the co-products whose destination is none "
                    "of the eight, so that each key adds up to 1: " + held + ". The window's Allocation Factors "
                    "tab leaves them out of its sums by destination.");
}

void results(ReportPages &pages, const ReportData &d)
{
    pages.heading("4. Results");
    // The section number depends on whether the uncertainty section exists, so this sentence
    // points to the right commands.
    pages.paragraph(std::string("Numbers: ") + kPrecision + ". The commands of section " + reproductionSection(d) +
                    " give every digit.");
    // With no burden, this gives the shares by destination: column 0 names the destination, and
    // the next kKeyCount columns hold one key each.
    const ResultTable byDestination = keysByDestinationTable(d.keys, std::nullopt);
    pages.table(printed(byDestination, columnRange(0, kKeyCount), std::string("Shares by destination") + kShareDigits));
    noDestinationNote(pages, d);
    // Reserves 250 points on the page, moving to a new page first if needed, and draws the stacked
    // bars into that rectangle.
    drawStackedBars(pages.painter(), pages.reserve(250, "Shares by destination for each key"), keysChart(d),
                    pages.fonts().small);
    // The view is over the told-apart records, used for row labels; the numbers come from d.keys.
    const ItemView view(d.named());
    const ResultTable byCoproduct = keysByCoproductTable(view, d.keys);
    // The first two columns name the co-product, then one share per key. The factors per kg follow
    // in the next kKeyCount columns. For example, with 6 keys the shares are columns 2–7 and the
    // factors 8–13.
    pages.table(printed(byCoproduct, columnRange(0, 1 + kKeyCount), std::string("Shares by co-product") + kShareDigits));
    pages.table(printed(byCoproduct, withColumns({0, 1}, 2 + kKeyCount, 1 + 2 * kKeyCount),
                        std::string("Factors per kg by co-product (share/kg)") + kSignificantDigits));
    // Without a burden the footprint tables have nothing to multiply, so the section ends here.
    if (!d.settings.burden)
        return;
    const Burden &burden = *d.settings.burden;
    const std::string in = burden.unit.empty() ? "" : " in " + burden.unit;
    const std::string inPerKg = " in " + (burden.unit.empty() ? std::string("the burden's unit") : burden.unit) + "/kg";
    const std::string of = ", of " + burdenText(burden) + " per animal" + kSignificantDigits;
    const ResultTable footprintByDestination = keysByDestinationTable(d.keys, burden);
    // With a burden, the table's second half of columns holds the footprints. Its long headers are
    // replaced by key names, and the caption gives the unit.
    pages.table(byKeyNames(printed(footprintByDestination, withColumns({0}, 1 + kKeyCount, 2 * kKeyCount),
                                   "Footprint by destination" + in + of),
                           1));
    // The same layout as the co-product table above: shares-like footprints in the first kKeyCount
    // columns after the two names, and footprints per kg after them.
    const ResultTable footprint = footprintByCoproductTable(view, d.keys, burden);
    pages.table(byKeyNames(printed(footprint, columnRange(0, 1 + kKeyCount), "Footprint by co-product" + in + of), 2));
    pages.table(byKeyNames(printed(footprint, withColumns({0, 1}, 2 + kKeyCount, 1 + 2 * kKeyCount),
                                   "Footprint per kg by co-product" + inPerKg + of),
                           2));
}

TornadoChart tornadoChart(const ReportData &d, const std::vector<ParameterSwing> &ranking, const TornadoRows &rows)
{
    TornadoChart chart;
    // The parameter list is rebuilt from the number of co-products, so swing.parameter indexes the
    // same parameters the study ran.
    const std::vector<ItemParameter> parameters = itemParameters(d.records.size());
    for (std::size_t r : rows.rows) {
        const ParameterSwing &swing = ranking[r];
        std::string label = parameterLabel(parameters[swing.parameter], d.named());
        // A failed parameter is marked with ✗ and the changes at which its runs failed, so its bar
        // is not read as a small swing.
        if (swing.failed())
            label = "\u2717 " + label + ": failed at " + swing.failedChanges(d.settings.spread);
        chart.rows.push_back({label, swing.loweredDifference, swing.raisedDifference});
    }
    // The legend names the two bars by the same signed changes the study applied.
    chart.loweredName = changeText(d.settings.spread, false);
    chart.raisedName = changeText(d.settings.spread, true);
    chart.categoryTitle = "Parameter";
    chart.valueTitle = "Difference from the base share of " + destinationName(d.settings.destination) + " by " +
                       kMethodNames[d.settings.method];
    return chart;
}

// How many parameters move the share, and what the chart shows of them: "13 of
// the 60 parameters move it. The chart shows the 13 parameters that move it
// most, the widest swing first:".
std::string tornadoText(const TornadoRows &rows, std::size_t parameters)
{
    std::string failed;
    if (rows.failedShown > 0)
        failed = std::to_string(rows.failedShown) + " of the " + std::to_string(rows.failed) +
                 " parameters whose runs failed";
    // When nothing moves the share, the text may still announce a chart that shows only failed
    // parameters.
    if (rows.moving == 0)
        return "No parameter moves it" + (failed.empty() ? std::string(".") : "; the chart shows " + failed + ":");
    // The verb agrees with the count: "1 of the 60 parameters moves it", "13 of the 60 parameters
    // move it".
    std::string text = std::to_string(rows.moving) + " of the " + std::to_string(parameters) +
                       (rows.moving == 1 ? " parameters moves it" : " parameters move it") + ". The chart shows ";
    text += rows.ranked == 1 ? std::string("the parameter that moves it most")
                             : "the " + std::to_string(rows.ranked) + " parameters that move it most, the widest "
                               "swing first";
    if (!failed.empty())
        text += ", and below them " + failed;
    return text + ":";
}

void sensitivity(ReportPages &pages, const ReportData &d)
{
    const StudyReportSettings &s = d.settings;
    // Ranks every input by how far it moves the chosen destination's share under the chosen
    // method.
    const std::vector<ParameterSwing> ranking = rankBySwing(d.sensitivity, s.destination, s.method);
    const TornadoRows rows = tornadoRows(ranking, kTornadoBars, kFailedTornadoBars);
    // The unchanged calculation's share, quoted in the paragraph as the point the bars are
    // measured from.
    const double base = d.sensitivity.base[s.destination][s.method];
    const QFont &font = pages.fonts().small;
    std::optional<TornadoChart> chart;
    if (!rows.rows.empty()) {
        chart = tornadoChart(d, ranking, rows);
        // The heading and the paragraph that ends by announcing the chart start
        // on the chart's page: room for both (some 90 points) and the chart.
        pages.keep(tornadoHeight(pages.device(), pages.textWidth(), *chart, font) / kPoint + 90);
    }
    pages.heading("5. Sensitivity");
    pages.paragraph("Each of the " + std::to_string(ranking.size()) + " inputs lowered and raised by " +
                    spreadText(s.spread) + " %, one at a time. The share of " + destinationName(s.destination) +
                    " by " + kMethodNames[s.method] + " is " + readableDecimals(base) + " at base. " +
                    tornadoText(rows, ranking.size()));
    if (chart)
        drawTornado(pages.painter(),
                    pages.reserve(tornadoHeight(pages.device(), pages.textWidth(), *chart, font) / kPoint,
                                  "How far each parameter moves the share of " + destinationName(s.destination) +
                                      " by " + kMethodNames[s.method]),
                    *chart, font);
    const ResultTable table = sensitivityTable(d.sensitivity, ranking, d.named(), s.destination, s.method);
    // The table follows the ranking, so its first rows.ranked rows are the widest swings. The
    // table is copied and cut to them before five of its columns are printed.
    if (rows.ranked > 0) {
        ResultTable widest = table;
        widest.rows.resize(rows.ranked);
        pages.table(printed(widest, {0, 1, 5, 6, 9},
                            "The widest swings (values with 4 decimals; swings with 4 significant digits)"));
    }
    if (rows.failed == 0) {
        pages.paragraph("No run failed.");
        return;
    }
    PrintedTable failures;
    failures.caption = "Failed runs";
    failures.header = {"Parameter", "Of co-product", "Problem"};
    // Takes the failed parameters to be the last rows.failed entries of the ranking. The table's
    // rows are in the same order, so row r describes ranking[r].
    for (std::size_t r = ranking.size() - rows.failed; r < ranking.size(); ++r)
        failures.rows.push_back({std::get<std::string>(table.rows[r][0]), std::get<std::string>(table.rows[r][1]),
                                 withBriefNumbers(ranking[r].problem)});
    pages.table(failures);
}

BoxPlotChart boxPlot(const ReportData &d)
{
    BoxPlotChart chart;
    chart.valueTitle = "Share (" + std::string(kMethodNames[d.settings.method]) + ")";
    // One box per destination summary, each from the chosen method's quantiles.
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
        text += " unless the ranges file " + isolated(d.ranges->fileName) + " (SHA-256 " + d.ranges->sha256 +
                ") sets it";
    text += ". " + std::to_string(study.failed) + " draws failed";
    // Draws are counted from 0 in the study but numbered from 1 for the reader.
    if (study.firstFailure)
        text += "; the first, draw " + std::to_string(*study.firstFailedDraw + 1) + ": " +
                withBriefNumbers(study.firstFailure->message);
    pages.paragraph(text + ".");
    // The spread, draw count and seed are repeated in DrawSettings so the table is built from the
    // same settings as the study.
    const ResultTable table = uncertaintyTable(study, DrawSettings{s.spread, *s.draws, s.seed});
    pages.table(printed(table, {0, 1, 2, 3, 4, 8},
                        "Shares by destination over the draws (4 decimals; the standard deviation with 4 "
                        "significant digits)"));
    const BoxPlotChart chart = boxPlot(d);
    const QFont &font = pages.fonts().small;
    drawBoxPlot(pages.painter(),
                pages.reserve(boxPlotHeight(pages.device(), pages.textWidth(), chart, font) / kPoint,
                              std::string(kMethodNames[s.method]) +
                                  " share of each destination over the draws, each on its own scale: whiskers "
                                  "at 95 % of the draws (P2.5 to P97.5), the box from the first to the third "
                                  "quartile, the line at the median"),
                chart, font);
}

void reproduction(ReportPages &pages, const ReportData &d)
{
    // Each command comes with the caption that says which tables it gives again. The uncertainty
    // command is added only when draws were made.
    std::vector<std::pair<std::string, std::string>> commands{
        {"The shares and factors per kg by co-product, and the footprint when a burden is given:", keysCommand(d, false)},
        {"The shares by destination:", keysCommand(d, true)},
        {"The sensitivity, every destination and method:", sensitivityCommand(d)}};
    if (d.uncertainty)
        commands.push_back({"The uncertainty:", uncertaintyCommand(d)});
    commands.push_back({"This report, written in the folder the command is run in:", reportCommand(d)});
    // A "$'" can appear only where shellQuoted fell back to ANSI-C quoting. In that case the text
    // warns that a plain POSIX shell may not read the command.
    const bool escaped = std::any_of(commands.begin(), commands.end(),
                                     [](const auto &command) { return command.second.find("$'") != std::string::npos; });
    std::string text = "These commands of carvalis-cli give the tables above with every digit, as ';'-separated "
                       "UTF-8. They name the database file";
    text += d.ranges ? " and the ranges file by their absolute paths" : " by its absolute path";
    text += ", so that they run as printed from any folder, in a POSIX shell";
    if (escaped)
        text += " that reads $'…' quoting, such as bash (a name holding a character that prints nothing is "
                "written so, \\xHH for each of its bytes)";
    text += ". A copy moved elsewhere gives the same tables when its SHA-256 is the one below: put its path in "
            "place of the one printed.";
    PrintedTable files;
    files.rows.push_back({"Database file", absolutePath(toQString(d.databasePath))});
    files.rows.push_back({"Its SHA-256", d.database.sha256});
    if (d.ranges) {
        files.rows.push_back({"Ranges file", absolutePath(*d.settings.rangesFile)});
        files.rows.push_back({"Its SHA-256", d.ranges->sha256});
    }
    // The heading, what the commands are and the files they name, together.
    pages.keep(100 + 15 * double(files.rows.size()));
    pages.heading(reproductionSection(d) + ". To reproduce");
    pages.paragraph(text);
    pages.table(files);
    for (const auto &[caption, command] : commands)
        pages.code(caption, command);
}

// Calculates everything the report needs in order: records, keys, sensitivity, draws, then the
// file's identity and the time. The first failure is returned, prefixed with the item or the file
// it concerns.
Expected<ReportData> reportData(const QString &databasePath, const ReportDatabase &db, const ItemKey &item,
                                const StudyReportSettings &settings)
{
    ReportData d;
    d.databasePath = toUtf8(databasePath);
    d.recordCount = db.grouped.recordCount();
    d.item = item;
    d.settings = settings;
    d.records = itemRecords(db.grouped, item);
    // An item with no records cannot be calculated; the message names the database path and the
    // item.
    if (d.records.empty())
        return Problem{d.databasePath + ": no item " + itemLabel(item)};
    d.toldApart = coproductsToldApart(d.records, db.grouped);
    // Prefixes the item's label to a problem from the calculations and keeps its kind.
    const auto ofItem = [&item](const Problem &problem) {
        return Problem{itemLabel(item) + ": " + problem.message, 0, problem.kind};
    };
    Expected<ItemKeyFactors> keys = computeAllocationKeys(ItemView(d.records));
    if (!keys)
        return ofItem(keys.problem());
    d.keys = std::move(*keys);
    // Studies already made are taken only where they answer these settings, of these records.
    const ShownStudies *shown = settings.shown && settings.shown->records == d.records ? settings.shown.get() : nullptr;
    // A sensitivity study is reused only if it was made with the same spread.
    const SensitivityStudy *madeSensitivity =
        shown && shown->sensitivity && shown->sensitivity->spread == settings.spread ? shown->sensitivity.get()
                                                                                     : nullptr;
    // Draws are reused only without a ranges file, and only when spread, count and seed all match.
    // Any ranges file forces a fresh run, so its hash names the ranges used.
    const UncertaintyStudy *madeDraws =
        shown && shown->uncertainty && settings.draws && !settings.rangesFile &&
                shown->draws == DrawSettings{settings.spread, *settings.draws, settings.seed}
            ? shown->uncertainty.get()
            : nullptr;
    // Reports how many runs remain: two per parameter (lowered and raised) unless the sensitivity
    // is reused, plus one per draw unless the draws are reused or none were asked for. For
    // example, 60 parameters and 1000 draws give 1120.
    if (settings.plannedRuns)
        *settings.plannedRuns = (madeSensitivity ? 0 : 2 * itemParameters(d.records.size()).size()) +
                                (madeDraws || !settings.draws ? 0 : *settings.draws);
    // The results are laid out by destination, which is how the sensitivity and uncertainty tables
    // are read.
    const ResultLayout layout(d.records, ResultGrouping::ByDestination);
    if (madeSensitivity) {
        d.sensitivity = *madeSensitivity;
    } else {
        Expected<SensitivityStudy> sensitivity =
            runSensitivity(d.records, settings.spread, layout, settings.jobs, settings.control);
        if (!sensitivity)
            return ofItem(sensitivity.problem());
        d.sensitivity = std::move(*sensitivity);
    }
    if (madeDraws) {
        d.uncertainty = *madeDraws;
    } else if (settings.draws) {
        // Every input starts uniform within the spread. A ranges file then overrides the inputs it
        // names.
        std::vector<FactorRange> ranges = uniformRanges(itemParameters(d.records.size()).size(), settings.spread);
        if (settings.rangesFile) {
            const auto ofFile = [&settings](const Problem &problem) {
                return Problem{describeProblemTerse(*settings.rangesFile, problem), 0, problem.kind};
            };
            // Read once: the hash cited names the bytes the ranges came from.
            const Expected<FileBytes> bytes = readFileBytes(*settings.rangesFile);
            if (!bytes)
                return ofFile(bytes.problem());
            // Ranges are applied from the same bytes that are then hashed, so the identity cited
            // matches what was used.
            if (const Outcome applied = applyRangesText(bytes->view(), d.records, ranges); !applied)
                return ofFile(applied.problem());
            d.ranges = identifyBytes(*settings.rangesFile, bytes->view());
        }
        Expected<UncertaintyStudy> study =
            runUncertainty(d.records, ranges, *settings.draws, settings.seed, layout, settings.jobs, settings.control);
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
    // studyTime fails only for a SOURCE_DATE_EPOCH that cannot be read. That is checked last,
    // after every calculation.
    const Expected<std::int64_t> time = studyTime();
    if (!time)
        return time.problem();
    d.time = *time;
    return d;
}

} // namespace

namespace {

// A character that prints nothing, or turns the text around it: a control, a
// format or bidirectional control (U+202E), a line or paragraph separator, a
// private or unassigned code point.
bool printsNothing(char32_t cp)
{
    // Asks Qt for the Unicode general category of the code point; the listed categories are
    // escaped rather than printed.
    switch (QChar::category(uint(cp))) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// Whether `word` holds a byte that is not UTF-8 or a character that prints nothing.
bool needsEscapes(std::string_view word)
{
    // decodeUtf8 moves `at` past each valid character. The first invalid byte or invisible
    // character ends the scan with true.
    for (std::size_t at = 0; at < word.size();) {
        char32_t cp = 0;
        if (!decodeUtf8(word, at, cp) || printsNothing(cp))
            return true;
    }
    return false;
}

// `word` in ANSI-C quoting, $'…': every byte of a character that prints
// nothing, and every byte that is not UTF-8, written \xHH.
std::string escapedQuoted(std::string_view word)
{
    static const char *const kHex = "0123456789ABCDEF";
    std::string quoted = "$'";
    for (std::size_t at = 0; at < word.size();) {
        std::size_t next = at;
        char32_t cp = 0;
        const bool valid = decodeUtf8(word, next, cp);
        // An invalid byte is escaped alone, and the scan moves on by one byte.
        if (!valid)
            next = at + 1;
        if (!valid || printsNothing(cp)) {
            for (std::size_t b = at; b < next; ++b) {
                const auto byte = static_cast<unsigned char>(word[b]);
                // Each byte is written as two uppercase hex digits: an escape byte 0x1B becomes
                // \x1B.
                quoted += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
            }
        } else {
            // Inside $'…' a backslash or a single quote would end or change the quoting, so each
            // gets a backslash first. "it's" becomes $'it\'s'.
            if (word[at] == '\\' || word[at] == '\'')
                quoted += '\\';
            quoted += word.substr(at, next - at);
        }
        at = next;
    }
    return quoted + "'";
}

} // namespace

std::string shellQuoted(const std::string &word)
{
    // Only words with invalid UTF-8 or invisible characters need ANSI-C quoting. All others stay
    // readable in POSIX quoting.
    if (needsEscapes(word))
        return escapedQuoted(word);
    // A non-empty word made only of letters, digits and these punctuation marks is printed bare.
    // An empty word falls through to quoting and becomes ''.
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
    // Everything is calculated before the first page, so a failing item produces no bytes at all.
    Expected<ReportData> data = reportData(databasePath, db, item, settings);
    if (!data)
        return data.problem();
    ReportData &d = *data;
    // Set after reportData, because only the report command uses the name.
    d.reportName = toUtf8(reportName);
    // Each name stands apart from the words around it: one that holds a
    // right-to-left override turns itself around, never the names and the
    // date after it.
    const std::string name = isolated(item.species) + " / " + isolated(item.breed) + " / " +
                             isolated(item.category) + " / " + isolated(item.rearing);
    // The first argument titles the document. The second is the running line with the version, the
    // isolated names and the study time.
    ReportPages pages("Study report: " + itemLabel(item), "Carvalis " + std::string(carvalisVersion()) +
                                                              " study report · " + name + " · " + utcDateTime(d.time));
    pages.title("Study report: " + name);
    pages.paragraph("Written by Carvalis " + std::string(carvalisVersion()) + " on " + utcDateTime(d.time) +
                    " from the database file " + isolated(d.database.fileName) + ".");
    identification(pages, d);
    method(pages);
    inputs(pages, d);
    results(pages, d);
    sensitivity(pages, d);
    // Section 6 appears only when draws were made; reproductionSection numbers the last section to
    // match.
    if (d.uncertainty)
        uncertainty(pages, d);
    reproduction(pages, d);
    // The study time is passed in, so SOURCE_DATE_EPOCH fixes the report's own time.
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
