#pragma once
// The one runner of background work: many independent tasks over a few threads,
// their results handed back in task order, so that what a caller writes never
// depends on the number of threads or on which thread finished first. Only a
// bounded window of results waits for its turn, a run can be stopped from
// another thread, and whatever a task throws comes back as a Problem.

#include "outcome.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace carvalis {

// How a run is steered from another thread (a window's Cancel button and
// progress bar).
struct RunControl {
    // Once a stop is requested no further task starts, and the run ends as
    // soon as the tasks under way have.
    std::stop_token stop;
    // When given, counts the tasks done so far.
    std::atomic<std::size_t> *finished = nullptr;
};

// The number of jobs when none is asked for: one per processor core the
// process may run on.
unsigned defaultJobCount();

// How many tasks a run of `jobs` threads may have done ahead of the one it
// delivers next.
std::size_t windowSize(unsigned jobs);

enum class RunEnd {
    Complete, // every result was delivered
    Stopped,  // a delivery refused to go on, or a stop was requested
};

// What the runner needs of a task and of its delivery, the result kept by the
// caller: compute(i) stores the result of task i, deliver(i) hands it on and
// says whether to go on.
struct OrderedRun {
    std::function<void(std::size_t)> compute;
    std::function<bool(std::size_t)> deliver;
};

// Calls run.compute(0) ... run.compute(count - 1) on up to `jobs` threads (the
// calling thread among them; 0 counts as 1) and run.deliver(i) on the calling
// thread in task order, each once. Task i only starts once task i - window
// has been delivered. An exception thrown by either ends the run with its
// problem (running out of memory is a ProblemKind::File problem) once every
// thread has ended. A thread the system refuses to start leaves its share to
// the others.
Expected<RunEnd> runOrdered(std::size_t count, unsigned jobs, std::size_t window, const OrderedRun &run,
                            const RunControl &control);

// Calls task(0) ... task(count - 1) on up to `jobs` threads and hands each
// result to deliver(i, result) on the calling thread in task order, at most
// windowSize(jobs) results held at once: what is delivered is the same for any
// number of jobs. Stops when deliver returns false or a stop is requested.
template <class Task, class Deliver>
Expected<RunEnd> runInOrder(std::size_t count, unsigned jobs, Task task, Deliver deliver,
                            const RunControl &control = {})
{
    using Result = decltype(task(std::size_t{}));
    const std::size_t window = std::min(count, windowSize(jobs));
    std::vector<std::optional<Result>> cells(window);
    const auto slot = [&](std::size_t i) -> std::optional<Result> & { return cells[i % window]; };
    return runOrdered(count, jobs, window,
                      OrderedRun{[&](std::size_t i) { slot(i) = task(i); },
                                 [&](std::size_t i) {
                                     Result result = std::move(*slot(i));
                                     slot(i).reset();
                                     return deliver(i, std::move(result));
                                 }},
                      control);
}

// The problem of the exception being handled (call it from a catch block):
// the exception's words, or `outOfMemory` when memory ran out, as making a
// problem then could fail again.
Problem problemOfException(Problem &outOfMemory) noexcept;

// The barrier around work done on a thread of its own, where an exception
// would end the process: work()'s Expected result, or the problem of whatever
// it throws (running out of memory is a ProblemKind::File problem).
template <class Work>
auto withProblemBarrier(Work work) noexcept -> decltype(work())
{
    Problem outOfMemory{"not enough memory for this calculation", 0, ProblemKind::File};
    try {
        return work();
    } catch (...) {
        return problemOfException(outOfMemory);
    }
}

// Runs every task once, side by side on up to `jobs` threads, and returns when
// all have ended; what one throws comes back as in runOrdered.
Outcome runSideBySide(unsigned jobs, std::initializer_list<std::function<void()>> tasks);

// The results of task(0) ... task(count - 1), in task order; `cancelled` when
// a stop was requested before every task ran.
template <class Task>
auto resultsInOrder(std::size_t count, unsigned jobs, Task task, const RunControl &control, const char *cancelled)
    -> Expected<std::vector<decltype(task(std::size_t{}))>>
{
    using Result = decltype(task(std::size_t{}));
    std::vector<Result> results;
    results.reserve(count);
    const Expected<RunEnd> end = runInOrder(
        count, jobs, std::move(task),
        [&](std::size_t, Result result) {
            results.push_back(std::move(result));
            return true;
        },
        control);
    if (!end)
        return end.problem();
    if (*end == RunEnd::Stopped)
        return Problem{cancelled};
    return results;
}

// Background work of which only the latest run counts (a window's study that a
// newer setting replaces): each run on a thread of its own, which a newer start
// asks to stop and never waits for. Every run ends in one delivery of its
// outcome to the owner's thread: what the work returns, or its failure in the
// runner's words for whatever it threw. A delivery that fails (queuing it takes
// memory) is tried again with the run's failure in its place, until it goes or
// the run is no longer the latest: the owner always hears of the latest run's end.
// The owner's thread alone calls the members.
template <class Outcome>
class LatestRuns {
public:
    using Shared = std::shared_ptr<const Outcome>;
    using Work = std::function<Outcome(const RunControl &control)>;
    // The outcome of a run that failed with `problem` instead of giving its own.
    using Failed = std::function<Outcome(Problem problem)>;
    // Hands run `run`'s outcome to the owner's thread, later; throws when it cannot.
    using Deliver = std::function<void(std::uint64_t run, Shared outcome)>;

    explicit LatestRuns(Deliver deliver) : m_shared(std::make_shared<SharedState>(std::move(deliver))) {}
    ~LatestRuns() { stopAll(); }
    LatestRuns(const LatestRuns &) = delete;
    LatestRuns &operator=(const LatestRuns &) = delete;

    // Starts `work` as the latest run, the one going asked to stop and its
    // outcome dropped; `progress`, when given, counts the tasks it has done.
    void start(Work work, const Failed &failed, std::shared_ptr<std::atomic<std::size_t>> progress = {})
    {
        abandon();
        reapEnded();
        const std::uint64_t run = ++m_run;
        m_shared->latest = run;
        // Made here, so that memory running out on the thread can still be told.
        const Ends ends{std::make_shared<const Outcome>(failed(outOfMemory())),
                        std::make_shared<const Outcome>(failed(undelivered())), failed};
        auto ended = std::make_shared<std::atomic<bool>>(false);
        m_running = true;
        try {
            m_threads.emplace(run, RunThread{std::jthread(runOnThread, run, std::move(work), ends, m_shared,
                                                          std::move(progress), ended),
                                             ended});
        } catch (const std::system_error &error) {
            // No thread to run on: said as the run's own failure, in its turn.
            m_shared->deliver(run, std::make_shared<const Outcome>(
                                       failed(Problem{std::string("the calculation cannot start: ") + error.what()})));
        }
    }

    // Asks the latest run to stop; its outcome still comes.
    void stop()
    {
        if (auto latest = m_threads.find(m_run); latest != m_threads.end())
            latest->second.thread.request_stop();
    }

    // Stops the latest run and drops its outcome: none comes for it.
    void abandon()
    {
        stop();
        m_running = false;
        m_shared->latest = ++m_run; // whatever a thread still sends is for an older run
    }

    bool isRunning() const { return m_running; }

    // For each delivery, on the owner's thread: true when it ends the latest
    // run (then none is going), false for an older run's, to be dropped.
    bool isLatestEnd(std::uint64_t run)
    {
        m_threads.erase(run); // the thread has sent its last word: joining it is immediate
        if (run != m_run)
            return false;
        m_running = false;
        return true;
    }

    // Stops every run and waits for their threads.
    void stopAll()
    {
        abandon();
        for (auto &[run, thread] : m_threads)
            thread.thread.request_stop();
        m_threads.clear(); // each jthread joins
    }

    // For tests: the next `count` deliveries throw std::bad_alloc, as queuing
    // one does when memory runs out.
    void failNextDeliveries(int count) { m_shared->failuresToCome = count; }

private:
    struct SharedState {
        explicit SharedState(Deliver d) : deliver(std::move(d)) {}
        const Deliver deliver;
        std::atomic<std::uint64_t> latest{0};
        std::atomic<int> failuresToCome{0};
    };
    // A run's ends made ahead: its failure for memory running out, and for a
    // delivery that cannot go.
    struct Ends {
        Shared outOfMemory;
        Shared undelivered;
        Failed failed;
    };
    struct RunThread {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> ended; // set once the thread needs nothing more
    };

    static Problem outOfMemory() { return Problem{"not enough memory for this calculation", 0, ProblemKind::File}; }
    static Problem undelivered()
    {
        return Problem{"the results could not be handed on: not enough memory", 0, ProblemKind::File};
    }

    static void runOnThread(std::stop_token stop, std::uint64_t run, const Work &work, const Ends &ends,
                            const std::shared_ptr<SharedState> &shared,
                            const std::shared_ptr<std::atomic<std::size_t>> &progress,
                            const std::shared_ptr<std::atomic<bool>> &ended) noexcept
    {
        Shared outcome = ends.outOfMemory;
        try {
            try {
                outcome = std::make_shared<const Outcome>(work(RunControl{std::move(stop), progress.get()}));
            } catch (...) {
                Problem memory = outOfMemory();
                outcome = std::make_shared<const Outcome>(ends.failed(problemOfException(memory)));
            }
        } catch (...) {
            // Only the outcome's own memory can fail here: the one made ahead is sent.
        }
        deliverUntilTaken(run, std::move(outcome), ends, *shared);
        *ended = true;
    }

    static void deliverUntilTaken(std::uint64_t run, Shared outcome, const Ends &ends, SharedState &shared) noexcept
    {
        constexpr auto kPause = std::chrono::milliseconds(20);
        for (;;) {
            try {
                int failing = shared.failuresToCome.load();
                while (failing > 0 && !shared.failuresToCome.compare_exchange_weak(failing, failing - 1)) {
                }
                if (failing > 0)
                    throw std::bad_alloc();
                shared.deliver(run, outcome);
                return;
            } catch (...) {
                // Told as the run's failure, which needs no memory of its own.
                outcome = ends.undelivered;
            }
            // Nobody waits for an older run's end; for the latest, memory may come back.
            if (shared.latest != run)
                return;
            std::this_thread::sleep_for(kPause);
        }
    }

    // Forgets the threads of older runs that have ended without a delivery.
    void reapEnded()
    {
        std::erase_if(m_threads, [](const auto &entry) { return entry.second.ended->load(); });
    }

    std::shared_ptr<SharedState> m_shared;
    std::map<std::uint64_t, RunThread> m_threads; // the latest run and the older ones, until each has ended
    std::uint64_t m_run = 0;
    bool m_running = false;
};

} // namespace carvalis
