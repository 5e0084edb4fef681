#pragma once
// Runs many independent tasks over a few threads and hands their results back
// in task order, so that what a caller writes never depends on the number of
// threads or on which thread finished first.

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace carvalis {

// Shared with a caller on another thread (a window's progress bar and Cancel
// button): `finished` counts the tasks done so far, and setting `cancel` stops
// the run before its next task starts.
struct RunControl {
    std::atomic<bool> cancel{false};
    std::atomic<std::size_t> finished{0};
};

// The number of jobs when none is asked for: one per processor core the
// process may run on.
unsigned defaultJobCount();

// Calls task(0) ... task(count - 1), each exactly once, on up to `jobs` threads
// (the calling thread among them; 0 counts as 1). False when `control` was
// cancelled before every task ran. An exception thrown by a task stops the run
// and is thrown again here, after every thread has ended.
bool runTasks(std::size_t count, unsigned jobs, const std::function<void(std::size_t)> &task,
              RunControl *control = nullptr);

// The results of task(0) ... task(count - 1), in task order, or nothing when
// cancelled.
template <class Task>
auto runInOrder(std::size_t count, unsigned jobs, Task task, RunControl *control = nullptr)
    -> std::optional<std::vector<decltype(task(std::size_t{}))>>
{
    using Result = decltype(task(std::size_t{}));
    std::vector<std::optional<Result>> cells(count);
    if (!runTasks(count, jobs, [&](std::size_t i) { cells[i] = task(i); }, control))
        return std::nullopt;
    std::vector<Result> results;
    results.reserve(count);
    for (std::optional<Result> &cell : cells)
        results.push_back(std::move(*cell));
    return results;
}

} // namespace carvalis
