/*
 * Runs the sensitivity study by destination as a background run and brings only the latest run's
 * result back to the worker's own thread through finished().
 */
#include "sensitivity_worker.h"

#include "item_parameters.h"

#include <new>

using namespace carvalis;

namespace {

Expected<SensitivityStudy> byDestination(const std::vector<CoproductRecord> &records, double spread,
                                         const RunControl &control)
{
    return runSensitivity(records, spread, ResultLayout(records, ResultGrouping::ByDestination), defaultJobCount(),
                          control);
}

} // namespace

SensitivityWorker::SensitivityWorker(QObject *parent)
    : QObject(parent), m_study(byDestination),
      m_runs([this](std::uint64_t run, SharedSensitivityResult result) {
          // Queued to this object's thread; a call that cannot be queued throws.
          QMetaObject::invokeMethod(
              this, [this, run, result = std::move(result)] { delivered(run, result); }, Qt::QueuedConnection);
      })
{
    // Registered so that the shared result can travel through queued calls.
    qRegisterMetaType<SharedSensitivityResult>();
}

SensitivityWorker::~SensitivityWorker() { m_runs.stopAll(); }

void SensitivityWorker::start(std::vector<CoproductRecord> records, double spread)
{
    m_runs.start(
        [study = m_study, records = std::move(records), spread](const RunControl &control) {
            return SensitivityResult{spread, study(records, spread, control), false};
        },
        [spread](Problem problem) { return SensitivityResult{spread, std::move(problem), true}; });
}

void SensitivityWorker::delivered(std::uint64_t run, SharedSensitivityResult result)
{
    if (m_runs.isLatestEnd(run))
        emit finished(std::move(result));
}
