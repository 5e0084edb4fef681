// carvalis-cli: the database checks, item list, calculation and workbook export
// of the window, from a shell. Only results go to stdout.

#include "database_file.h"
#include "file_io.h"
#include "item_lists.h"
#include "item_results.h"
#include "number_format.h"
#include "record_io.h"
#include "workbook_export.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#ifndef CARVALIS_VERSION
#define CARVALIS_VERSION "0.0.0"
#endif

using namespace carvalis;

namespace {

enum ExitStatus { Success = 0, DataProblem = 1, UsageOrFileProblem = 2 };

const char *const kUsage =
    "usage:\n"
    "  carvalis-cli check   DATABASE\n"
    "  carvalis-cli items   DATABASE\n"
    "  carvalis-cli compute DATABASE [--species S] [--breed B] [--category C] [--rearing R] [--output FILE]\n"
    "  carvalis-cli export  DATABASE --species S --breed B --category C --rearing R --output FILE.xlsx\n"
    "  carvalis-cli --help | --version\n"
    "\n"
    "check    opens DATABASE as the window does and counts its records, items, groups and species\n"
    "items    lists the items of DATABASE in grouped order with their number of co-products\n"
    "compute  writes the six allocation values of every co-product of every item, or of the\n"
    "         items whose texts equal every filter given, to stdout or FILE\n"
    "export   writes the workbook of one item, as \"Export to Excel\" does\n"
    "\n"
    "Exit status: 0 success; 1 a problem in the data; 2 a usage error or a file that cannot be\n"
    "read or written.\n";

void printError(const std::string &message) { std::fprintf(stderr, "carvalis-cli: %s\n", message.c_str()); }

int usageError(const std::string &message)
{
    printError(message);
    std::fputs(kUsage, stderr);
    return UsageOrFileProblem;
}

struct Arguments {
    std::string command;
    QString database;
    std::string databaseName; // as typed, for messages
    std::optional<std::string> species, breed, category, rearing;
    std::optional<QString> output;
};

// Parses "COMMAND DATABASE [--option VALUE]..."; returns a message on a usage error.
std::optional<std::string> parseArguments(int argc, char **argv, Arguments &args)
{
    if (argc < 3)
        return "a command and a database are needed";
    args.command = argv[1];
    args.databaseName = argv[2];
    args.database = QFile::decodeName(argv[2]);
    const std::map<std::string, std::optional<std::string> Arguments::*> filters = {
        {"--species", &Arguments::species},
        {"--breed", &Arguments::breed},
        {"--category", &Arguments::category},
        {"--rearing", &Arguments::rearing},
    };
    for (int i = 3; i < argc; i += 2) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return "option " + option + " needs a value";
        if (option == "--output") {
            args.output = QFile::decodeName(argv[i + 1]);
        } else if (const auto filter = filters.find(option); filter != filters.end()) {
            (args.*(filter->second)) = std::string(argv[i + 1]);
        } else {
            return "unknown option " + option;
        }
    }
    return std::nullopt;
}

// Writes the results to FILE (whole or not at all) or to stdout.
int writeResults(const std::string &bytes, const std::optional<QString> &output)
{
    if (output) {
        if (const std::optional<Problem> problem = writeWholeFile(*output, bytes)) {
            printError(QFile::encodeName(*output).toStdString() + ": " + problem->message);
            return UsageOrFileProblem;
        }
        return Success;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
        printError("cannot write to the standard output");
        return UsageOrFileProblem;
    }
    return Success;
}

// Opens the database as the window does; on failure prints why and gives the exit status.
std::optional<OpenedDatabase> open(const Arguments &args, int &status)
{
    const QFileInfo info(args.database);
    if (!info.exists() || !info.isFile() || !info.isReadable()) {
        printError(args.databaseName + ": " +
                   (!info.exists() ? "no such file" : info.isDir() ? "is a folder, not a file" : "cannot be read"));
        status = UsageOrFileProblem;
        return std::nullopt;
    }
    Expected<OpenedDatabase> opened = openDatabase(args.database);
    if (!opened) {
        printError(describeProblemTerse(args.database, opened.problem()));
        status = DataProblem;
        return std::nullopt;
    }
    return std::move(opened).value();
}

std::string itemName(const ItemKey &key)
{
    return key.species + " / " + key.breed + " / " + key.category + " / " + key.rearing;
}

bool matches(const ItemKey &key, const Arguments &args)
{
    return (!args.species || *args.species == key.species) && (!args.breed || *args.breed == key.breed) &&
           (!args.category || *args.category == key.category) && (!args.rearing || *args.rearing == key.rearing);
}

int runCheck(const Arguments &args)
{
    int status = Success;
    const std::optional<OpenedDatabase> db = open(args, status);
    if (!db)
        return status;
    const std::size_t items = listItems(db->liste_finale).size();
    std::printf("%zu records, %zu items, %zu groups, %zu species\n", db->liste_finale.recordCount(), items,
                db->liste_finale.groupCount(), db->liste_especes.size());
    return Success;
}

int runItems(const Arguments &args)
{
    int status = Success;
    const std::optional<OpenedDatabase> db = open(args, status);
    if (!db)
        return status;
    RecordWriter out;
    out.addRecord(std::vector<std::string_view>{"Species", "Breed", "Category", "Rearing Method", "Co-products"});
    for (const ItemSummary &item : listItems(db->liste_finale)) {
        const std::string count = std::to_string(item.recordCount);
        out.addRecord(std::vector<std::string_view>{item.key.species, item.key.breed, item.key.category,
                                                    item.key.rearing, count});
    }
    return writeResults(out.bytes(), args.output);
}

std::vector<ItemSummary> selectedItems(const GroupedDatabase &db, const Arguments &args)
{
    std::vector<ItemSummary> selected;
    for (ItemSummary &item : listItems(db))
        if (matches(item.key, args))
            selected.push_back(std::move(item));
    return selected;
}

void addResultRows(RecordWriter &out, const ItemKey &key, const std::vector<CoproductRecord> &records,
                   const Alloc_fact &alloc)
{
    for (std::size_t i = 0; i < records.size(); ++i) {
        for (const std::string *text : {&key.species, &key.breed, &key.category, &key.rearing,
                                        &records[i][Coproduct], &records[i][Destination]})
            out.addText(*text);
        for (const std::vector<double> *list :
             {&alloc.Biophys_alloc_fact, &alloc.Mass_alloc_fact, &alloc.Eco_alloc_fact,
              &alloc.Biophys_alloc_fact_kg, &alloc.Mass_alloc_fact_kg, &alloc.Eco_alloc_fact_kg})
            out.addNumber((*list)[i]);
        out.endRecord();
    }
}

int runCompute(const Arguments &args)
{
    int status = Success;
    const std::optional<OpenedDatabase> db = open(args, status);
    if (!db)
        return status;
    const std::vector<ItemSummary> items = selectedItems(db->liste_finale, args);
    if (items.empty()) {
        printError("no item matches the filters given");
        return DataProblem;
    }
    RecordWriter out;
    out.addRecord(std::vector<std::string_view>{
        "Species", "Breed", "Category", "Rearing Method", "Co-product", "Destination", "Biophysical allocation",
        "Mass allocation", "Economic allocation", "Biophysical allocation per kg", "Mass allocation per kg",
        "Economic allocation per kg"});
    for (const ItemSummary &item : items) {
        const std::vector<CoproductRecord> records = itemRecords(db->liste_finale, item.key);
        const Expected<Alloc_fact> alloc = calculateBySpecies(records);
        if (!alloc) {
            printError(itemName(item.key) + ": " + alloc.problem().message);
            status = DataProblem;
            continue;
        }
        addResultRows(out, item.key, records, *alloc);
    }
    const int written = writeResults(out.bytes(), args.output);
    return written != Success ? written : status;
}

int runExport(const Arguments &args)
{
    if (!args.species || !args.breed || !args.category || !args.rearing || !args.output)
        return usageError("export needs --species, --breed, --category, --rearing and --output");
    int status = Success;
    const std::optional<OpenedDatabase> db = open(args, status);
    if (!db)
        return status;
    const ItemKey key{*args.species, *args.breed, *args.category, *args.rearing};
    std::vector<CoproductRecord> records = itemRecords(db->liste_finale, key);
    if (records.empty()) {
        printError("no item " + itemName(key) + " in " + args.databaseName);
        return DataProblem;
    }
    const Expected<ItemResults> results = computeItemResults(std::move(records));
    if (!results) {
        printError(itemName(key) + ": " + results.problem().message);
        return DataProblem;
    }
    if (const std::optional<Problem> problem =
            writeWorkbook(*args.output, results->data_individu, results->facteurs, results->alloc_fact_tri)) {
        printError(QFile::encodeName(*args.output).toStdString() + ": " + problem->message);
        return UsageOrFileProblem;
    }
    return Success;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return Success;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("carvalis-cli %s\n", CARVALIS_VERSION);
        return Success;
    }
    Arguments args;
    if (const std::optional<std::string> error = parseArguments(argc, argv, args))
        return usageError(*error);
    if ((args.command == "check" || args.command == "items") &&
        (args.species || args.breed || args.category || args.rearing || args.output))
        return usageError(args.command + " takes no options");
    if (args.command == "check")
        return runCheck(args);
    if (args.command == "items")
        return runItems(args);
    if (args.command == "compute")
        return runCompute(args);
    if (args.command == "export")
        return runExport(args);
    return usageError("unknown command " + args.command);
}
