// carvalis-cli: the database checks, item list, calculation and workbook export
// of the window, from a shell. Only results go to stdout; every problem is one
// line on stderr, and the exit status says what kind of problem it was.

#include "allocation_keys.h"
#include "cli_settings.h"
#include "database_file.h"
#include "errors.h"
#include "file_io.h"
#include "item_lists.h"
#include "item_results.h"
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
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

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
    "--jobs J  runs on J threads (default: one per processor core it may use, or\n"
    "         SLURM_CPUS_PER_TASK when that is set); more than those cores would only wait\n"
    "         for one, so J is capped at them, and no more threads start than there are\n"
    "         items, runs or draws; the output is the same bytes, in the same order, for any J\n"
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

    // Rows that `write` makes, handed on in pieces as they are made, so that
    // they are never held whole.
    int addAsMade(const std::function<void(TableSink &)> &write);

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

// Rows as they are made, handed to a ResultOutput in pieces of about 64 KiB; the
// first status other than Success sticks, and what follows is dropped.
class RowsInPieces final : public TableSink {
public:
    explicit RowsInPieces(ResultOutput &out) : m_out(out) {}

    void addText(std::string_view text) override { m_rows.addText(text); }
    void addNumber(double value) override { m_rows.addNumber(value); }
    void endRecord() override
    {
        m_rows.endRecord();
        constexpr std::size_t kPiece = std::size_t{1} << 16;
        if (m_rows.bytes().size() >= kPiece)
            handOn();
    }
    int finish()
    {
        handOn();
        return m_status;
    }

private:
    void handOn()
    {
        if (m_status == Success && !m_rows.bytes().empty())
            m_status = m_out.add(m_rows.bytes());
        m_rows = RecordWriter();
    }

    ResultOutput &m_out;
    RecordWriter m_rows;
    int m_status = Success;
};

int ResultOutput::addAsMade(const std::function<void(TableSink &)> &write)
{
    RowsInPieces rows(*this);
    write(rows);
    return rows.finish();
}

// Opens the database as the window does; on failure the problem is printed,
// and its kind tells a file that cannot be read from one that breaks the rules.
Expected<OpenedDatabase> openOrReport(const CliSettings &settings)
{
    const QString path = toQString(settings.database);
    Expected<OpenedDatabase> opened = openDatabase(path, settings.jobs);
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

// The records of the item the options name; on failure the message is printed.
Expected<std::vector<CoproductRecord>> studiedItem(const CliSettings &settings)
{
    const Expected<OpenedDatabase> db = openOrReport(settings);
    if (!db)
        return db.problem();
    const ItemKey key = settings.filters.item();
    std::vector<CoproductRecord> records = itemRecords(db->liste_finale, key);
    if (records.empty()) {
        const Problem missing{settings.database + ": no item " + itemName(key)};
        printError(missing.message);
        return missing;
    }
    return records;
}

int runSensitivityCommand(const CliSettings &settings)
{
    const Expected<std::vector<CoproductRecord>> records = studiedItem(settings);
    if (!records)
        return exitStatus(records.problem());
    const ResultLayout layout(*records, settings.grouping);
    const Expected<SensitivityStudy> study = runSensitivity(*records, settings.spread, layout, settings.jobs);
    if (!study) {
        printError(itemName(settings.filters.item()) + ": " + study.problem().message);
        return exitStatus(study.problem());
    }
    RecordWriter out;
    addSensitivityHeader(out, layout);
    addSensitivityRows(out, *study, layout, *records);
    return writeStudyTable(out.bytes(), settings.output);
}

// The factor ranges: the spread for every input, then what the ranges file sets;
// on failure the message is printed. A file that cannot be read is a file
// problem, one whose content breaks the rules a data problem.
Expected<std::vector<FactorRange>> factorRanges(const CliSettings &settings,
                                                const std::vector<CoproductRecord> &records)
{
    std::vector<FactorRange> ranges = uniformRanges(itemParameters(records.size()).size(), settings.spread);
    if (!settings.ranges)
        return ranges;
    const QString path = toQString(*settings.ranges);
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        const Problem unreadable{*settings.ranges + ": " +
                                     (info.exists() ? "cannot be read as a file" : "no such file"),
                                 0, ProblemKind::File};
        printError(unreadable.message);
        return unreadable;
    }
    const Outcome applied = applyRangesFile(path, records, ranges);
    if (!applied) {
        printError(describeProblemTerse(path, applied.problem()));
        return applied.problem();
    }
    return ranges;
}

int runUncertaintyCommand(const CliSettings &settings)
{
    const Expected<std::vector<CoproductRecord>> records = studiedItem(settings);
    if (!records)
        return exitStatus(records.problem());
    const Expected<std::vector<FactorRange>> ranges = factorRanges(settings, *records);
    if (!ranges)
        return exitStatus(ranges.problem());
    const ResultLayout layout(*records, settings.grouping);
    const std::string item = itemName(settings.filters.item());
    const Expected<UncertaintyStudy> study =
        runUncertainty(*records, *ranges, settings.draws, settings.seed, layout, settings.jobs);
    if (!study) {
        printError(item + ": " + study.problem().message);
        return exitStatus(study.problem());
    }
    if (study->firstFailure)
        printError(item + ": " + std::to_string(study->failed) + " of " + std::to_string(settings.draws)
                   + " draws failed; the first, draw " + std::to_string(*study->firstFailedDraw + 1) + ": "
                   + study->firstFailure->message);
    RecordWriter out;
    addUncertaintyHeader(out, layout);
    addUncertaintyRows(out, *study, layout);
    return writeStudyTable(out.bytes(), settings.output);
}

// The items that pass the filters, by their place in grouped order: a list of
// their names would cost more than the database itself for a million items of
// one record. When there is none, says so.
std::vector<std::size_t> selectItems(const GroupedDatabase &db, const CliSettings &settings)
{
    std::vector<std::size_t> items;
    items.reserve(settings.filters.any() ? 0 : db.itemCount());
    for (std::size_t i = 0; i < db.itemCount(); ++i)
        if (!settings.filters.any() || settings.filters.pass(db.itemKey(db.itemBegin(i))))
            items.push_back(i);
    if (items.empty())
        printError(settings.filters.any() ? "no item matches the filters given"
                                          : settings.database + ": the database holds no item");
    return items;
}

// One item's rows of a table: made by the thread that calculated the item, or,
// for an item too large to hold as text, made at its turn by `write` and handed
// on in pieces.
struct ItemRows {
    std::string text;
    std::function<void(TableSink &)> write;
};

// Items of more co-products than this have their rows made as they are written:
// the items held ahead of the one written then hold their rows as text only
// while those are small beside the database they come from.
constexpr std::size_t kRowsMadeAhead = 10'000;

ItemRows itemRows(std::size_t coproducts, std::function<void(TableSink &)> write)
{
    if (coproducts > kRowsMadeAhead)
        return ItemRows{{}, std::move(write)};
    RecordWriter rows;
    write(rows);
    return ItemRows{rows.takeBytes(), {}};
}

// One item's rows of a table, or why it cannot be computed.
using ItemRowsOf = std::function<Expected<ItemRows>(const ItemSummary &)>;

// Writes `header` and the rows of the items of the shard, computed on several
// threads but written in item order; an item that cannot be computed is
// reported, in item order too, and left out.
int writeItemTable(const CliSettings &settings, const GroupedDatabase &db, const std::vector<std::size_t> &items,
                   std::string_view header, const ItemRowsOf &rowsOf)
{
    const ItemRange range = shardRange(items.size(), settings.shard);
    const std::size_t count = range.end - range.begin;
    ResultOutput out(settings.output);
    // A shard left without items still writes the header: the parts of a run
    // then join into its whole output however many of them are empty.
    if (count == 0) {
        const int status = out.add(header);
        return status != Success ? status : out.finish();
    }
    std::size_t computed = 0;
    int status = Success;
    const Expected<RunEnd> end = runInOrder(
        count, settings.jobs, [&](std::size_t i) { return rowsOf(itemSummary(db, items[range.begin + i])); },
        [&](std::size_t i, Expected<ItemRows> rows) {
            if (!rows) {
                printError(itemProblem(settings.database, db, itemSummary(db, items[range.begin + i]),
                                       rows.problem().message));
                return true;
            }
            if (computed++ == 0)
                status = out.add(header);
            if (status == Success)
                status = rows->write ? out.addAsMade(rows->write) : out.add(rows->text);
            return status == Success;
        });
    if (!end) {
        printError(settings.database + ": " + end.problem().message);
        return exitStatus(end.problem());
    }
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
using TableRowsOf = std::function<Expected<ItemRows>(const GroupedDatabase &, const ItemSummary &)>;

// What compute and keys share: the database, the items the filters select,
// then the table of those items.
int runItemTable(const CliSettings &settings, const RecordWriter &header, const TableRowsOf &rowsOf)
{
    const Expected<OpenedDatabase> db = openOrReport(settings);
    if (!db)
        return exitStatus(db.problem());
    const GroupedDatabase &grouped = db->liste_finale;
    const std::vector<std::size_t> items = selectItems(grouped, settings);
    if (items.empty())
        return DataProblem;
    return writeItemTable(settings, grouped, items, header.bytes(),
                          [&](const ItemSummary &item) { return rowsOf(grouped, item); });
}

int runKeys(const CliSettings &settings)
{
    const bool byDestination = settings.grouping == ResultGrouping::ByDestination;
    RecordWriter header;
    addKeysTableHeader(header, byDestination, settings.burden.has_value());
    return runItemTable(settings, header,
                        [&](const GroupedDatabase &grouped, const ItemSummary &item) -> Expected<ItemRows> {
                            const ItemView records = itemView(grouped, item.key);
                            Expected<ItemKeyFactors> keys = computeAllocationKeys(records);
                            if (!keys)
                                return keys.problem();
                            auto held = std::make_shared<const ItemKeyFactors>(std::move(keys).value());
                            return itemRows(records.size(), [&settings, byDestination, item, records,
                                                             held](TableSink &rows) {
                                addKeysTableRows(rows, item.key, records, *held, byDestination, settings.burden);
                            });
                        });
}

int runCheck(const CliSettings &settings)
{
    const Expected<OpenedDatabase> db = openOrReport(settings);
    if (!db)
        return exitStatus(db.problem());
    const std::string line = std::to_string(db->recordCount) + " records, " +
                             std::to_string(db->liste_finale.itemCount()) + " items, " +
                             std::to_string(db->liste_finale.groupCount()) + " groups, " +
                             std::to_string(db->liste_especes.size()) + " species\n";
    return writeToStdout(line);
}

int runItems(const CliSettings &settings)
{
    const Expected<OpenedDatabase> db = openOrReport(settings);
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

int runCompute(const CliSettings &settings)
{
    RecordWriter header;
    addResultTableHeader(header);
    return runItemTable(settings, header,
                        [](const GroupedDatabase &grouped, const ItemSummary &item) -> Expected<ItemRows> {
                            const ItemView records = itemView(grouped, item.key);
                            Expected<Alloc_fact> alloc = calculateBySpecies(records);
                            if (!alloc)
                                return alloc.problem();
                            auto held = std::make_shared<const Alloc_fact>(std::move(alloc).value());
                            return itemRows(records.size(), [item, records, held](TableSink &rows) {
                                addResultTableRows(rows, item.key, records, *held);
                            });
                        });
}

int runExport(const CliSettings &settings)
{
    const Expected<OpenedDatabase> db = openOrReport(settings);
    if (!db)
        return exitStatus(db.problem());
    const ItemKey key = settings.filters.item();
    // The item is read where it lies in the database, and its results are made
    // row by row as the workbook is written: an item of any size takes little
    // more memory than the database itself.
    const PositionRange run = db->liste_finale.itemRun(key);
    const ItemView records(db->liste_finale, run);
    if (records.empty()) {
        printError(settings.database + ": no item " + itemName(key));
        return DataProblem;
    }
    const Expected<Alloc_fact> alloc = calculateBySpecies(records);
    if (!alloc) {
        const ItemSummary item{key, records.size(), run.begin};
        printError(itemProblem(settings.database, db->liste_finale, item, alloc.problem().message));
        return DataProblem;
    }
    // The problem names the file already.
    if (const Outcome written = writeWorkbook(toQString(*settings.output), records, *alloc); !written) {
        printError(written.problem().message);
        return exitStatus(written.problem());
    }
    return Success;
}

// --output naming the database, by a link or another path, is refused before
// anything is read or written.
bool outputIsTheDatabase(const CliSettings &settings)
{
    if (!settings.output || !isSameFile(toQString(*settings.output), toQString(settings.database)))
        return false;
    printError(*settings.output + ": this is the database " + settings.database +
               " itself, which is never written over: pick another file");
    return true;
}

// Results sent to stdout that the shell aimed at a file the command reads
// (`compute db.csv >> db.csv`, `items db.csv 1<> db.csv`) would be written into
// it as it is read: refused before anything is read or written.
bool stdoutIsAnInput(const CliSettings &settings)
{
    if (settings.output || settings.command == Command::Export)
        return false;
    struct Input {
        const char *what;
        const std::optional<std::string> &path;
    };
    const std::optional<std::string> database = settings.database;
    for (const Input &input : {Input{"the database", database}, Input{"the ranges file", settings.ranges}}) {
        if (input.path && isSameFile(STDOUT_FILENO, toQString(*input.path))) {
            printError("the standard output is " + std::string(input.what) + " " + *input.path +
                       " itself, which is never written over: send the results elsewhere");
            return true;
        }
    }
    return false;
}

int run(const CliSettings &settings)
{
    if (outputIsTheDatabase(settings) || stdoutIsAnInput(settings))
        return UsageOrFileProblem;
    switch (settings.command) {
    case Command::Check:
        return runCheck(settings);
    case Command::Items:
        return runItems(settings);
    case Command::Compute:
        return runCompute(settings);
    case Command::Export:
        return runExport(settings);
    case Command::Sensitivity:
        return runSensitivityCommand(settings);
    case Command::Uncertainty:
        return runUncertaintyCommand(settings);
    case Command::Keys:
        return runKeys(settings);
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
    const Expected<CliSettings> settings = readCommandLine(words);
    if (!settings)
        return usageError(settings.problem().message);
    // Memory running out anywhere ends the run with a line of its own.
    try {
        return run(*settings);
    } catch (const std::bad_alloc &) {
        printError(settings->database + ": not enough memory for this database");
    } catch (const std::length_error &) {
        printError(settings->database + ": not enough memory for this database");
    }
    return UsageOrFileProblem;
}
