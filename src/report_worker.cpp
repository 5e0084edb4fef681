#include "report_worker.h"

#include "parallel_runs.h"

using namespace carvalis;

namespace {

ReportOutcome buildRequested(const ReportRequest &request)
{
    return buildStudyReport(request.databasePath, ReportDatabase{*request.database, request.stamp}, request.item,
                            request.settings, request.reportName);
}

} // namespace

ReportWorker::ReportWorker(QObject *parent) : QObject(parent), m_build(buildRequested)
{
    qRegisterMetaType<SharedReportOutcome>();
    connect(this, &ReportWorker::computed, this, &ReportWorker::delivered, Qt::QueuedConnection);
}

ReportWorker::~ReportWorker() { stopThread(); }

void ReportWorker::start(ReportRequest request)
{
    abandon();
    m_counts = std::make_shared<Counts>();
    const quint64 run = ++m_run;
    m_running = true;
    // Made here, so that memory running out on the thread can still be told.
    auto outOfMemory = std::make_shared<const ReportOutcome>(
        Problem{"not enough memory for this study report", 0, ProblemKind::File});
    m_thread = std::jthread([this, run, counts = m_counts, build = m_build, request = std::move(request),
                             outOfMemory = std::move(outOfMemory)](std::stop_token stop) mutable {
        request.settings.control = RunControl{std::move(stop), &counts->finished};
        request.settings.plannedRuns = &counts->planned;
        SharedReportOutcome outcome = outOfMemory;
        try {
            outcome = std::make_shared<const ReportOutcome>(withProblemBarrier([&] { return build(request); }));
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

void ReportWorker::cancel() { m_thread.request_stop(); }

void ReportWorker::abandon()
{
    ++m_run; // whatever the thread still sends is for an older run
    m_running = false;
    stopThread();
}

std::size_t ReportWorker::finishedRuns() const { return m_counts ? m_counts->finished.load() : 0; }

std::size_t ReportWorker::plannedRuns() const { return m_counts ? m_counts->planned.load() : 0; }

void ReportWorker::delivered(quint64 run, SharedReportOutcome outcome)
{
    if (run != m_run)
        return;
    m_running = false;
    emit finished(std::move(outcome));
}

void ReportWorker::stopThread()
{
    cancel();
    if (m_thread.joinable())
        m_thread.join();
}
