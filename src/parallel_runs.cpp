#include "parallel_runs.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace carvalis {

unsigned defaultJobCount()
{
#ifdef __linux__
    // The cores this process may run on: a batch scheduler (Slurm, taskset)
    // grants a job fewer than the machine has.
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}

namespace {

// Hands out the task indices one at a time: tasks of uneven cost (a failing
// draw ends early) still keep every thread busy to the end.
class TaskQueue {
public:
    TaskQueue(std::size_t count, const std::function<void(std::size_t)> &task, RunControl *control)
        : m_count(count), m_task(task), m_control(control)
    {
    }

    void work()
    {
        for (;;) {
            if (m_stop.load(std::memory_order_relaxed)
                || (m_control && m_control->cancel.load(std::memory_order_relaxed))) {
                m_stop = true;
                return;
            }
            const std::size_t i = m_next.fetch_add(1, std::memory_order_relaxed);
            if (i >= m_count)
                return;
            try {
                m_task(i);
            } catch (...) {
                keepFirstException();
                return;
            }
            m_done.fetch_add(1, std::memory_order_relaxed);
            if (m_control)
                m_control->finished.fetch_add(1, std::memory_order_relaxed);
        }
    }

    bool allDone() const { return m_done.load() == m_count; }
    void rethrow() const
    {
        if (m_exception)
            std::rethrow_exception(m_exception);
    }

private:
    void keepFirstException()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_exception)
            m_exception = std::current_exception();
        m_stop = true;
    }

    const std::size_t m_count;
    const std::function<void(std::size_t)> &m_task;
    RunControl *const m_control;
    std::atomic<std::size_t> m_next{0};
    std::atomic<std::size_t> m_done{0};
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::exception_ptr m_exception;
};

} // namespace

bool runTasks(std::size_t count, unsigned jobs, const std::function<void(std::size_t)> &task, RunControl *control)
{
    TaskQueue queue(count, task, control);
    const std::size_t threads = std::min<std::size_t>(jobs > 0 ? jobs : 1, count > 0 ? count : 1);
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    // A thread the system refuses to start only leaves more tasks to the others.
    try {
        for (std::size_t t = 1; t < threads; ++t)
            helpers.emplace_back([&queue] { queue.work(); });
    } catch (const std::system_error &) {
    }
    queue.work();
    for (std::thread &helper : helpers)
        helper.join();
    queue.rethrow();
    return queue.allDone();
}

} // namespace carvalis
