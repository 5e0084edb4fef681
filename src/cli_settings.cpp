/*
 * Turns the words after carvalis-cli's program name into one CliSettings, and refuses any misuse
 * as a usage problem before a single value is stored. readCommandLine looks up the command and
 * passes join to its own reader. For the other commands, givenValues pairs each option with its
 * value by position and checks it against the command bitmask in kOptions. Three checks on the
 * whole line follow: required options, the report's draw options and --run's part. Then each given
 * value is read into settings by its OptionRule's function, in kOptions order.
 */
#include "cli_settings.h"

#include "allocation_keys.h"
#include "item_results.h"
#include "number_format.h"
#include "parallel_runs.h"
#include "study_provenance.h"
#include "uncertainty.h"
#include "utf8_text.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <utility>

namespace carvalis {

namespace {

// A misuse of the command line: carvalis-cli tells it, prints its usage and
// exits 2.
Problem usageProblem(std::string message) { return Problem{std::move(message), 0, ProblemKind::Usage}; }

// One command word, its Command, and whether options may follow its DATABASE; check and items take
// none, so any known option with them is refused.
struct CommandName {
    std::string_view name;
    Command command;
    bool takesOptions;
};
constexpr std::array<CommandName, 10> kCommands = {{
    {"check", Command::Check, false},
    {"items", Command::Items, false},
    {"compute", Command::Compute, true},
    {"export", Command::Export, true},
    {"sensitivity", Command::Sensitivity, true},
    {"uncertainty", Command::Uncertainty, true},
    {"keys", Command::Keys, true},
    {"olca", Command::Olca, true},
    {"report", Command::Report, true},
    {"join", Command::Join, true},
}};

// Each Command gets one bit by its place in the enum, so a set of commands is an unsigned mask:
// Check is bit 0 (1), Report is bit 8 (256), and a rule applies when mask & commandBit(command) is
// nonzero.
constexpr unsigned commandBit(Command command) { return 1u << static_cast<unsigned>(command); }
constexpr unsigned kStudies = commandBit(Command::Sensitivity) | commandBit(Command::Uncertainty);
constexpr unsigned kOlca = commandBit(Command::Olca);
constexpr unsigned kReport = commandBit(Command::Report);
// The commands that work on a single item; as requiredBy of the four item filters, this set makes
// each of these commands need all four.
constexpr unsigned kOneItem = commandBit(Command::Export) | kStudies | kReport;
constexpr unsigned kItemCommands = kOneItem | commandBit(Command::Compute) | commandBit(Command::Keys) | kOlca;
constexpr unsigned kTables = commandBit(Command::Compute) | commandBit(Command::Keys);

// Wraps wholeNumber, so that text which is not a whole number in [min, max] becomes a usage
// problem naming the option and both bounds.
Expected<std::uint64_t> wholeValue(std::string_view option, const std::string &text, std::uint64_t min,
                                   std::uint64_t max)
{
    if (const std::optional<std::uint64_t> value = wholeNumber(text, min, max))
        return *value;
    return usageProblem(std::string(option) + " needs a whole number from " + std::to_string(min) + " to " +
                        std::to_string(max) + ", not " + text);
}

Outcome readSpread(const std::string &text, CliSettings &settings)
{
    const std::optional<double> spread = parseNumber(text);
    // The range test is negated as a whole, so a NaN, for which both comparisons are false, is
    // refused along with values below 0 or above 100.
    if (!spread || !(*spread >= 0.0 && *spread <= 100.0))
        return usageProblem("--spread needs a percentage from 0 to 100, not " + text);
    settings.spread = *spread;
    return {};
}

Outcome readJobs(const std::string &text, CliSettings &settings)
{
    constexpr std::uint64_t kMostJobs = 1024;
    const Expected<std::uint64_t> jobs = wholeValue("--jobs", text, 1, kMostJobs);
    if (!jobs)
        return jobs.problem();
    // Threads beyond the cores only wait for one, and each costs its start and
    // a turn at every lock: 1024 of them made a run 15 times slower than 2.
    settings.jobs = std::min(static_cast<unsigned>(*jobs), usableCores());
    return {};
}

Outcome readDraws(const std::string &text, CliSettings &settings)
{
    const Expected<std::uint64_t> draws = wholeValue("--draws", text, 1, kMostDraws);
    if (!draws)
        return draws.problem();
    settings.draws = *draws;
    // drawsGiven records that --draws was typed at all, since draws already holds 1000 without it.
    settings.drawsGiven = true;
    return {};
}

Outcome readSeed(const std::string &text, CliSettings &settings)
{
    // Every 64-bit value, 0 included, is a seed.
    const Expected<std::uint64_t> seed = wholeValue("--seed", text, 0, std::numeric_limits<std::uint64_t>::max());
    if (!seed)
        return seed.problem();
    settings.seed = *seed;
    return {};
}

Outcome readGrouping(const std::string &text, CliSettings &settings)
{
    if (text == "coproduct")
        settings.grouping = ResultGrouping::ByCoproduct;
    else if (text == "destination")
        settings.grouping = ResultGrouping::ByDestination;
    else
        return usageProblem("--by needs coproduct or destination, not " + text);
    return {};
}

Outcome readShard(const std::string &text, CliSettings &settings)
{
    const std::optional<Shard> shard = parseShard(text);
    if (!shard)
        return usageProblem("--shard needs K/N, whole numbers with 1 <= K <= N, not " + text);
    settings.shard = *shard;
    // sharded tells a Shard that was given apart from the default one that settings holds anyway.
    settings.sharded = true;
    return {};
}

Outcome readRun(const std::string &text, CliSettings &settings)
{
    if (text.empty())
        return usageProblem("--run needs a name for the run");
    settings.run = text;
    return {};
}

// --method names a method of kMethods in any case: "Mass" or "mass".
Outcome readMethod(const std::string &text, CliSettings &settings)
{
    // Folds only ASCII A to Z, so any other byte must match exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t m = 0; m < kMethods.size(); ++m) {
        const std::string_view name = kMethods[m].name;
        // The four-iterator std::equal also compares lengths, so a prefix such as "mas" matches
        // nothing; the first match stores its index in kMethods.
        if (std::equal(text.begin(), text.end(), name.begin(), name.end(),
                       [&lower](char t, char n) { return lower(t) == lower(n); })) {
            settings.method = m;
            return {};
        }
    }
    return usageProblem("--method needs biophysical, mass or economic, not " + text);
}

Outcome readBurdenValue(const std::string &text, CliSettings &settings)
{
    // The optional is stored before it is checked, so on refusal burden is left empty and the
    // problem is returned.
    settings.burden = readBurden(text);
    if (!settings.burden)
        return usageProblem("--burden needs a finite number, not " + text);
    return {};
}

// --destination: a destination as the database or the window spells it.
Outcome readDestination(const std::string &text, CliSettings &settings)
{
    // Either spelling at place d selects index d, so both vocabularies are read in the same order;
    // the first match wins.
    for (std::size_t d = 0; d < destinations.size(); ++d)
        if (text == destinations[d] || text == alloc_fact_tri_destinations[d]) {
            settings.destination = d;
            return {};
        }
    std::string known;
    // The message lists only the database spellings, separated by ", ".
    for (std::size_t d = 0; d < destinations.size(); ++d)
        known += std::string(d == 0 ? "" : ", ") + destinations[d];
    return usageProblem("--destination needs one of " + known + ", not " + text);
}

Outcome readUnit(const std::string &text, CliSettings &settings)
{
    // Any text, the empty one included, is kept as the unit.
    settings.unit = text;
    return {};
}

// Where a text option's value goes, as typed.
template <std::optional<std::string> CliSettings::*kept>
Outcome keepText(const std::string &text, CliSettings &settings)
{
    settings.*kept = text;
    return {};
}
// Same as keepText for a field of settings.filters: with the member pointer as a template
// argument, each field gets a plain function that OptionRule::read can point to.
template <std::optional<std::string> ItemFilters::*kept>
Outcome keepFilter(const std::string &text, CliSettings &settings)
{
    settings.filters.*kept = text;
    return {};
}

// One option: the mask of commands that take it, the mask of commands that refuse to run without
// it, and the function that checks and stores its value.
struct OptionRule {
    std::string_view name;
    unsigned commands; // the commands that take it
    unsigned requiredBy;
    Outcome (*read)(const std::string &text, CliSettings &settings);
};
// In the order in which their values are read.
constexpr std::array<OptionRule, 17> kOptions = {{
    {"--species", kItemCommands, kOneItem, keepFilter<&ItemFilters::species>},
    {"--breed", kItemCommands, kOneItem, keepFilter<&ItemFilters::breed>},
    {"--category", kItemCommands, kOneItem, keepFilter<&ItemFilters::category>},
    {"--rearing", kItemCommands, kOneItem, keepFilter<&ItemFilters::rearing>},
    {"--output", kItemCommands, commandBit(Command::Export) | kOlca | kReport, keepText<&CliSettings::output>},
    {"--spread", kStudies | kReport, 0, readSpread},
    {"--by", kStudies | commandBit(Command::Keys), 0, readGrouping},
    {"--jobs", kStudies | kTables | kOlca | kReport, 0, readJobs},
    {"--shard", kTables, 0, readShard},
    {"--run", kTables, 0, readRun},
    {"--ranges", commandBit(Command::Uncertainty) | kReport, 0, keepText<&CliSettings::ranges>},
    {"--draws", commandBit(Command::Uncertainty) | kReport, 0, readDraws},
    {"--seed", commandBit(Command::Uncertainty) | kReport, 0, readSeed},
    {"--burden", commandBit(Command::Keys) | kReport, 0, readBurdenValue},
    {"--unit", kReport, 0, readUnit},
    {"--destination", kReport, 0, readDestination},
    {"--method", kOlca | kReport, 0, readMethod},
}};

// The value each option was given, by its place in kOptions.
using GivenValues = std::array<const std::string *, kOptions.size()>;

// Exact, case-sensitive match of the first word; nullptr when it names no command.
const CommandName *findCommand(std::string_view word)
{
    for (const CommandName &c : kCommands)
        if (c.name == word)
            return &c;
    return nullptr;
}

const OptionRule *findOption(std::string_view word)
{
    for (const OptionRule &o : kOptions)
        if (o.name == word)
            return &o;
    return nullptr;
}

// A lone "-" is not option-like, so it is accepted as a database, a value or a part.
bool isOptionLike(std::string_view word) { return word.starts_with("-") && word.size() > 1; }

// Pairs the words after DATABASE into options and their values.
Expected<GivenValues> givenValues(const CommandName &command, const std::vector<std::string> &words)
{
    // Every slot starts null, meaning not given; a filled slot points into words, which must
    // outlive the result.
    GivenValues given{};
    // Word 0 is the command and word 1 is DATABASE, so options sit at even places and values at
    // odd ones: in "compute db --burden -3", the "-3" is read as the value and never as an option.
    for (std::size_t i = 2; i < words.size(); i += 2) {
        const std::string &word = words[i];
        const OptionRule *option = findOption(word);
        // The checks run in this order, so "check db --jobs 2" gives "check takes no options",
        // while "check db --x 2" gives "unknown option --x".
        if (!option)
            return usageProblem((isOptionLike(word) ? "unknown option " : "unexpected argument ") + word);
        if (!command.takesOptions)
            return usageProblem(std::string(command.name) + " takes no options");
        if (!(option->commands & commandBit(command.command)))
            return usageProblem(std::string(command.name) + " takes no option " + word);
        // The slot's index is the rule's place in kOptions, found by pointer difference.
        const std::string *&value = given[static_cast<std::size_t>(option - kOptions.data())];
        if (value)
            return usageProblem("option " + word + " given twice");
        if (i + 1 >= words.size())
            return usageProblem("option " + word + " needs a value");
        value = &words[i + 1];
    }
    return given;
}

// "export needs --species, --breed, --category, --rearing and --output" when
// one of those is missing.
Outcome requiredGiven(const CommandName &command, const GivenValues &given)
{
    std::vector<std::string_view> required;
    bool missing = false;
    for (std::size_t k = 0; k < kOptions.size(); ++k) {
        // Every option the command requires is collected, given or not, so the message names the
        // whole set.
        if (kOptions[k].requiredBy & commandBit(command.command)) {
            required.push_back(kOptions[k].name);
            missing = missing || !given[k];
        }
    }
    if (!missing)
        return {};
    std::string message = std::string(command.name) + " needs ";
    // No separator before the first name, " and " before the last, ", " between the others; olca
    // requires only --output, so its message reads "olca needs --output".
    for (std::size_t k = 0; k < required.size(); ++k)
        message += std::string(k == 0 ? "" : k + 1 == required.size() ? " and " : ", ") + std::string(required[k]);
    return usageProblem(message);
}

// The report draws only when asked to: a ranges file or a seed without --draws
// would be taken and then change nothing in it.
Outcome drawOptionsHaveDraws(const CommandName &command, const GivenValues &given)
{
    const auto isGiven = [&given](std::string_view name) {
        // findOption finds these names because each one is spelled in kOptions; the index is its
        // place there.
        return given[static_cast<std::size_t>(findOption(name) - kOptions.data())] != nullptr;
    };
    if (command.command != Command::Report || isGiven("--draws"))
        return {};
    // Only the first of the two that is found is named.
    for (const std::string_view name : {"--ranges", "--seed"})
        if (isGiven(name))
            return usageProblem("report takes " + std::string(name) + " only with --draws");
    return {};
}

// A part's record names its run only when there is a part to record: --run
// without --shard and --output would be taken and then go nowhere.
Outcome runHasAPart(const GivenValues &given)
{
    const auto isGiven = [&given](std::string_view name) {
        return given[static_cast<std::size_t>(findOption(name) - kOptions.data())] != nullptr;
    };
    // Checked for every command, although only compute and keys accept --run at all.
    if (isGiven("--run") && !(isGiven("--shard") && isGiven("--output")))
        return usageProblem("--run names the run of a part: give it with --shard and --output");
    return {};
}

// The options that decide a table's bytes, as typed: not those that only
// choose how it is made or where it goes.
RunFields optionsOfTheBytes(const GivenValues &given)
{
    constexpr std::array<std::string_view, 4> kNotOfTheBytes = {"--jobs", "--shard", "--run", "--output"};
    RunFields options;
    // Options come out in kOptions order, not in the order typed: "compute db --jobs 4 --species
    // Cow" gives only ("--species", "Cow").
    for (std::size_t k = 0; k < kOptions.size(); ++k)
        if (given[k] && std::find(kNotOfTheBytes.begin(), kNotOfTheBytes.end(), kOptions[k].name) == kNotOfTheBytes.end())
            options.emplace_back(std::string(kOptions[k].name), *given[k]);
    return options;
}

// join --parts N [--run ID] --output FILE PART...: every word that is neither an
// option nor its value is a part, so that a pattern of the shell names them.
Expected<CliSettings> readJoinLine(const std::vector<std::string> &words)
{
    // join has no DATABASE, so the scan starts at word 1.
    CliSettings settings;
    settings.command = Command::Join;
    std::optional<std::string> parts;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string &word = words[i];
        // Each of the three options maps to the slot its value fills; any other word gets no slot.
        std::optional<std::string> *value = word == "--parts"    ? &parts
                                            : word == "--output" ? &settings.output
                                            : word == "--run"    ? &settings.joinedRun
                                                                 : nullptr;
        // An option known to other commands gets "join takes no option"; any other word starting
        // with "-" is an unknown option.
        if (!value && isOptionLike(word))
            return usageProblem(findOption(word) ? "join takes no option " + word : "unknown option " + word);
        if (!value) {
            settings.parts.push_back(word);
            continue;
        }
        // A filled slot means the option came twice.
        if (*value)
            return usageProblem("option " + word + " given twice");
        if (i + 1 >= words.size())
            return usageProblem("option " + word + " needs a value");
        *value = words[++i];
    }
    // Presence is checked before the count is parsed, so a missing --output is reported even when
    // --parts is malformed.
    if (!parts || !settings.output || settings.parts.empty())
        return usageProblem("join needs --parts, --output and the parts to join");
    const Expected<std::uint64_t> count =
        wholeValue("--parts", *parts, 1, std::numeric_limits<std::uint64_t>::max());
    if (!count)
        return count.problem();
    settings.partCount = *count;
    // An empty --run value still fills its slot during the scan, so it is refused only here, after
    // the count.
    if (settings.joinedRun && settings.joinedRun->empty())
        return usageProblem("--run needs a name for the run");
    return settings;
}

} // namespace

unsigned usableCores()
{
    // allowed comes from defaultJobCount() and is also the upper bound for any Slurm share below.
    const unsigned allowed = defaultJobCount();
    // A Slurm site that does not pin tasks to their cores (TaskPlugin=task/none)
    // lets every task run on the whole node: its share is what it was given,
    // per task when that was asked for, otherwise the job's CPUs on this node.
    for (const char *share : {"SLURM_CPUS_PER_TASK", "SLURM_CPUS_ON_NODE"})
        if (const char *given = std::getenv(share))
            return static_cast<unsigned>(wholeNumber(given, 1, allowed).value_or(allowed));
    return allowed;
}

RunFields partRunFields(const CliSettings &settings)
{
    // Fields keep this order: the run, the program and version, the command word, then the options
    // of the bytes. The run is empty when neither --run nor SLURM_ARRAY_JOB_ID gave one.
    RunFields fields{{std::string(kRunField), settings.run},
                     {"Made by", "carvalis-cli " + std::string(carvalisVersion())}};
    // Each Command appears once in kCommands, so exactly one Command field is added.
    for (const CommandName &c : kCommands)
        if (c.command == settings.command)
            fields.emplace_back("Command", std::string(c.name));
    fields.insert(fields.end(), settings.outputOptions.begin(), settings.outputOptions.end());
    return fields;
}

bool ItemFilters::pass(const ItemKey &key) const
{
    // An unset filter passes every key; each set one must equal the key's text exactly.
    return (!species || *species == key.species) && (!breed || *breed == key.breed) &&
           (!category || *category == key.category) && (!rearing || *rearing == key.rearing);
}

Expected<CliSettings> readCommandLine(const std::vector<std::string> &words)
{
    if (words.empty())
        return usageProblem("no command given");
    // Every word is checked as UTF-8 before any is interpreted, so this problem is reported before
    // all others.
    for (const std::string &word : words)
        if (firstInvalidUtf8(word) != std::string::npos)
            return usageProblem("an argument is not UTF-8 text");
    const CommandName *command = findCommand(words[0]);
    if (!command)
        return usageProblem((isOptionLike(words[0]) ? "unknown option " : "unknown command ") + words[0]);
    if (command->command == Command::Join)
        return readJoinLine(words);
    // A DATABASE starting with "-", other than "-" alone, is taken for a misplaced option.
    if (words.size() < 2 || isOptionLike(words[1]))
        return usageProblem(std::string(command->name) + " needs a DATABASE right after it");
    const Expected<GivenValues> given = givenValues(*command, words);
    if (!given)
        return given.problem();
    // All checks on the line come before any value is read, so when a required option is missing,
    // a malformed --jobs goes unreported.
    if (const Outcome complete = requiredGiven(*command, *given); !complete)
        return complete.problem();
    if (const Outcome drawing = drawOptionsHaveDraws(*command, *given); !drawing)
        return drawing.problem();
    if (const Outcome recorded = runHasAPart(*given); !recorded)
        return recorded.problem();
    CliSettings settings;
    settings.command = command->command;
    settings.database = words[1];
    // Defaults set before reading: jobs gets usableCores(), so an absent --jobs uses every usable
    // core. run gets the array job ID, which a later --run overwrites.
    settings.jobs = usableCores();
    // A Slurm job array's tasks are one run.
    if (const char *arrayJob = std::getenv("SLURM_ARRAY_JOB_ID"))
        settings.run = arrayJob;
    // outputOptions keeps the values as typed, taken before they are read.
    settings.outputOptions = optionsOfTheBytes(*given);
    for (std::size_t k = 0; k < kOptions.size(); ++k)
        if (const std::string *value = (*given)[k])
            if (const Outcome read = kOptions[k].read(*value, settings); !read)
                return read.problem();
    return settings;
}

} // namespace carvalis
