#pragma once
// Runs an item's uncertainty study on a thread of its own, so that the window
// stays responsive: the window polls finishedDraws() for its progress bar, and
// the study comes back on the thread that owns the worker. A new run leaves the
// one going to stop on its own, its result dropped (LatestRuns, the runner's
// shape for both of the window's studies). The thread only computes; it never
// touches a widget. Cancelling is a stop requested of that thread, which the
// runner of the draws watches. Whatever the thread's work throws (memory
// running out among it) reaches the window as the problem of the outcome.

#include "coproduct_record.h"
#include "outcome.h"
#include "parallel_runs.h"
#include "uncertainty.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

using UncertaintyOutcome = carvalis::Expected<carvalis::UncertaintyStudy>;
using SharedUncertaintyOutcome = std::shared_ptr<const UncertaintyOutcome>;
Q_DECLARE_METATYPE(SharedUncertaintyOutcome)

class UncertaintyWorker : public QObject {
    Q_OBJECT
public:
    explicit UncertaintyWorker(QObject *parent = nullptr);
    // Cancels every run still going and waits for their threads.
    ~UncertaintyWorker() override;

    // Starts `draws` draws by destination (a run still going is cancelled and
    // its result never delivered).
    void start(std::vector<carvalis::CoproductRecord> records, std::vector<carvalis::FactorRange> ranges,
               std::size_t draws, std::uint64_t seed);
    // Runs `study` on a thread of its own as start() runs its draws: whatever it
    // throws comes back through finished() as a problem, never ending the process.
    using Study = std::function<UncertaintyOutcome(const carvalis::RunControl &control)>;
    void startStudy(Study study);
    // Asks the run to stop before its next draw; finished() still comes, with a problem.
    void cancel() { m_runs.stop(); }
    // Cancels the run and drops its result: finished() will not come for it.
    void abandon() { m_runs.abandon(); }

    bool isRunning() const { return m_runs.isRunning(); }
    std::size_t finishedDraws() const;
    // For tests: the next `count` outcomes fail to be handed back, as when
    // memory runs out while they are queued.
    void failNextDeliveries(int count) { m_runs.failNextDeliveries(count); }

signals:
    void finished(SharedUncertaintyOutcome outcome);

private:
    void delivered(std::uint64_t run, SharedUncertaintyOutcome outcome);

    // The draws done so far by the latest run, read by the window while its
    // thread counts.
    std::shared_ptr<std::atomic<std::size_t>> m_finished;
    carvalis::LatestRuns<UncertaintyOutcome> m_runs;
};
