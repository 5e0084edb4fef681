/*
 * Runs each study through LatestRuns, whose thread hands its outcome to a callback that queues
 * delivered() onto this object's thread, where only the latest run's outcome is emitted. start()
 * wraps the draws by destination as a Study, and startStudy() gives each run a new draw counter.
 */
#include "uncertainty_worker.h"

#include "item_parameters.h"

using namespace carvalis;

UncertaintyWorker::UncertaintyWorker(QObject *parent)
    : QObject(parent), m_runs([this](std::uint64_t run, SharedUncertaintyOutcome outcome) {
          // Queued to this object's thread; a call that cannot be queued throws.
          QMetaObject::invokeMethod(
              this, [this, run, outcome = std::move(outcome)] { delivered(run, outcome); }, Qt::QueuedConnection);
      })
{
    qRegisterMetaType<SharedUncertaintyOutcome>();
}

// Stops and waits for every run first, so that no thread still uses this object once its members
// are destroyed.
UncertaintyWorker::~UncertaintyWorker() { m_runs.stopAll(); }

void UncertaintyWorker::start(std::vector<CoproductRecord> records, std::vector<FactorRange> ranges,
                              std::size_t draws, std::uint64_t seed)
{
    // The records are moved into the closure, so they outlive the layout and the figures that view
    // their names for the whole run.
    startStudy([records = std::move(records), ranges = std::move(ranges), draws, seed](const RunControl &control) {
        const ResultLayout layout(records, ResultGrouping::ByDestination);
        return runUncertainty(records, ranges, draws, seed, layout, defaultJobCount(), control);
    });
}

void UncertaintyWorker::startStudy(Study study)
{
    // A new counter per run: an older run still stopping counts into its own, never into the
    // progress bar.
    m_finished = std::make_shared<std::atomic<std::size_t>>(0);
    m_runs.start(std::move(study), [](Problem problem) { return UncertaintyOutcome(std::move(problem)); },
                 m_finished);
}

std::size_t UncertaintyWorker::finishedDraws() const { return m_finished ? m_finished->load() : 0; }

void UncertaintyWorker::delivered(std::uint64_t run, SharedUncertaintyOutcome outcome)
{
    // An outcome of a superseded run is dropped here.
    if (m_runs.isLatestEnd(run))
        emit finished(std::move(outcome));
}
