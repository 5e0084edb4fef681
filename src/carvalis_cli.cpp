// carvalis-cli: the database checks, item list, calculation and workbook export
// of the window, from a shell. Only results go to stdout; every problem is one
// line on stderr, and the exit status says what kind of problem it was.

#include "allocation_keys.h"
#include "database_file.h"
#include "errors.h"
#include "file_io.h"
#include "item_batches.h"
#include "item_lists.h"
#include "item_results.h"
#include "number_format.h"
#include "outcome.h"
#include "parallel_runs.h"
#include "record_io.h"
#include "sensitivity.h"
#include "uncertainty.h"
#include "utf8_text.h"
#include "workbook_export.h"

#include <QFileInfo>
#include <QString>
#include <QTextCodec>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <new>
#include <stdexcept>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifndef CARVALIS_VERSION
#define CARVALIS_VERSION "0.0.0"
#endif

using namespace carvalis;

namespace {

enum ExitStatus { Success = 0, DataProblem = 1, UsageOrFileProblem = 2 };

const char *const kSynopsis =
    "usage:\n"
    "  carvalis-cli check   DATABASE\n"
    "  carvalis-cli items   DATABASE\n"
    "  carvalis-cli compute DATABASE [--species S] [--breed B] [--category C] [--rearing R]\n"
    "                       [--jobs J] [--shard K/N] [--output FILE]\n"
    "  carvalis-cli export  DATABASE --species S --breed B --category C --rearing R --output FILE.xlsx\n"
    "  carvalis-cli sensitivity DATABASE --species S --breed B --category C --rearing R [--spread P]\n"
    "                       [--by coproduct|destination] [--jobs J] [--output FILE]\n"
    "  carvalis-cli uncertainty DATABASE --species S --breed B --category C --rearing R [--spread P]\n"
    "                       [--ranges FILE] [--draws N] [--seed K] [--jobs J] [--by coproduct|destination]\n"
    "                       [--output FILE]\n"
    "  carvalis-cli keys    DATABASE [--species S] [--breed B] [--category C] [--rearing R]\n"
    "                       [--by coproduct|destination] [--burden X] [--jobs J] [--shard K/N]\n"
    "                       [--output FILE]\n"
    "  carvalis-cli --help | --version\n";

const char *const kDetails =
    "\n"
    "check    opens DATABASE as the window does and counts its records, items, groups and species\n"
    "items    lists the items of DATABASE in grouped order with their number of co-products\n"
    "compute  writes the six allocation values of every co-product of every item, or of the\n"
    "         items whose texts equal every filter given, to stdout or FILE\n"
    "export   writes the workbook of one item, as \"Export to Excel\" does\n"
    "sensitivity  for each input of the item's calculation (its ten growth parameters, FATsl\n"
    "         excepted, and the BW, Lipids, Proteins, Energy for Maint. and Value of each\n"
    "         co-product), runs the calculation with that input times (1 - P/100) and times\n"
    "         (1 + P/100), P the spread in percent (default 10), and writes one row per input,\n"
    "         change, co-product and method: Parameter;Of co-product;Change;Co-product;Method;\n"
    "         Base;Value;Difference;Problem. A run that fails is one row with its problem.\n"
    "uncertainty  runs N draws (default 1000); each multiplies every input by its own factor,\n"
    "         uniform in [1 - P/100, 1 + P/100] or as the ranges FILE says (header\n"
    "         Parameter;Of co-product;Distribution;Low;High; distribution uniform or triangular\n"
    "         with its mode at 1; Low and High are factors), and writes per co-product and\n"
    "         method: Co-product;Method;Mean;Standard deviation;P2.5;P50;P97.5;Draws;Failed draws\n"
    "         over the draws that computed (Draws counts them). The standard deviation is the\n"
    "         sample's (n - 1); quantiles interpolate linearly between order statistics\n"
    "         (type 7). Draw i's random numbers depend on the seed K (default 1) and i alone,\n"
    "         so the output is the same bytes for any J. Failed draws are counted, and the\n"
    "         first is named on stderr. With a spread of 0 every statistic is the point result.\n"
    "--by destination  reports the eight destinations, each the sum of its co-products'\n"
    "         shares in record order, in place of the co-products\n"
    "--jobs J  runs on J threads (default: one per processor core it may use); the output is\n"
    "         the same bytes, in the same order, for any J\n"
    "--shard K/N  (compute, keys) keeps the K-th of N contiguous parts of the items that pass\n"
    "         the filters, in grouped order: of I items, items floor((K-1)*I/N) + 1 to\n"
    "         floor(K*I/N). Each part writes the header; the N outputs, the header kept from\n"
    "         the first only, are the output of the whole run byte for byte. A part left\n"
    "         without items (N larger than I) writes the header alone and succeeds.\n"
    "keys     writes the shares and factors per kg of six allocation keys (Biophysical, Mass,\n"
    "         Economic, Dry matter, Protein, Energy content) per co-product, or their sums per\n"
    "         destination with --by destination; --burden X adds the burden that X per animal\n"
    "         gives each of them\n"
    "\n"
    "Arguments and files are UTF-8. FILE is written whole or not at all.\n"
    "Exit status: 0 success; 1 a problem in the data; 2 a usage error or a file that cannot be\n"
    "read or written.\n";

// One line whatever the message holds: no control character from a file name or
// a field reaches the terminal, and a NUL does not end the line early.
void printError(const std::string &message)
{
    const std::string line = "carvalis-cli: " + escapedForMessage(message) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

int usageError(const std::string &message)
{
    printError(message);
    std::fputs(kSynopsis, stderr);
    return UsageOrFileProblem;
}

// The exit status for a problem that was told already: whoever is at fault
// decides it.
int exitStatus(const Problem &problem)
{
    return problem.kind == ProblemKind::Data ? DataProblem : UsageOrFileProblem;
}

enum class Command { Check, Items, Compute, Export, Sensitivity, Uncertainty, Keys };

struct Arguments {
    Command command = Command::Check;
    std::string database; // UTF-8, as typed
    std::optional<std::string> species, breed, category, rearing, output;
    std::optional<std::string> spread, ranges, draws, seed, jobs, by;
    std::optional<std::string> burden;
    std::optional<std::string> shard;
};

struct CommandName {
    std::string_view name;
    Command command;
    bool takesOptions;
};
constexpr std::array<CommandName, 7> kCommands = {{
    {"check", Command::Check, false},
    {"items", Command::Items, false},
    {"compute", Command::Compute, true},
    {"export", Command::Export, true},
    {"sensitivity", Command::Sensitivity, true},
    {"uncertainty", Command::Uncertainty, true},
    {"keys", Command::Keys, true},
}};

constexpr unsigned commandBit(Command command) { return 1u << static_cast<unsigned>(command); }
constexpr unsigned kStudies = commandBit(Command::Sensitivity) | commandBit(Command::Uncertainty);
constexpr unsigned kItemCommands =
    commandBit(Command::Compute) | commandBit(Command::Export) | kStudies | commandBit(Command::Keys);
constexpr unsigned kTables = commandBit(Command::Compute) | commandBit(Command::Keys);

struct OptionName {
    std::string_view name;
    std::optional<std::string> Arguments::*value;
    unsigned commands; // the commands that take it
};
const std::array<OptionName, 13> kOptions = {{
    {"--species", &Arguments::species, kItemCommands},
    {"--breed", &Arguments::breed, kItemCommands},
    {"--category", &Arguments::category, kItemCommands},
    {"--rearing", &Arguments::rearing, kItemCommands},
    {"--output", &Arguments::output, kItemCommands},
    {"--spread", &Arguments::spread, kStudies},
    {"--by", &Arguments::by, kStudies | commandBit(Command::Keys)},
    {"--jobs", &Arguments::jobs, kStudies | kTables},
    {"--shard", &Arguments::shard, kTables},
    {"--ranges", &Arguments::ranges, commandBit(Command::Uncertainty)},
    {"--draws", &Arguments::draws, commandBit(Command::Uncertainty)},
    {"--seed", &Arguments::seed, commandBit(Command::Uncertainty)},
    {"--burden", &Arguments::burden, commandBit(Command::Keys)},
}};

const CommandName *findCommand(std::string_view word)
{
    for (const CommandName &c : kCommands)
        if (c.name == word)
            return &c;
    return nullptr;
}

const OptionName *findOption(std::string_view word)
{
    for (const OptionName &o : kOptions)
        if (o.name == word)
            return &o;
    return nullptr;
}

bool isOptionLike(std::string_view word) { return word.starts_with("-") && word.size() > 1; }

// Reads the options after DATABASE into `args`; returns the usage error, if any.
// A misuse of the command line, which exits 2 with the usage.
Problem usageProblem(std::string message) { return Problem{std::move(message), 0, ProblemKind::Usage}; }

Outcome parseOptions(const CommandName &command, const std::vector<std::string> &words, Arguments &args)
{
    for (std::size_t i = 2; i < words.size(); i += 2) {
        const std::string &word = words[i];
        const OptionName *option = findOption(word);
        if (!option)
            return usageProblem((isOptionLike(word) ? "unknown option " : "unexpected argument ") + word);
        if (!command.takesOptions)
            return usageProblem(std::string(command.name) + " takes no options");
        if (!(option->commands & commandBit(command.command)))
            return usageProblem(std::string(command.name) + " takes no option " + word);
        if (args.*(option->value))
            return usageProblem("option " + word + " given twice");
        if (i + 1 >= words.size())
            return usageProblem("option " + word + " needs a value");
        args.*(option->value) = words[i + 1];
    }
    if (command.command == Command::Export &&
        !(args.species && args.breed && args.category && args.rearing && args.output))
        return usageProblem(std::string("export needs --species, --breed, --category, --rearing and --output"));
    if ((commandBit(command.command) & kStudies) && !(args.species && args.breed && args.category && args.rearing))
        return usageProblem(std::string(command.name) + " needs --species, --breed, --category and --rearing");
    if (command.command == Command::Keys && args.by && *args.by != "coproduct" && *args.by != "destination")
        return usageProblem("--by needs coproduct or destination, not " + *args.by);
    if (args.burden && !readBurden(*args.burden))
        return usageProblem("--burden needs a finite number, not " + *args.burden);
    return Outcome{};
}

// Parses "COMMAND DATABASE [--option VALUE]..." (the words after the program name).
Expected<Arguments> parseArguments(const std::vector<std::string> &words)
{
    if (words.empty())
        return usageProblem("no command given");
    for (const std::string &word : words)
        if (firstInvalidUtf8(word) != std::string::npos)
            return usageProblem("an argument is not UTF-8 text");
    const CommandName *command = findCommand(words[0]);
    if (!command)
        return usageProblem((isOptionLike(words[0]) ? "unknown option " : "unknown command ") + words[0]);
    if (words.size() < 2 || isOptionLike(words[1]))
        return usageProblem(std::string(command->name) + " needs a DATABASE right after it");
    Arguments args;
    args.command = command->command;
    args.database = words[1];
    if (Outcome parsed = parseOptions(*command, words, args); !parsed)
        return parsed.problem();
    return args;
}

int writeToStdout(std::string_view bytes)
{
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
        printError("cannot write to the standard output");
        return UsageOrFileProblem;
    }
    return Success;
}

// Where the rows of compute and keys go, item after item: stdout, or FILE, which
// is written whole or not at all, so that only the items computed ahead of the
// one written are held.
class ResultOutput {
public:
    explicit ResultOutput(const std::optional<std::string> &output) : m_output(output)
    {
        if (output)
            m_file.emplace(toQString(*output));
    }

    int add(std::string_view rows)
    {
        if (!m_file)
            return writeToStdout(rows);
        return reportFile(m_file->append(rows));
    }

    // Puts FILE in place; without it, FILE stays as it was.
    int finish() { return m_file ? reportFile(m_file->commit()) : Success; }

private:
    int reportFile(const Outcome &written)
    {
        if (written)
            return Success;
        printError(*m_output + ": " + written.problem().message);
        return exitStatus(written.problem());
    }

    const std::optional<std::string> &m_output;
    std::optional<WholeFileWriter> m_file;
};

// Opens the database as the window does; on failure the problem is printed,
// and its kind tells a file that cannot be read from one that breaks the rules.
Expected<OpenedDatabase> openOrReport(const Arguments &args)
{
    const QString path = toQString(args.database);
    Expected<OpenedDatabase> opened = openDatabase(path);
    if (!opened) {
        printError(describeProblemTerse(path, opened.problem()));
        return opened;
    }
    // However the output is named, the database is not written over.
    protectFromOverwriting(path);
    return opened;
}

std::string itemName(const ItemKey &key)
{
    return shortenedForMessage(key.species) + " / " + shortenedForMessage(key.breed) + " / " +
           shortenedForMessage(key.category) + " / " + shortenedForMessage(key.rearing);
}

// "DATABASE:LINE: ITEM: what", LINE being that of the item's first record. The
// calculation's words may quote a field whole: they are shortened too.
std::string itemProblem(const std::string &database, const GroupedDatabase &db, const ItemSummary &item,
                        const std::string &what)
{
    constexpr std::size_t kLongestReason = 1000;
    return database + ':' + std::to_string(db.line(item.firstPosition)) + ": " + itemName(item.key) + ": " +
           shortenedForMessage(what, kLongestReason);
}

bool matchesFilters(const ItemKey &key, const Arguments &args)
{
    return (!args.species || *args.species == key.species) && (!args.breed || *args.breed == key.breed) &&
           (!args.category || *args.category == key.category) && (!args.rearing || *args.rearing == key.rearing);
}

// A whole number from min to max, written in decimal digits only.
std::optional<std::uint64_t> wholeNumber(const std::string &text, std::uint64_t min, std::uint64_t max)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < min || value > max)
        return std::nullopt;
    return value;
}

// The number of threads --jobs asks for, or one per processor core.
Expected<unsigned> jobCount(const Arguments &args)
{
    if (!args.jobs)
        return defaultJobCount();
    const std::optional<std::uint64_t> jobs = wholeNumber(*args.jobs, 1, 1024);
    if (!jobs)
        return Problem{"--jobs needs a whole number from 1 to 1024, not " + *args.jobs};
    return static_cast<unsigned>(*jobs);
}

// Writes a study's table to FILE (whole or not at all) or to stdout.
int writeStudyTable(std::string_view bytes, const std::optional<std::string> &output)
{
    if (!output)
        return writeToStdout(bytes);
    if (const Outcome written = writeWholeFile(toQString(*output), bytes); !written) {
        printError(*output + ": " + written.problem().message);
        return exitStatus(written.problem());
    }
    return Success;
}

// The settings both studies share, read from their options.
struct StudySettings {
    double spread = 10.0;
    unsigned jobs = defaultJobCount();
    ResultGrouping grouping = ResultGrouping::ByCoproduct;
};

Expected<StudySettings> studySettings(const Arguments &args)
{
    StudySettings settings;
    if (args.spread) {
        const std::optional<double> spread = parseNumber(*args.spread);
        if (!spread || !(*spread >= 0.0 && *spread <= 100.0))
            return Problem{"--spread needs a percentage from 0 to 100, not " + *args.spread};
        settings.spread = *spread;
    }
    const Expected<unsigned> jobs = jobCount(args);
    if (!jobs)
        return jobs.problem();
    settings.jobs = *jobs;
    if (args.by && *args.by != "coproduct" && *args.by != "destination")
        return Problem{"--by needs coproduct or destination, not " + *args.by};
    if (args.by && *args.by == "destination")
        settings.grouping = ResultGrouping::ByDestination;
    return settings;
}

// The records of the item the options name; on failure the message is printed.
Expected<std::vector<CoproductRecord>> studiedItem(const Arguments &args)
{
    const Expected<OpenedDatabase> db = openOrReport(args);
    if (!db)
        return db.problem();
    const ItemKey key{*args.species, *args.breed, *args.category, *args.rearing};
    std::vector<CoproductRecord> records = itemRecords(db->liste_finale, key);
    if (records.empty()) {
        const Problem missing{args.database + ": no item " + itemName(key)};
        printError(missing.message);
        return missing;
    }
    return records;
}

int runSensitivityCommand(const Arguments &args)
{
    const Expected<StudySettings> settings = studySettings(args);
    if (!settings)
        return usageError(settings.problem().message);
    const Expected<std::vector<CoproductRecord>> records = studiedItem(args);
    if (!records)
        return exitStatus(records.problem());
    const ResultLayout layout(*records, settings->grouping);
    const Expected<SensitivityStudy> study = runSensitivity(*records, settings->spread, layout, settings->jobs);
    if (!study) {
        printError(itemName(ItemKey{*args.species, *args.breed, *args.category, *args.rearing}) + ": "
                   + study.problem().message);
        return DataProblem;
    }
    RecordWriter out;
    addSensitivityHeader(out, layout);
    addSensitivityRows(out, *study, layout, *records);
    return writeStudyTable(out.bytes(), args.output);
}

// The factor ranges: the spread for every input, then what the ranges file sets;
// on failure the message is printed.
Expected<std::vector<FactorRange>> factorRanges(const Arguments &args, double spread,
                                                const std::vector<CoproductRecord> &records)
{
    std::vector<FactorRange> ranges = uniformRanges(itemParameters(records.size()).size(), spread);
    if (!args.ranges)
        return ranges;
    const QString path = toQString(*args.ranges);
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        const Problem unreadable{*args.ranges + ": " + (info.exists() ? "cannot be read as a file" : "no such file"),
                                 0, ProblemKind::File};
        printError(unreadable.message);
        return unreadable;
    }
    const Outcome applied = applyRangesFile(path, records, ranges);
    if (!applied) {
        printError(describeProblemTerse(path, applied.problem()));
        return Problem{applied.problem().message, applied.problem().line, ProblemKind::Data};
    }
    return ranges;
}

int runUncertaintyCommand(const Arguments &args)
{
    const Expected<StudySettings> settings = studySettings(args);
    if (!settings)
        return usageError(settings.problem().message);
    const std::optional<std::uint64_t> draws = args.draws ? wholeNumber(*args.draws, 1, 1000000) : 1000;
    if (!draws)
        return usageError("--draws needs a whole number from 1 to 1000000, not " + *args.draws);
    const std::optional<std::uint64_t> seed = args.seed ? wholeNumber(*args.seed, 0, UINT64_MAX) : 1;
    if (!seed)
        return usageError("--seed needs a whole number from 0 to 18446744073709551615, not " + *args.seed);
    const Expected<std::vector<CoproductRecord>> records = studiedItem(args);
    if (!records)
        return exitStatus(records.problem());
    const Expected<std::vector<FactorRange>> ranges = factorRanges(args, settings->spread, *records);
    if (!ranges)
        return exitStatus(ranges.problem());
    const ResultLayout layout(*records, settings->grouping);
    const std::string item = itemName(ItemKey{*args.species, *args.breed, *args.category, *args.rearing});
    const Expected<UncertaintyStudy> study =
        runUncertainty(*records, *ranges, *draws, *seed, layout, settings->jobs);
    if (!study) {
        printError(item + ": " + study.problem().message);
        return DataProblem;
    }
    if (study->firstFailure)
        printError(item + ": " + std::to_string(study->failed) + " of " + std::to_string(*draws)
                   + " draws failed; the first, draw " + std::to_string(*study->firstFailedDraw + 1) + ": "
                   + study->firstFailure->message);
    RecordWriter out;
    addUncertaintyHeader(out, layout);
    addUncertaintyRows(out, *study, layout);
    return writeStudyTable(out.bytes(), args.output);
}

// The items that pass the filters; when there is none, says so.
std::vector<ItemSummary> selectItems(const OpenedDatabase &db, const Arguments &args)
{
    std::vector<ItemSummary> items = listItems(db.liste_finale);
    std::erase_if(items, [&args](const ItemSummary &item) { return !matchesFilters(item.key, args); });
    if (items.empty())
        printError(args.species || args.breed || args.category || args.rearing
                       ? "no item matches the filters given"
                       : args.database + ": the database holds no item");
    return items;
}

// The settings compute and keys share, read from their options.
struct TableSettings {
    unsigned jobs = 1;
    Shard shard;
};

Expected<TableSettings> tableSettings(const Arguments &args)
{
    TableSettings settings;
    const Expected<unsigned> jobs = jobCount(args);
    if (!jobs)
        return jobs.problem();
    settings.jobs = *jobs;
    if (args.shard) {
        const std::optional<Shard> shard = parseShard(*args.shard);
        if (!shard)
            return Problem{"--shard needs K/N, whole numbers with 1 <= K <= N, not " + *args.shard};
        settings.shard = *shard;
    }
    return settings;
}

// One item's rows of a table, or why it cannot be computed.
using ItemRowsOf = std::function<Expected<std::string>(const ItemSummary &)>;

// Writes `header` and the rows of the items of the shard, computed on several
// threads but written in item order; an item that cannot be computed is
// reported, in item order too, and left out.
int writeItemTable(const Arguments &args, const GroupedDatabase &db, const std::vector<ItemSummary> &items,
                   const TableSettings &settings, std::string_view header, const ItemRowsOf &rowsOf)
{
    const ItemRange range = shardRange(items.size(), settings.shard);
    const std::size_t count = range.end - range.begin;
    ResultOutput out(args.output);
    // A shard left without items still writes the header: the parts of a run
    // then join into its whole output however many of them are empty.
    if (count == 0) {
        const int status = out.add(header);
        return status != Success ? status : out.finish();
    }
    std::size_t computed = 0;
    int status = Success;
    computeInOrder(
        count, settings.jobs, [&](std::size_t i) { return rowsOf(items[range.begin + i]); },
        [&](std::size_t i, Expected<std::string> rows) {
            if (!rows) {
                printError(itemProblem(args.database, db, items[range.begin + i], rows.problem().message));
                return true;
            }
            if (computed++ == 0)
                status = out.add(header);
            if (status == Success)
                status = out.add(*rows);
            return status == Success;
        });
    if (status != Success)
        return status;
    // A run that computed nothing replaces nothing.
    if (computed == 0)
        return DataProblem;
    if (const int finished = out.finish(); finished != Success)
        return finished;
    return computed < count ? DataProblem : Success;
}

// One item's rows of a table, from the grouped database.
using TableRowsOf = std::function<Expected<std::string>(const GroupedDatabase &, const ItemSummary &)>;

// What compute and keys share: their settings, the database, the items the
// filters select, then the table of those items.
int runItemTable(const Arguments &args, const RecordWriter &header, const TableRowsOf &rowsOf)
{
    const Expected<TableSettings> settings = tableSettings(args);
    if (!settings)
        return usageError(settings.problem().message);
    const Expected<OpenedDatabase> db = openOrReport(args);
    if (!db)
        return exitStatus(db.problem());
    const std::vector<ItemSummary> items = selectItems(*db, args);
    if (items.empty())
        return DataProblem;
    const GroupedDatabase &grouped = db->liste_finale;
    return writeItemTable(args, grouped, items, *settings, header.bytes(),
                          [&](const ItemSummary &item) { return rowsOf(grouped, item); });
}

int runKeys(const Arguments &args)
{
    const bool byDestination = args.by == "destination";
    const std::optional<double> burden = args.burden ? readBurden(*args.burden) : std::nullopt;
    RecordWriter header;
    addKeysTableHeader(header, byDestination, burden.has_value());
    return runItemTable(args, header,
                        [&](const GroupedDatabase &grouped, const ItemSummary &item) -> Expected<std::string> {
                            const ItemView records = itemView(grouped, item.key);
                            const Expected<ItemKeyFactors> keys = computeAllocationKeys(records);
                            if (!keys)
                                return keys.problem();
                            RecordWriter rows;
                            addKeysTableRows(rows, item.key, records, *keys, byDestination, burden);
                            return rows.takeBytes();
                        });
}

int runCheck(const Arguments &args)
{
    const Expected<OpenedDatabase> db = openOrReport(args);
    if (!db)
        return exitStatus(db.problem());
    const std::string line = std::to_string(db->recordCount) + " records, " +
                             std::to_string(listItems(db->liste_finale).size()) + " items, " +
                             std::to_string(db->liste_finale.groupCount()) + " groups, " +
                             std::to_string(db->liste_especes.size()) + " species\n";
    return writeToStdout(line);
}

int runItems(const Arguments &args)
{
    const Expected<OpenedDatabase> db = openOrReport(args);
    if (!db)
        return exitStatus(db.problem());
    RecordWriter out;
    out.addRecord(std::vector<std::string_view>{"Species", "Breed", "Category", "Rearing Method", "Co-products"});
    for (const ItemSummary &item : listItems(db->liste_finale)) {
        const std::string count = std::to_string(item.recordCount);
        out.addRecord(std::vector<std::string_view>{item.key.species, item.key.breed, item.key.category,
                                                    item.key.rearing, count});
    }
    return writeToStdout(out.bytes());
}

int runCompute(const Arguments &args)
{
    RecordWriter header;
    addResultTableHeader(header);
    return runItemTable(args, header, [](const GroupedDatabase &grouped, const ItemSummary &item) {
        return computeResultTableRows(grouped, item.key);
    });
}

int runExport(const Arguments &args)
{
    const Expected<OpenedDatabase> db = openOrReport(args);
    if (!db)
        return exitStatus(db.problem());
    const ItemKey key{*args.species, *args.breed, *args.category, *args.rearing};
    // The item is read where it lies in the database, and its results are made
    // row by row as the workbook is written: an item of any size takes little
    // more memory than the database itself.
    const PositionRange run = db->liste_finale.itemRun(key);
    const ItemView records(db->liste_finale, run);
    if (records.empty()) {
        printError(args.database + ": no item " + itemName(key));
        return DataProblem;
    }
    const Expected<Alloc_fact> alloc = calculateBySpecies(records);
    if (!alloc) {
        const ItemSummary item{key, records.size(), run.begin};
        printError(itemProblem(args.database, db->liste_finale, item, alloc.problem().message));
        return DataProblem;
    }
    // The problem names the file already.
    if (const Outcome written = writeWorkbook(toQString(*args.output), records, *alloc); !written) {
        printError(written.problem().message);
        return exitStatus(written.problem());
    }
    return Success;
}

// --output naming the database, by a link or another path, is refused before
// anything is read or written.
bool outputIsTheDatabase(const Arguments &args)
{
    if (!args.output || !isSameFile(toQString(*args.output), toQString(args.database)))
        return false;
    printError(*args.output + ": this is the database " + args.database +
               " itself, which is never written over: pick another file");
    return true;
}

int run(const Arguments &args)
{
    if (outputIsTheDatabase(args))
        return UsageOrFileProblem;
    switch (args.command) {
    case Command::Check:
        return runCheck(args);
    case Command::Items:
        return runItems(args);
    case Command::Compute:
        return runCompute(args);
    case Command::Export:
        return runExport(args);
    case Command::Sensitivity:
        return runSensitivityCommand(args);
    case Command::Uncertainty:
        return runUncertaintyCommand(args);
    case Command::Keys:
        return runKeys(args);
    }
    return UsageOrFileProblem;
}

} // namespace

int main(int argc, char **argv)
{
    openClosedStandardDescriptors();
    ignoreFileSizeSignal();
    // Arguments are UTF-8 whatever the locale, and file names must reach the file
    // system as the bytes typed: without a QCoreApplication, and under a locale
    // whose codec is not UTF-8, Qt's local 8-bit codec would change them.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));

    const std::vector<std::string> words(argv + 1, argv + argc);
    if (words.size() == 1 && words[0] == "--help")
        return writeToStdout(std::string(kSynopsis) + kDetails);
    if (words.size() == 1 && words[0] == "--version")
        return writeToStdout("carvalis-cli " CARVALIS_VERSION "\n");
    const Expected<Arguments> args = parseArguments(words);
    if (!args)
        return usageError(args.problem().message);
    // Memory running out anywhere ends the run with a line of its own.
    try {
        return run(*args);
    } catch (const std::bad_alloc &) {
        printError(args->database + ": not enough memory for this database");
    } catch (const std::length_error &) {
        printError(args->database + ": not enough memory for this database");
    }
    return UsageOrFileProblem;
}
