#pragma once
// Builds the study report on a thread of its own, so that the window keeps
// answering while the report's studies run (up to a million draws): the window
// polls the runs done and planned for its progress bar, and the report's bytes
// come back by a queued signal on the thread that owns the worker. The thread
// only computes and draws the pages into bytes; it never touches a widget and
// writes no file, so that a report cancelled at any moment writes nothing.
// Cancelling is a stop requested of that thread, which the runner of the
// studies watches. Whatever the thread's work throws comes back as a problem.

#include "database_file.h"
#include "outcome.h"
#include "study_report.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// What a report is built from. The database is read on the worker's thread:
// it must stay as it is until finished() has come or the worker is gone.
struct ReportRequest {
    QString databasePath;
    const carvalis::GroupedDatabase *database = nullptr;
    carvalis::FileStamp stamp;
    carvalis::ItemKey item;
    carvalis::StudyReportSettings settings;
    QString reportName; // as the report's own command names it
};

using ReportOutcome = carvalis::Expected<QByteArray>;
using SharedReportOutcome = std::shared_ptr<const ReportOutcome>;
Q_DECLARE_METATYPE(SharedReportOutcome)

class ReportWorker : public QObject {
    Q_OBJECT
public:
    // What a run computes: buildStudyReport unless replaced. The request's
    // settings carry the run's control and the count of runs planned.
    using Build = std::function<ReportOutcome(const ReportRequest &request)>;

    explicit ReportWorker(QObject *parent = nullptr);
    // Cancels a run still going and waits for its thread.
    ~ReportWorker() override;

    // Starts building the report (a run still going is cancelled and waited
    // for first, and its result never delivered).
    void start(ReportRequest request);
    // Asks the run to stop before its next study run; finished() still comes.
    void cancel();
    // Cancels the run and waits for its thread: finished() will not come for it.
    void abandon();
    void setBuild(Build build) { m_build = std::move(build); }

    bool isRunning() const { return m_running; }
    // The runs of the studies done so far, and how many the report makes (0
    // until known, and when it takes every study already made).
    std::size_t finishedRuns() const;
    std::size_t plannedRuns() const;

signals:
    void finished(SharedReportOutcome outcome);
    // Emitted on the worker's thread; queued to delivered().
    void computed(quint64 run, SharedReportOutcome outcome);

private:
    void delivered(quint64 run, SharedReportOutcome outcome);
    void stopThread();

    Build m_build;
    std::jthread m_thread;
    // Counted by the run under way (or the last one), read by the window.
    struct Counts {
        std::atomic<std::size_t> finished{0};
        std::atomic<std::size_t> planned{0};
    };
    std::shared_ptr<Counts> m_counts;
    quint64 m_run = 0;
    bool m_running = false;
};
