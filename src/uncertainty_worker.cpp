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
    stopThread();
    m_finished = std::make_shared<std::atomic<std::size_t>>(0);
    const quint64 run = ++m_run;
    m_running = true;
    m_thread = std::jthread([this, run, finished = m_finished, records = std::move(records),
                             ranges = std::move(ranges), draws, seed](std::stop_token stop) {
        const ResultLayout layout(records, ResultGrouping::ByDestination);
        auto outcome = std::make_shared<const UncertaintyOutcome>(runUncertainty(
            records, ranges, draws, seed, layout, defaultJobCount(), RunControl{std::move(stop), finished.get()}));
        emit computed(run, std::move(outcome));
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
