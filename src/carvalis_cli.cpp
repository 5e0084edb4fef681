// carvalis-cli: the database checks, item list, calculation and workbook export
// of the window, from a shell. Only results go to stdout; every problem is one
// line on stderr, and the exit status says what kind of problem it was.

#include "allocation_keys.h"
#include "cli_settings.h"
#include "database_file.h"
#include "destination_check.h"
#include "errors.h"
#include "file_io.h"
#include "item_lists.h"
#include "item_results.h"
#include "olca_export.h"
#include "outcome.h"
#include "parallel_runs.h"
#include "part_manifest.h"
#include "record_io.h"
#include "sensitivity.h"
#include "study_provenance.h"
#include "study_report.h"
#include "uncertainty.h"
#include "utf8_text.h"
#include "workbook_export.h"

#include <QFileInfo>
#include <QGuiApplication>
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
#include <utility>
#include <vector>

#include <unistd.h>

using namespace carvalis;

namespace {

enum ExitStatus { Success = 0, DataProblem = 1, UsageOrFileProblem = 2 };

const char *const kSynopsis =
    "usage:\n"
    "  carvalis-cli check   DATABASE\n"
    "  carvalis-cli items   DATABASE\n"
    "  carvalis-cli compute DATABASE [--species S] [--breed B] [--category C] [--rearing R]\n"
    "                       [--jobs J] [--shard K/N [--run ID]] [--output FILE]\n"
    "  carvalis-cli export  DATABASE --species S --breed B --category C --rearing R --output FILE.xlsx\n"
    "  carvalis-cli sensitivity DATABASE --species S --breed B --category C --rearing R [--spread P]\n"
    "                       [--by coproduct|destination] [--jobs J] [--output FILE]\n"
    "  carvalis-cli uncertainty DATABASE --species S --breed B --category C --rearing R [--spread P]\n"
    "                       [--ranges FILE] [--draws N] [--seed K] [--jobs J] [--by coproduct|destination]\n"
    "                       [--output FILE]\n"
    "  carvalis-cli keys    DATABASE [--species S] [--breed B] [--category C] [--rearing R]\n"
    "                       [--by coproduct|destination] [--burden X] [--jobs J] [--shard K/N [--run ID]]\n"
    "                       [--output FILE]\n"
    "  carvalis-cli olca    DATABASE [--species S] [--breed B] [--category C] [--rearing R]\n"
    "                       [--method biophysical|mass|economic] [--jobs J] --output FILE.zip\n"
    "  carvalis-cli report  DATABASE --species S --breed B --category C --rearing R [--burden X] [--unit U]\n"
    "                       [--spread P] [--destination D] [--method M] [--draws N] [--seed K]\n"
    "                       [--ranges FILE] [--jobs J] --output FILE.pdf\n"
    "  carvalis-cli join    --parts N [--run ID] --output FILE PART...\n"
    "  carvalis-cli --help | --version | COMMAND --help\n";

const char *const kDetails =
    "\n"
    "check    opens DATABASE as the window does and counts its records, items, groups and species;\n"
    "         each record whose destination is none of the eight is named on stderr with its\n"
    "         line, as a warning (its shares count in no destination; the exit status stays 0)\n"
    "items    lists the items of DATABASE in grouped order with their number of co-products\n"
    "compute  writes the six allocation values of every co-product of every item, or of the\n"
    "         items whose texts equal every filter given, to stdout or FILE\n"
    "export   writes the workbook of one item, as \"Export to Excel\" does\n"
    "sensitivity  for each input of the item's calculation (its ten growth parameters, FATsl\n"
    "         excepted, and the BW, Lipids, Proteins, Energy for Maint. and Value of each\n"
    "         co-product), runs the calculation with that input times (1 - P/100) and times\n"
    "         (1 + P/100), P the spread in percent (default 10), and writes one row per input,\n"
    "         change, co-product and method\n"
    "         Parameter;Of co-product;Change;Co-product;Method;Base;Value;Difference;Problem\n"
    "         (a run that fails is one row with its problem; co-products of the item that\n"
    "         share a name are each followed by their line, as in \"Meat (line 12)\").\n"
    "uncertainty  runs N draws (default 1000, at most 1,000,000), numbered 1 to N; each\n"
    "         multiplies every input, in the order above (the growth parameters, then the five\n"
    "         of each co-product in record order), by its own factor f, made from one uniform\n"
    "         number u in [0, 1): uniform in [a, b] = [1 - P/100, 1 + P/100], or as the ranges\n"
    "         FILE says (header Parameter;Of co-product;Distribution;Low;High; distribution\n"
    "         uniform or triangular with its mode at 1; Low and High are the factors a and b).\n"
    "         Uniform: f = a + (b - a)*u. Triangular: f = a + sqrt((u*(b - a))*(1 - a)) when\n"
    "         u < (1 - a)/(b - a), otherwise f = b - sqrt(((1 - u)*(b - a))*(b - 1)), then kept\n"
    "         within [a, b]. Either: f = a when a = b. u is the top 53 bits of an output of\n"
    "         xoshiro256** times 2^-53; draw n's generator depends on the seed K (default 1) and\n"
    "         n alone (the README gives its seeding), so the output is the same bytes for any J.\n"
    "         It writes per co-product and method\n"
    "         Co-product;Method;Mean;Standard deviation;P2.5;P50;P97.5;Draws;Failed draws\n"
    "         over the n draws that computed (Draws), in draw order: the mean is\n"
    "         x1 + (sum of (x - x1))/n; the standard deviation, from the\n"
    "         deviations from that mean, is sqrt((sum of (x - mean)^2)/(n - 1)), empty for one\n"
    "         draw; quantiles interpolate linearly between order statistics (type 7). Failed\n"
    "         draws are counted, and the first is named on stderr by its number; when every\n"
    "         draw fails, nothing is written (exit 1). With a spread of 0 every statistic is the\n"
    "         point result. A run whose draws would not fit in memory (24 bytes per result and\n"
    "         draw) is refused before it starts, saying how many draws would.\n"
    "--by destination  reports the eight destinations, each the sum of its co-products'\n"
    "         shares in record order, in place of the co-products; then, for an item with a\n"
    "         co-product whose destination is none of the eight, \"In no destination\", the sum\n"
    "         of those co-products' shares, so that each key adds up to 1\n"
    "--jobs J  runs on J threads (default: one per processor core it may use, or\n"
    "         SLURM_CPUS_PER_TASK when that is set, or else SLURM_CPUS_ON_NODE); more than\n"
    "         those cores would only wait for one, so J is capped at them, and no more\n"
    "         threads start than there are items, runs or draws; the output is the same\n"
    "         bytes, in the same order, for any J\n"
    "--shard K/N  (compute, keys) keeps the K-th of N contiguous parts of the items that pass\n"
    "         the filters, in grouped order: of I items, items floor((K-1)*I/N) + 1 to\n"
    "         floor(K*I/N). Each part writes the header; the N outputs, the header kept from\n"
    "         the first only, are the output of the whole run byte for byte. A part left\n"
    "         without items (N larger than I) writes the header alone and succeeds. With\n"
    "         --output, FILE.part records what made the part (the run, the version, the\n"
    "         command and its options, the database's SHA-256, K/N) and whether it was\n"
    "         finished, for join\n"
    "--run ID  (compute, keys, with --shard and --output) names the run the part belongs to\n"
    "         in its record (default: SLURM_ARRAY_JOB_ID when set); (join) every part must\n"
    "         be of run ID\n"
    "keys     writes the shares and factors per kg of six allocation keys (Biophysical, Mass,\n"
    "         Economic, Dry matter, Protein, Energy content) per co-product, or their sums per\n"
    "         destination with --by destination; --burden X adds the burden that X per animal\n"
    "         gives each of them\n"
    "olca     writes the package that openLCA imports (File > Import > JSON-LD, olca-schema 2):\n"
    "         per item, as compute selects them, one unit process of slaughtering one animal,\n"
    "         the live animal in, every co-product out in kg per animal, and the shares of the\n"
    "         three methods as allocation factors: Biophysical causal, Mass physical, Economic\n"
    "         economic. --method names the method that openLCA applies by default\n"
    "         (default biophysical). The same items give the same bytes; SOURCE_DATE_EPOCH,\n"
    "         when set, dates the package\n"
    "report   writes the study report of one item, an A4 PDF: the database file's name, size,\n"
    "         records and SHA-256, the version and the time (SOURCE_DATE_EPOCH when set); the\n"
    "         method of each key; the inputs; the six keys by co-product and by destination, with\n"
    "         the footprint of a burden of X per animal in unit U when --burden is given (--unit\n"
    "         needs it); the sensitivity at spread P (default 10) with the tornado of\n"
    "         destination D (as the database or the window spells it, default Pet food) and\n"
    "         method M (biophysical, mass or economic, in any case, default biophysical); the\n"
    "         uncertainty of N draws with their box plot, only when --draws is given (--seed and\n"
    "         --ranges, which need it, as for uncertainty); and the carvalis-cli commands that\n"
    "         give each table with every digit. With SOURCE_DATE_EPOCH set, the same inputs\n"
    "         give the same bytes.\n"
    "join     writes the N parts of a sharded run, PART... in any order (e.g. part-*.csv), as\n"
    "         the output of the whole run, byte for byte, once their records show that each\n"
    "         part from 1 to N is there once, finished with every item, unchanged since, and\n"
    "         of one run (the same run, version, command, options and database SHA-256).\n"
    "         Otherwise it names every part that is not, and what differs, and writes\n"
    "         nothing (exit 1)\n"
    "\n"
    "Arguments and files are UTF-8. FILE is written whole or not at all. Numbers (X, P, J,\n"
    "N, K, K/N, SOURCE_DATE_EPOCH) are read as the database's: '.' as decimal mark, blanks\n"
    "around them and digits of any script allowed, -0 read as 0; J, N, K and K/N must be\n"
    "whole, and SOURCE_DATE_EPOCH whole seconds from 0 to 253402300799 (the end of 9999).\n"
    "COMMAND --help prints the usage of that command alone.\n"
    "Exit status: 0 success; 1 a problem in the data; 2 a usage error or a file that cannot be\n"
    "read or written.\n";

// The lines of `text`, each without its line end.
std::vector<std::string_view> linesOf(std::string_view text)
{
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// Whether `line` opens the paragraph of `word`: "keys     writes...", "--jobs J  runs...".
bool opensParagraphOf(std::string_view line, std::string_view word)
{
    return line.starts_with(word) && (line.size() == word.size() || line[word.size()] == ' ');
}

// "COMMAND --help": the command's forms from the synopsis, the paragraphs of the
// details about it and about the options its forms name, and what every command
// shares, taken from the whole help so that the two never differ.
std::string commandHelp(std::string_view command)
{
    std::string usage = "usage:\n";
    bool inForm = false;
    for (std::string_view line : linesOf(kSynopsis)) {
        if (line.starts_with("  carvalis-cli "))
            inForm = opensParagraphOf(line.substr(15), command);
        else if (!line.starts_with("   "))
            inForm = false;
        if (inForm)
            (usage += line) += '\n';
    }
    // The command's own paragraph first, then those of its options.
    std::string own = "\n", options;
    std::string *paragraph = nullptr;
    std::size_t line = 0;
    const std::vector<std::string_view> lines = linesOf(kDetails);
    for (; line < lines.size() && (line == 0 || !lines[line].empty()); ++line) {
        const std::string_view text = lines[line];
        if (!text.empty() && text[0] != ' ') {
            const std::string word(text.substr(0, text.find(' ')));
            const bool optionOfTheForms = word.starts_with("--") && (usage.find(word + ' ') != std::string::npos ||
                                                                     usage.find(word + ']') != std::string::npos);
            paragraph = word == command ? &own : optionOfTheForms ? &options : nullptr;
        }
        if (paragraph)
            (*paragraph += text) += '\n';
    }
    std::string shared; // what every command shares, after the blank line
    for (; line < lines.size(); ++line)
        (shared += lines[line]) += '\n';
    return usage + own + options + shared;
}

// One line whatever the message holds: no control character from a file name or
// a field reaches the terminal, and a NUL does not end the line early.
std::string errorLine(const std::string &message) { return "carvalis-cli: " + escapedForMessage(message) + "\n"; }

void printError(const std::string &message)
{
    const std::string line = errorLine(message);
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
        if (m_part)
            m_part->add(rows);
        return reportFile(m_file->append(rows));
    }

    // The record of the part that FILE is, told of every byte written to it.
    void recordInto(PartLog *part) { m_part = part; }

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
    PartLog *m_part = nullptr;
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

// The item a study is made of: its records, and where co-products share a
// name, the same as the tables name them (coproductsToldApart).
struct StudiedItem {
    std::vector<CoproductRecord> records;
    std::optional<std::vector<CoproductRecord>> toldApart;

    const std::vector<CoproductRecord> &named() const { return toldApart ? *toldApart : records; }
};

// The item the options name; on failure the message is printed.
Expected<StudiedItem> studiedItem(const CliSettings &settings)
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
    const PositionRange run = db->liste_finale.itemRun(key);
    std::vector<std::uint32_t> lines;
    lines.reserve(run.end - run.begin);
    for (std::size_t pos = run.begin; pos < run.end; ++pos)
        lines.push_back(db->liste_finale.line(pos));
    std::optional<std::vector<CoproductRecord>> toldApart = coproductsToldApart(records, lines);
    return StudiedItem{std::move(records), std::move(toldApart)};
}

// Writes the rows of each changed run as it is made: the output of an item of
// many co-products (it grows with their square) is never held whole.
int runSensitivityCommand(const CliSettings &settings)
{
    const Expected<StudiedItem> item = studiedItem(settings);
    if (!item)
        return exitStatus(item.problem());
    const ResultLayout layout(item->named(), settings.grouping);
    ResultOutput out(settings.output);
    bool headed = false;
    int status = Success;
    const Expected<RunEnd> end = streamSensitivity(
        item->records, settings.spread, layout, settings.jobs,
        [&](const std::vector<MethodShares> &base, const SensitivityRun &run) {
            RecordWriter rows;
            if (!std::exchange(headed, true))
                addSensitivityHeader(rows, layout);
            addSensitivityRunRows(rows, base, run, settings.spread, layout, item->named());
            status = out.add(rows.bytes());
            return status == Success;
        });
    if (!end) {
        printError(itemName(settings.filters.item()) + ": " + end.problem().message);
        return exitStatus(end.problem());
    }
    if (status != Success)
        return status;
    return out.finish();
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
    const Expected<StudiedItem> studied = studiedItem(settings);
    if (!studied)
        return exitStatus(studied.problem());
    const std::vector<CoproductRecord> &records = studied->records;
    const Expected<std::vector<FactorRange>> ranges = factorRanges(settings, records);
    if (!ranges)
        return exitStatus(ranges.problem());
    const ResultLayout layout(studied->named(), settings.grouping);
    const std::string item = itemName(settings.filters.item());
    const Expected<UncertaintyStudy> study =
        runUncertainty(records, *ranges, settings.draws, settings.seed, layout, settings.jobs);
    if (!study) {
        printError(item + ": " + study.problem().message);
        return exitStatus(study.problem());
    }
    // Draws are counted from 1 here as in the README: draw n is the last of --draws n.
    if (study->firstFailure)
        printError(item + ": "
                   + (study->draws == 0 ? "all " + std::to_string(settings.draws) + " draws failed and nothing is written"
                                        : std::to_string(study->failed) + " of " + std::to_string(settings.draws)
                                              + " draws failed")
                   + "; the first, draw " + std::to_string(*study->firstFailedDraw + 1) + ": "
                   + study->firstFailure->message);
    // A run that computed nothing replaces nothing, as compute's.
    if (study->draws == 0)
        return DataProblem;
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

// A part written with --shard and --output answers for itself: its record is
// put in place, as running, before its first row. On failure the message is printed.
Expected<std::unique_ptr<PartLog>> beginPartLog(const CliSettings &settings, const OpenedDatabase &db,
                                                std::string_view header)
{
    if (!settings.sharded || !settings.output)
        return std::unique_ptr<PartLog>();
    Expected<std::unique_ptr<PartLog>> part = startPartLog(toQString(*settings.output), partRunFields(settings),
                                                           settings.shard, toQString(settings.database), db.stamp,
                                                           header.size());
    if (!part)
        printError(part.problem().message);
    return part;
}

// The part's record once its task has ended by itself: complete, or with the
// items left out. On failure the message is printed.
int finishPartLog(PartLog *part, std::size_t items, std::size_t failed)
{
    const Outcome finished = part ? part->finish(items, failed) : Outcome{};
    if (!finished)
        printError(finished.problem().message);
    return finished ? Success : exitStatus(finished.problem());
}

// One item's rows of a table, or why it cannot be computed.
using ItemRowsOf = std::function<Expected<ItemRows>(const ItemSummary &)>;

// Writes `header` and the rows of the items of the shard, computed on several
// threads but written in item order; an item that cannot be computed is
// reported, in item order too, and left out.
int writeItemTable(const CliSettings &settings, const GroupedDatabase &db, const std::vector<std::size_t> &items,
                   std::string_view header, const ItemRowsOf &rowsOf, PartLog *part)
{
    const ItemRange range = shardRange(items.size(), settings.shard);
    const std::size_t count = range.end - range.begin;
    ResultOutput out(settings.output);
    out.recordInto(part);
    // A shard left without items still writes the header: the parts of a run
    // then join into its whole output however many of them are empty.
    if (count == 0) {
        const int status = out.add(header);
        const int finished = status != Success ? status : out.finish();
        return finished != Success ? finished : finishPartLog(part, 0, 0);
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
    if (computed == 0) {
        const int recorded = finishPartLog(part, count, count);
        return recorded != Success ? recorded : DataProblem;
    }
    if (const int finished = out.finish(); finished != Success)
        return finished;
    if (const int recorded = finishPartLog(part, count, count - computed); recorded != Success)
        return recorded;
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
    const Expected<std::unique_ptr<PartLog>> part = beginPartLog(settings, *db, header.bytes());
    if (!part)
        return exitStatus(part.problem());
    return writeItemTable(
        settings, grouped, items, header.bytes(), [&](const ItemSummary &item) { return rowsOf(grouped, item); },
        part->get());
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

// Records whose destination is none of the eight open, but are named on
// stderr, one line each as printError writes it: their shares count in no
// destination. The lines go out in pieces, not one write each, for a database
// may hold a million of them.
void warnOfRecordsInNoDestination(const CliSettings &settings, const GroupedDatabase &db)
{
    std::string lines;
    const auto flush = [&lines] {
        std::fwrite(lines.data(), 1, lines.size(), stderr);
        lines.clear();
    };
    visitRecordsInNoDestination(db, [&](const RecordInNoDestination &record) {
        lines += errorLine(settings.database + ':' + std::to_string(record.line) + ": warning: " +
                           noDestinationWarning(record));
        if (lines.size() >= std::size_t{1} << 16)
            flush();
        return true;
    });
    flush();
}

int runCheck(const CliSettings &settings)
{
    const Expected<OpenedDatabase> db = openOrReport(settings);
    if (!db)
        return exitStatus(db.problem());
    warnOfRecordsInNoDestination(settings, db->liste_finale);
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

// The report's settings from the options, as the Analysis tab would set them.
StudyReportSettings reportSettings(const CliSettings &settings)
{
    StudyReportSettings report;
    if (settings.burden)
        report.burden = Burden{*settings.burden, settings.unit};
    report.spread = settings.spread;
    report.destination = settings.destination;
    report.method = settings.method;
    if (settings.drawsGiven)
        report.draws = std::size_t(settings.draws);
    report.seed = settings.seed;
    if (settings.ranges)
        report.rangesFile = toQString(*settings.ranges);
    report.jobs = settings.jobs;
    return report;
}

// The report draws its pages with Qt Gui, which needs an application: this
// command alone starts one, on the offscreen platform unless another is asked
// for, so that it runs without a display.
int runReport(const CliSettings &settings)
{
    const Expected<OpenedDatabase> db = openOrReport(settings);
    if (!db)
        return exitStatus(db.problem());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's own notes (a runtime folder missing, fonts looked up) are not
    // problems of the report: only its one line of error reaches stderr.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            printError(toUtf8(message));
    });
    int argc = 1;
    char name[] = "carvalis-cli";
    char *argv[] = {name, nullptr};
    const QGuiApplication application(argc, argv);
    const Outcome written = writeStudyReport(toQString(*settings.output), toQString(settings.database), {db->liste_finale, db->stamp},
                                             settings.filters.item(), reportSettings(settings));
    if (!written) {
        printError(written.problem().message);
        return exitStatus(written.problem());
    }
    return Success;
}

// The items that pass the filters, each calculated as a process of the package
// on several threads and taken in item order; an item that cannot be is
// reported, in item order too, and left out.
Expected<std::vector<OlcaItem>> olcaItems(const CliSettings &settings, const GroupedDatabase &db,
                                          const std::vector<std::size_t> &items, const DatabaseIdentity &identity)
{
    std::vector<OlcaItem> computed;
    const Expected<RunEnd> end = runInOrder(
        items.size(), settings.jobs,
        [&](std::size_t i) { return calculateOlcaItem(itemView(db, itemSummary(db, items[i]).key), identity); },
        [&](std::size_t i, Expected<OlcaItem> item) {
            if (item)
                computed.push_back(std::move(*item));
            else
                printError(itemProblem(settings.database, db, itemSummary(db, items[i]), item.problem().message));
            return true;
        });
    if (!end) {
        printError(settings.database + ": " + end.problem().message);
        return end.problem();
    }
    return computed;
}

// The package's settings: the version, SOURCE_DATE_EPOCH and --method; on
// failure the message is printed.
Expected<OlcaSettings> olcaSettings(const CliSettings &settings)
{
    Expected<OlcaSettings> package = olcaSettingsFromEnvironment(std::string(carvalisVersion()));
    if (!package) {
        printError(package.problem().message);
        return package;
    }
    package->defaultAllocation = olcaAllocationOf(settings.method).type;
    return package;
}

// The identity of the database that was opened, which the processes name: a
// file changed since is refused, as its hash would name bytes never calculated.
// On failure the message is printed.
Expected<DatabaseIdentity> openedIdentity(const CliSettings &settings, const OpenedDatabase &db)
{
    const QString path = toQString(settings.database);
    Expected<DatabaseIdentity> identity = identifyOpenedDatabase(path, db.stamp);
    if (!identity)
        printError(describeProblemTerse(path, identity.problem()));
    return identity;
}

int runOlca(const CliSettings &settings)
{
    const Expected<OlcaSettings> package = olcaSettings(settings);
    if (!package)
        return exitStatus(package.problem());
    const Expected<OpenedDatabase> db = openOrReport(settings);
    if (!db)
        return exitStatus(db.problem());
    const std::vector<std::size_t> items = selectItems(db->liste_finale, settings);
    if (items.empty())
        return DataProblem;
    const Expected<DatabaseIdentity> identity = openedIdentity(settings, *db);
    if (!identity)
        return exitStatus(identity.problem());
    const Expected<std::vector<OlcaItem>> computed = olcaItems(settings, db->liste_finale, items, *identity);
    if (!computed)
        return exitStatus(computed.problem());
    // A run that computed nothing replaces nothing.
    if (computed->empty())
        return DataProblem;
    if (const Outcome written = writeOlcaPackage(toQString(*settings.output), *computed, *package); !written) {
        printError(*settings.output + ": " + written.problem().message);
        return exitStatus(written.problem());
    }
    return computed->size() < items.size() ? DataProblem : Success;
}

// Joins the parts of a sharded run into FILE once their records show them to be
// every part of one run; otherwise tells every problem and writes nothing.
int runJoin(const CliSettings &settings)
{
    JoinRequest request{{}, settings.partCount, settings.joinedRun, toQString(*settings.output)};
    for (const std::string &part : settings.parts)
        request.parts.push_back(toQString(part));
    int status = Success;
    for (const Problem &problem : joinParts(request)) {
        printError(problem.message);
        status = std::max(status, exitStatus(problem));
    }
    return status;
}

// The files a command reads, each with the words that name it.
std::vector<std::pair<std::string, std::string>> inputFiles(const CliSettings &settings)
{
    std::vector<std::pair<std::string, std::string>> inputs{{"the database", settings.database}};
    if (settings.ranges)
        inputs.emplace_back("the ranges file", *settings.ranges);
    return inputs;
}

// --output naming a file the command reads (the database, the ranges file), by
// a link or another path, is refused before anything is read or written.
bool outputIsAnInput(const CliSettings &settings)
{
    if (!settings.output)
        return false;
    for (const auto &[what, path] : inputFiles(settings)) {
        if (isSameFile(toQString(*settings.output), toQString(path))) {
            printError(*settings.output + ": this is " + what + " " + path +
                       " itself, which is never written over: pick another file");
            return true;
        }
    }
    return false;
}

// Results sent to stdout that the shell aimed at a file the command reads
// (`compute db.csv >> db.csv`, `items db.csv 1<> db.csv`) would be written into
// it as it is read: refused before anything is read or written.
bool stdoutIsAnInput(const CliSettings &settings)
{
    if (settings.output || settings.command == Command::Export)
        return false;
    for (const auto &[what, path] : inputFiles(settings)) {
        if (isSameFile(STDOUT_FILENO, toQString(path))) {
            printError("the standard output is " + what + " " + path +
                       " itself, which is never written over: send the results elsewhere");
            return true;
        }
    }
    return false;
}

int run(const CliSettings &settings)
{
    if (outputIsAnInput(settings) || stdoutIsAnInput(settings))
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
    case Command::Olca:
        return runOlca(settings);
    case Command::Report:
        return runReport(settings);
    case Command::Join:
        return runJoin(settings);
    }
    return UsageOrFileProblem;
}

// What ran out of memory: the draws of an uncertainty run grow with --draws,
// the memory of every other command with the database.
std::string outOfMemoryMessage(const CliSettings &settings)
{
    if (settings.command == Command::Uncertainty)
        return itemName(settings.filters.item()) + ": not enough memory for this uncertainty run of "
               + std::to_string(settings.draws) + " draws";
    if (settings.command == Command::Join)
        return *settings.output + ": not enough memory to join the parts";
    return settings.database + ": not enough memory for this database";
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
        return writeToStdout("carvalis-cli " + std::string(carvalisVersion()) + "\n");
    const Expected<CliSettings> settings = readCommandLine(words);
    if (!settings)
        return usageError(settings.problem().message);
    if (settings->helpAsked)
        return writeToStdout(commandHelp(commandName(settings->command)));
    // Memory running out anywhere ends the run with a line of its own.
    try {
        return run(*settings);
    } catch (const std::bad_alloc &) {
        printError(outOfMemoryMessage(*settings));
    } catch (const std::length_error &) {
        printError(outOfMemoryMessage(*settings));
    }
    return UsageOrFileProblem;
}
