#pragma once
// carvalis-cli's command line, read once into typed settings: every option's
// value is checked here, before any file is touched, and whatever is refused is
// a usage problem.

#include "coproduct_record.h"
#include "item_lists.h"
#include "item_parameters.h"
#include "allocation.h"
#include "outcome.h"
#include "part_manifest.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace carvalis {

enum class Command { Check, Items, Compute, Export, Sensitivity, Uncertainty, Keys, Olca, Report, Join };

// The item texts --species, --breed, --category and --rearing give (UTF-8, as
// typed); one not given lets every item pass.
struct ItemFilters {
    std::optional<std::string> species, breed, category, rearing;

    bool any() const { return species || breed || category || rearing; }
    bool pass(const ItemKey &key) const;
    // The item all four name; export and the studies are not read without them.
    ItemKey item() const { return {*species, *breed, *category, *rearing}; }
};

struct CliSettings {
    Command command = Command::Check;
    std::string database; // UTF-8, as typed
    ItemFilters filters;
    std::optional<std::string> output; // FILE
    std::optional<std::string> ranges; // the ranges file of uncertainty
    double spread = 10.0;              // percent
    std::uint64_t draws = 1000;
    std::uint64_t seed = 1;
    unsigned jobs = 1; // --jobs, at most usableCores(); that number when not given
    ResultGrouping grouping = ResultGrouping::ByCoproduct;
    std::optional<double> burden;
    Shard shard;
    bool sharded = false; // --shard given: with --output, the part's record is written beside it
    // The run a part belongs to (--run, or else SLURM_ARRAY_JOB_ID), and the
    // options given that change the output's bytes, as typed, in option order:
    // both go into the part's record.
    std::string run;
    RunFields outputOptions;
    // join: the part files, their number (--parts) and the run they must be of (--run).
    std::vector<std::string> parts;
    std::uint64_t partCount = 0;
    std::optional<std::string> joinedRun;
    // The report's: whether --draws was given (without it, no uncertainty), the
    // burden's unit, and the destination (summary order) of its tornado and box plot.
    bool drawsGiven = false;
    std::string unit;
    std::size_t destination = 0;
    // --method, by its place in kMethods: the method of the report's tornado and
    // box plot, or the allocation an openLCA package applies by default.
    std::size_t method = 0;
};

// The processor cores a run may use: those the process may run on (a Slurm
// allocation that pins its tasks, or taskset, counts, not the whole machine), or
// fewer where SLURM_CPUS_PER_TASK says so, or where it is not set,
// SLURM_CPUS_ON_NODE (a whole number from 1 to those cores; anything else is
// not heeded).
unsigned usableCores();

// What the record of a part of the command says of its run: the run, the
// program and version, the command and its options (the database's SHA-256 is
// added by whoever has read it).
RunFields partRunFields(const CliSettings &settings);

// Reads "COMMAND DATABASE [--option VALUE]..." or "join --parts N --output FILE
// PART..." (the words after the program name). Every problem is a
// ProblemKind::Usage one.
Expected<CliSettings> readCommandLine(const std::vector<std::string> &words);

} // namespace carvalis
