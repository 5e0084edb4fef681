#pragma once
// Runs an item's one-at-a-time sensitivity on a thread of its own, so that
// typing a spread never waits for a study: a newer start asks the older run to
// stop and drops its result, and only the latest run's study comes back, on the
// thread that owns the worker (LatestRuns, the runner's shape for both of the
// window's studies). The thread only computes; it never touches a widget.
// Whatever it throws comes back as a problem.

#include "coproduct_record.h"
#include "outcome.h"
#include "parallel_runs.h"
#include "sensitivity.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// A study and the spread it was asked for, which a failed study still carries.
struct SensitivityResult {
    double spread = 0.0;
    carvalis::Expected<carvalis::SensitivityStudy> study = carvalis::Problem{};
    // The run threw, or its result could not be handed back, instead of failing
    // as a calculation fails: the window says so in a box, as it does for any
    // other fault.
    bool threw = false;
};
using SharedSensitivityResult = std::shared_ptr<const SensitivityResult>;
Q_DECLARE_METATYPE(SharedSensitivityResult)

class SensitivityWorker : public QObject {
    Q_OBJECT
public:
    // What a run computes; runSensitivity by destination unless replaced.
    using Study = std::function<carvalis::Expected<carvalis::SensitivityStudy>(
        const std::vector<carvalis::CoproductRecord> &, double spread, const carvalis::RunControl &)>;

    explicit SensitivityWorker(QObject *parent = nullptr);
    // Stops every run still going and waits for their threads.
    ~SensitivityWorker() override;

    // Starts the study of `records` at `spread` percent. A run still going is
    // asked to stop and its result will not come; its thread ends on its own.
    void start(std::vector<carvalis::CoproductRecord> records, double spread);
    // Stops the run going and drops its result: finished() will not come for it.
    void abandon() { m_runs.abandon(); }
    bool isRunning() const { return m_runs.isRunning(); }
    void setStudy(Study study) { m_study = std::move(study); }
    // For tests: the next `count` results fail to be handed back, as when
    // memory runs out while they are queued.
    void failNextDeliveries(int count) { m_runs.failNextDeliveries(count); }

signals:
    // The latest run has ended, computed or not.
    void finished(SharedSensitivityResult result);

private:
    void delivered(std::uint64_t run, SharedSensitivityResult result);

    Study m_study;
    carvalis::LatestRuns<SensitivityResult> m_runs;
};
