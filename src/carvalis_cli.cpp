// carvalis-cli: the database checks, item list, calculation and workbook export
// of the window, from a shell. Only results go to stdout; every problem is one
// line on stderr, and the exit status says what kind of problem it was.

#include "allocation_keys.h"
#include "database_file.h"
#include "file_io.h"
#include "item_lists.h"
#include "item_results.h"
#include "outcome.h"
#include "record_io.h"
#include "utf8_text.h"
#include "workbook_export.h"

#include <QFileInfo>
#include <QString>
#include <QTextCodec>

#include <array>
#include <cstdio>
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
    "  carvalis-cli compute DATABASE [--species S] [--breed B] [--category C] [--rearing R] [--output FILE]\n"
    "  carvalis-cli export  DATABASE --species S --breed B --category C --rearing R --output FILE.xlsx\n"
    "  carvalis-cli keys    DATABASE [--species S] [--breed B] [--category C] [--rearing R]\n"
    "                       [--by coproduct|destination] [--burden X] [--output FILE]\n"
    "  carvalis-cli --help | --version\n";

const char *const kDetails =
    "\n"
    "check    opens DATABASE as the window does and counts its records, items, groups and species\n"
    "items    lists the items of DATABASE in grouped order with their number of co-products\n"
    "compute  writes the six allocation values of every co-product of every item, or of the\n"
    "         items whose texts equal every filter given, to stdout or FILE\n"
    "export   writes the workbook of one item, as \"Export to Excel\" does\n"
    "keys     writes the shares and factors per kg of six allocation keys (Biophysical, Mass,\n"
    "         Economic, Dry matter, Protein, Energy content) per co-product, or their sums per\n"
    "         destination with --by destination; --burden X adds the burden that X per animal\n"
    "         gives each of them\n"
    "\n"
    "Arguments and files are UTF-8. FILE is written whole or not at all.\n"
    "Exit status: 0 success; 1 a problem in the data; 2 a usage error or a file that cannot be\n"
    "read or written.\n";

void printError(const std::string &message) { std::fprintf(stderr, "carvalis-cli: %s\n", message.c_str()); }

int usageError(const std::string &message)
{
    printError(message);
    std::fputs(kSynopsis, stderr);
    return UsageOrFileProblem;
}

enum class Command { Check, Items, Compute, Export, Keys };

struct Arguments {
    Command command = Command::Check;
    std::string database; // UTF-8, as typed
    std::optional<std::string> species, breed, category, rearing, output, by, burden;
};

struct CommandName {
    std::string_view name;
    Command command;
    bool takesOptions;
};
constexpr std::array<CommandName, 5> kCommands = {{
    {"check", Command::Check, false},
    {"items", Command::Items, false},
    {"compute", Command::Compute, true},
    {"export", Command::Export, true},
    {"keys", Command::Keys, true},
}};

struct OptionName {
    std::string_view name;
    std::optional<std::string> Arguments::*value;
};
const std::array<OptionName, 7> kOptions = {{
    {"--species", &Arguments::species},
    {"--breed", &Arguments::breed},
    {"--category", &Arguments::category},
    {"--rearing", &Arguments::rearing},
    {"--output", &Arguments::output},
    {"--by", &Arguments::by},
    {"--burden", &Arguments::burden},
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
std::optional<std::string> parseOptions(const CommandName &command, const std::vector<std::string> &words,
                                        Arguments &args)
{
    for (std::size_t i = 2; i < words.size(); i += 2) {
        const std::string &word = words[i];
        const OptionName *option = findOption(word);
        if (!option)
            return (isOptionLike(word) ? "unknown option " : "unexpected argument ") + word;
        if (!command.takesOptions)
            return std::string(command.name) + " takes no options";
        if (args.*(option->value))
            return "option " + word + " given twice";
        if (i + 1 >= words.size())
            return "option " + word + " needs a value";
        args.*(option->value) = words[i + 1];
    }
    if (command.command == Command::Export &&
        !(args.species && args.breed && args.category && args.rearing && args.output))
        return std::string("export needs --species, --breed, --category, --rearing and --output");
    if (command.command != Command::Keys && (args.by || args.burden))
        return std::string(args.by ? "--by" : "--burden") + " belongs to keys only";
    if (args.by && *args.by != "coproduct" && *args.by != "destination")
        return "--by takes coproduct or destination, not " + *args.by;
    if (args.burden && !readBurden(*args.burden))
        return "--burden takes a finite number, not " + *args.burden;
    return std::nullopt;
}

// Parses "COMMAND DATABASE [--option VALUE]..." (the words after the program name).
Expected<Arguments> parseArguments(const std::vector<std::string> &words)
{
    if (words.empty())
        return Problem{"no command given"};
    for (const std::string &word : words)
        if (firstInvalidUtf8(word) != std::string::npos)
            return Problem{"an argument is not UTF-8 text"};
    const CommandName *command = findCommand(words[0]);
    if (!command)
        return Problem{(isOptionLike(words[0]) ? "unknown option " : "unknown command ") + words[0]};
    if (words.size() < 2 || isOptionLike(words[1]))
        return Problem{std::string(command->name) + " needs a DATABASE right after it"};
    Arguments args;
    args.command = command->command;
    args.database = words[1];
    if (std::optional<std::string> error = parseOptions(*command, words, args))
        return Problem{*error};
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

// Writes the results to FILE (whole or not at all) or to stdout.
int writeResults(std::string_view bytes, const std::optional<std::string> &output)
{
    if (!output)
        return writeToStdout(bytes);
    if (const std::optional<Problem> problem = writeWholeFile(toQString(*output), bytes)) {
        printError(*output + ": " + problem->message);
        return UsageOrFileProblem;
    }
    return Success;
}

// Opens the database as the window does. A file that is missing or cannot be
// read is a file problem; one that breaks the format rules is a data problem.
// On failure the message is printed and `failure` set.
std::optional<OpenedDatabase> openOrReport(const Arguments &args, int &failure)
{
    const QString path = toQString(args.database);
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || !info.isReadable()) {
        printError(args.database + ": " +
                   (!info.exists()   ? "no such file"
                    : info.isDir()   ? "is a folder, not a file"
                    : !info.isFile() ? "is not an ordinary file (a pipe, a device or a socket)"
                                     : "cannot be read"));
        failure = UsageOrFileProblem;
        return std::nullopt;
    }
    Expected<OpenedDatabase> opened = openDatabase(path);
    if (!opened) {
        printError(describeProblemTerse(path, opened.problem()));
        failure = DataProblem;
        return std::nullopt;
    }
    return std::move(opened).value();
}

std::string itemName(const ItemKey &key)
{
    return key.species + " / " + key.breed + " / " + key.category + " / " + key.rearing;
}

bool matchesFilters(const ItemKey &key, const Arguments &args)
{
    return (!args.species || *args.species == key.species) && (!args.breed || *args.breed == key.breed) &&
           (!args.category || *args.category == key.category) && (!args.rearing || *args.rearing == key.rearing);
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

// The rows of every item that can be computed, as computeItems does for compute.
int runKeys(const Arguments &args)
{
    int failure = Success;
    const std::optional<OpenedDatabase> db = openOrReport(args, failure);
    if (!db)
        return failure;
    const std::vector<ItemSummary> items = selectItems(*db, args);
    if (items.empty())
        return DataProblem;
    const bool byDestination = args.by == "destination";
    const std::optional<double> burden = args.burden ? readBurden(*args.burden) : std::nullopt;
    RecordWriter out;
    addKeysTableHeader(out, byDestination, burden.has_value());
    int status = Success;
    for (const ItemSummary &item : items) {
        const std::vector<CoproductRecord> records = itemRecords(db->liste_finale, item.key);
        const Expected<ItemKeyFactors> keys = computeAllocationKeys(records);
        if (!keys) {
            printError(itemName(item.key) + ": " + keys.problem().message);
            status = DataProblem;
            continue;
        }
        addKeysTableRows(out, item.key, records, *keys, byDestination, burden);
    }
    const int written = writeResults(out.bytes(), args.output);
    return written != Success ? written : status;
}

int runCheck(const Arguments &args)
{
    int failure = Success;
    const std::optional<OpenedDatabase> db = openOrReport(args, failure);
    if (!db)
        return failure;
    const std::string line = std::to_string(db->recordCount) + " records, " +
                             std::to_string(listItems(db->liste_finale).size()) + " items, " +
                             std::to_string(db->liste_finale.groupCount()) + " groups, " +
                             std::to_string(db->liste_especes.size()) + " species\n";
    return writeToStdout(line);
}

int runItems(const Arguments &args)
{
    int failure = Success;
    const std::optional<OpenedDatabase> db = openOrReport(args, failure);
    if (!db)
        return failure;
    RecordWriter out;
    out.addRecord(std::vector<std::string_view>{"Species", "Breed", "Category", "Rearing Method", "Co-products"});
    for (const ItemSummary &item : listItems(db->liste_finale)) {
        const std::string count = std::to_string(item.recordCount);
        out.addRecord(std::vector<std::string_view>{item.key.species, item.key.breed, item.key.category,
                                                    item.key.rearing, count});
    }
    return writeToStdout(out.bytes());
}

// Adds the rows of every item to `out`; an item that cannot be computed is
// reported and left out, and makes the result a data problem.
int computeItems(const GroupedDatabase &db, const std::vector<ItemSummary> &items, RecordWriter &out)
{
    int status = Success;
    for (const ItemSummary &item : items) {
        const std::vector<CoproductRecord> records = itemRecords(db, item.key);
        const Expected<Alloc_fact> alloc = calculateBySpecies(records);
        if (!alloc) {
            printError(itemName(item.key) + ": " + alloc.problem().message);
            status = DataProblem;
            continue;
        }
        addResultTableRows(out, item.key, records, *alloc);
    }
    return status;
}

int runCompute(const Arguments &args)
{
    int failure = Success;
    const std::optional<OpenedDatabase> db = openOrReport(args, failure);
    if (!db)
        return failure;
    std::vector<ItemSummary> items = listItems(db->liste_finale);
    std::erase_if(items, [&args](const ItemSummary &item) { return !matchesFilters(item.key, args); });
    if (items.empty()) {
        printError(args.species || args.breed || args.category || args.rearing
                       ? "no item matches the filters given"
                       : args.database + ": the database holds no item");
        return DataProblem;
    }
    RecordWriter out;
    addResultTableHeader(out);
    const int status = computeItems(db->liste_finale, items, out);
    const int written = writeResults(out.bytes(), args.output);
    return written != Success ? written : status;
}

int runExport(const Arguments &args)
{
    int failure = Success;
    const std::optional<OpenedDatabase> db = openOrReport(args, failure);
    if (!db)
        return failure;
    const ItemKey key{*args.species, *args.breed, *args.category, *args.rearing};
    std::vector<CoproductRecord> records = itemRecords(db->liste_finale, key);
    if (records.empty()) {
        printError(args.database + ": no item " + itemName(key));
        return DataProblem;
    }
    const Expected<ItemResults> results = computeItemResults(std::move(records));
    if (!results) {
        printError(itemName(key) + ": " + results.problem().message);
        return DataProblem;
    }
    // The problem names the file already.
    if (const std::optional<Problem> problem = writeWorkbook(toQString(*args.output), *results)) {
        printError(problem->message);
        return UsageOrFileProblem;
    }
    return Success;
}

int run(const Arguments &args)
{
    switch (args.command) {
    case Command::Check:
        return runCheck(args);
    case Command::Items:
        return runItems(args);
    case Command::Compute:
        return runCompute(args);
    case Command::Export:
        return runExport(args);
    case Command::Keys:
        return runKeys(args);
    }
    return UsageOrFileProblem;
}

} // namespace

int main(int argc, char **argv)
{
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
    return run(*args);
}
