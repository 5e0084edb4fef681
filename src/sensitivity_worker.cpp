#include "sensitivity_worker.h"

#include "item_parameters.h"

#include <exception>
#include <new>
#include <system_error>

using namespace carvalis;

namespace {

Expected<SensitivityStudy> byDestination(const std::vector<CoproductRecord> &records, double spread,
                                         const RunControl &control)
{
    return runSensitivity(records, spread, ResultLayout(records, ResultGrouping::ByDestination), defaultJobCount(),
                          control);
}

// The study, or what it threw as a problem.
void computeInto(SensitivityResult &result, const SensitivityWorker::Study &study,
                 const std::vector<CoproductRecord> &records, const RunControl &control)
{
    try {
        result.study = study(records, result.spread, control);
        return;
    } catch (const std::bad_alloc &) {
        result.study = Problem{"not enough memory to calculate the sensitivity", 0, ProblemKind::File};
    } catch (const std::exception &error) {
        result.study = Problem{std::string("the sensitivity stopped on an error: ") + error.what()};
    } catch (...) {
        result.study = Problem{"the sensitivity stopped on an unknown error"};
    }
    result.threw = true;
}

} // namespace

SensitivityWorker::SensitivityWorker(QObject *parent) : QObject(parent), m_study(byDestination)
{
    qRegisterMetaType<SharedSensitivityResult>();
    connect(this, &SensitivityWorker::computed, this, &SensitivityWorker::delivered, Qt::QueuedConnection);
}

SensitivityWorker::~SensitivityWorker()
{
    for (auto &[run, thread] : m_threads)
        thread.request_stop();
    m_threads.clear(); // each jthread joins
}

void SensitivityWorker::start(std::vector<CoproductRecord> records, double spread)
{
    abandon();
    const quint64 run = ++m_run;
    m_running = true;
    auto result = std::make_shared<SensitivityResult>();
    result->spread = spread;
    try {
        m_threads.emplace(run, std::jthread([this, run, result, study = m_study,
                                             records = std::move(records)](std::stop_token stop) {
                              computeInto(*result, study, records, RunControl{std::move(stop), nullptr});
                              try {
                                  emit computed(run, result);
                              } catch (...) {
                                  // Queuing the result ran out of memory: no exception may leave the thread.
                              }
                          }));
    } catch (const std::system_error &error) {
        // No thread to run on: said as the run's own failure, in its turn.
        result->study = Problem{std::string("the sensitivity cannot start: ") + error.what()};
        result->threw = true;
        emit computed(run, result);
    }
}

void SensitivityWorker::abandon()
{
    if (auto latest = m_threads.find(m_run); latest != m_threads.end())
        latest->second.request_stop();
    m_running = false;
    ++m_run; // whatever a thread still sends is for an older run
}

void SensitivityWorker::delivered(quint64 run, SharedSensitivityResult result)
{
    m_threads.erase(run); // the thread has sent its last word: joining it is immediate
    if (run != m_run)
        return;
    m_running = false;
    emit finished(std::move(result));
}
