// carvalis-cli: the database checks, item list, calculation and workbook export
// of the window, from a shell. Only results go to stdout; every problem is one
// line on stderr, and the exit status says what kind of problem it was.

#include "database_file.h"
#include "errors.h"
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

#include <algorithm>
#include <array>
#include <cstdio>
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
    "  carvalis-cli compute DATABASE [--species S] [--breed B] [--category C] [--rearing R] [--output FILE]\n"
    "  carvalis-cli export  DATABASE --species S --breed B --category C --rearing R --output FILE.xlsx\n"
    "  carvalis-cli --help | --version\n";

const char *const kDetails =
    "\n"
    "check    opens DATABASE as the window does and counts its records, items, groups and species\n"
    "items    lists the items of DATABASE in grouped order with their number of co-products\n"
    "compute  writes the six allocation values of every co-product of every item, or of the\n"
    "         items whose texts equal every filter given, to stdout or FILE\n"
    "export   writes the workbook of one item, as \"Export to Excel\" does\n"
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

enum class Command { Check, Items, Compute, Export };

struct Arguments {
    Command command = Command::Check;
    std::string database; // UTF-8, as typed
    std::optional<std::string> species, breed, category, rearing, output;
};

struct CommandName {
    std::string_view name;
    Command command;
    bool takesOptions;
};
constexpr std::array<CommandName, 4> kCommands = {{
    {"check", Command::Check, false},
    {"items", Command::Items, false},
    {"compute", Command::Compute, true},
    {"export", Command::Export, true},
}};

struct OptionName {
    std::string_view name;
    std::optional<std::string> Arguments::*value;
};
const std::array<OptionName, 5> kOptions = {{
    {"--species", &Arguments::species},
    {"--breed", &Arguments::breed},
    {"--category", &Arguments::category},
    {"--rearing", &Arguments::rearing},
    {"--output", &Arguments::output},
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

// Where compute's rows go as each item is done: stdout, or FILE, which is
// written whole or not at all, so that no more than one item's rows are held.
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
    int reportFile(const std::optional<Problem> &problem)
    {
        if (!problem)
            return Success;
        printError(*m_output + ": " + problem->message);
        return UsageOrFileProblem;
    }

    const std::optional<std::string> &m_output;
    std::optional<WholeFileWriter> m_file;
};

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
        failure = opened.problem().systemFault ? UsageOrFileProblem : DataProblem;
        return std::nullopt;
    }
    // However the output is named, the database is not written over.
    protectFromOverwriting(path);
    return std::move(opened).value();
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

// Sends the rows of every item to `out`, the header with the first; an item
// that cannot be computed is reported and left out. Counts the items computed;
// returns the status of a failed output, if any.
int computeItems(const Arguments &args, const GroupedDatabase &db, const std::vector<ItemSummary> &items,
                 ResultOutput &out, std::size_t &computed)
{
    for (const ItemSummary &item : items) {
        const std::vector<CoproductRecord> records = itemRecords(db, item.key);
        const Expected<Alloc_fact> alloc = calculateBySpecies(records);
        if (!alloc) {
            printError(itemProblem(args.database, db, item, alloc.problem().message));
            continue;
        }
        RecordWriter rows;
        if (computed++ == 0)
            addResultTableHeader(rows);
        addResultTableRows(rows, item.key, records, *alloc);
        if (const int status = out.add(rows.bytes()); status != Success)
            return status;
    }
    return Success;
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
    ResultOutput out(args.output);
    std::size_t computed = 0;
    if (const int status = computeItems(args, db->liste_finale, items, out, computed); status != Success)
        return status;
    // A run that computed nothing replaces nothing.
    if (computed == 0)
        return DataProblem;
    if (const int status = out.finish(); status != Success)
        return status;
    return computed < items.size() ? DataProblem : Success;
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
        const std::vector<ItemSummary> items = listItems(db->liste_finale);
        const auto item = std::find_if(items.begin(), items.end(),
                                       [&key](const ItemSummary &summary) { return summary.key == key; });
        printError(itemProblem(args.database, db->liste_finale, *item, results.problem().message));
        return DataProblem;
    }
    // The problem names the file already.
    if (const std::optional<Problem> problem = writeWorkbook(toQString(*args.output), *results)) {
        printError(problem->message);
        return problem->systemFault ? UsageOrFileProblem : DataProblem;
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
