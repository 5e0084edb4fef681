#include "uncertainty_worker.h"

#include "item_parameters.h"

using namespace carvalis;

UncertaintyWorker::UncertaintyWorker(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<SharedUncertaintyOutcome>();
    connect(this, &UncertaintyWorker::computed, this, &UncertaintyWorker::delivered, Qt::QueuedConnection);
}

UncertaintyWorker::~UncertaintyWorker() { stopThread(); }

void UncertaintyWorker::start(std::vector<CoproductRecord> records, std::vector<FactorRange> ranges,
                              std::size_t draws, std::uint64_t seed)
{
    startStudy([records = std::move(records), ranges = std::move(ranges), draws, seed](const RunControl &control) {
        const ResultLayout layout(records, ResultGrouping::ByDestination);
        return runUncertainty(records, ranges, draws, seed, layout, defaultJobCount(), control);
    });
}

void UncertaintyWorker::startStudy(Study study)
{
    stopThread();
    m_finished = std::make_shared<std::atomic<std::size_t>>(0);
    const quint64 run = ++m_run;
    m_running = true;
    // Made here, so that memory running out on the thread can still be told.
    auto outOfMemory = std::make_shared<const UncertaintyOutcome>(
        Problem{"not enough memory for this uncertainty run", 0, ProblemKind::File});
    m_thread = std::jthread([this, run, finished = m_finished, study = std::move(study),
                             outOfMemory = std::move(outOfMemory)](std::stop_token stop) {
        SharedUncertaintyOutcome outcome = outOfMemory;
        try {
            outcome = std::make_shared<const UncertaintyOutcome>(
                withProblemBarrier([&] { return study(RunControl{std::move(stop), finished.get()}); }));
        } catch (...) {
            // Only the outcome's own memory can fail here: the one made ahead is sent.
        }
        try {
            emit computed(run, std::move(outcome));
        } catch (...) {
            // Queuing the outcome ran out of memory: no exception may leave the thread.
        }
    });
}

void UncertaintyWorker::cancel() { m_thread.request_stop(); }

void UncertaintyWorker::abandon()
{
    cancel();
    ++m_run; // whatever the thread still sends is for an older run
    m_running = false;
}

std::size_t UncertaintyWorker::finishedDraws() const { return m_finished ? m_finished->load() : 0; }

void UncertaintyWorker::delivered(quint64 run, SharedUncertaintyOutcome outcome)
{
    if (run != m_run)
        return;
    m_running = false;
    emit finished(std::move(outcome));
}

void UncertaintyWorker::stopThread()
{
    cancel();
    if (m_thread.joinable())
        m_thread.join();
}
