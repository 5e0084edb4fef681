#pragma once
// The one runner of background work: many independent tasks over a few threads,
// their results handed back in task order, so that what a caller writes never
// depends on the number of threads or on which thread finished first. Only a
// bounded window of results waits for its turn, a run can be stopped from
// another thread, and whatever a task throws comes back as a Problem.

#include "outcome.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stop_token>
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

} // namespace carvalis
