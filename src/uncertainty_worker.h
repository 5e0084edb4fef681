#pragma once
// Runs an item's uncertainty study on a thread of its own, so that the window
// stays responsive: the window polls finishedDraws() for its progress bar, and
// the study comes back by a queued signal on the thread that owns the worker.
// The thread only computes; it never touches a widget. Cancelling is a stop
// requested of that thread, which the runner of the draws watches. Whatever the
// thread's work throws (memory running out among it) reaches the window as the
// problem of the outcome.

#include "coproduct_record.h"
#include "outcome.h"
#include "parallel_runs.h"
#include "uncertainty.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using UncertaintyOutcome = carvalis::Expected<carvalis::UncertaintyStudy>;
using SharedUncertaintyOutcome = std::shared_ptr<const UncertaintyOutcome>;
Q_DECLARE_METATYPE(SharedUncertaintyOutcome)

class UncertaintyWorker : public QObject {
    Q_OBJECT
public:
    explicit UncertaintyWorker(QObject *parent = nullptr);
    // Cancels a run still going and waits for its thread.
    ~UncertaintyWorker() override;

    // Starts `draws` draws by destination (a run still going is cancelled and
    // waited for first, and its result never delivered).
    void start(std::vector<carvalis::CoproductRecord> records, std::vector<carvalis::FactorRange> ranges,
               std::size_t draws, std::uint64_t seed);
    // Runs `study` on the worker's thread as start() runs its draws: whatever it
    // throws comes back through finished() as a problem, never ending the process.
    using Study = std::function<UncertaintyOutcome(const carvalis::RunControl &control)>;
    void startStudy(Study study);
    // Asks the run to stop before its next draw; finished() still comes, with a problem.
    void cancel();
    // Cancels the run and drops its result: finished() will not come for it.
    void abandon();

    bool isRunning() const { return m_running; }
    std::size_t finishedDraws() const;

signals:
    void finished(SharedUncertaintyOutcome outcome);
    // Emitted on the worker's thread; queued to delivered().
    void computed(quint64 run, SharedUncertaintyOutcome outcome);

private:
    void delivered(quint64 run, SharedUncertaintyOutcome outcome);
    void stopThread();

    std::jthread m_thread;
    // The draws done so far by the run under way (or the last one), read by the
    // window while the thread counts.
    std::shared_ptr<std::atomic<std::size_t>> m_finished;
    quint64 m_run = 0;
    bool m_running = false;
};
