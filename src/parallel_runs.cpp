#include "parallel_runs.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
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

std::size_t windowSize(unsigned jobs)
{
    // Enough tasks ahead that a slow one rarely keeps a thread waiting, few
    // enough that their results stay small beside the data they come from.
    constexpr std::size_t kTasksPerJob = 32;
    return std::max(1u, jobs) * kTasksPerJob;
}

Problem problemOfException(Problem &outOfMemory) noexcept
{
    try {
        try {
            throw;
        } catch (const std::bad_alloc &) {
        } catch (const std::length_error &) {
        } catch (const std::exception &error) {
            return Problem{std::string("the calculation stopped on an unexpected error: ") + error.what()};
        } catch (...) {
            return Problem{"the calculation stopped on an unexpected error"};
        }
    } catch (...) {
    }
    return std::move(outOfMemory);
}

namespace {

struct RequestStop {
    std::stop_source *source;
    void operator()() const { source->request_stop(); }
};

// One run: the calling thread delivers in task order and computes whenever the
// next result is not there yet; helper threads only compute. Every count below
// is guarded by the mutex; a task is computed and delivered with it released.
class WindowedRun {
public:
    WindowedRun(std::size_t count, std::size_t window, const OrderedRun &run, const RunControl &control)
        : m_count(count), m_window(window), m_run(run), m_control(control), m_done(window, false),
          m_forwardStop(control.stop, RequestStop{&m_halt})
    {
    }

    Expected<RunEnd> deliverAll(unsigned jobs)
    {
        std::vector<std::jthread> helpers = startHelpers(jobs);
        std::unique_lock<std::mutex> lock(m_mutex);
        while (m_delivered < m_count && !m_halt.stop_requested()) {
            if (m_done[m_delivered % m_window])
                deliverNext(lock);
            else if (!computeNext(lock))
                m_changed.wait(lock, m_halt.get_token(),
                               [this] { return m_done[m_delivered % m_window] || canStartNext(); });
        }
        halt(lock);
        lock.unlock();
        helpers.clear(); // joins them
        if (m_failure)
            return std::move(*m_failure);
        return m_delivered == m_count ? RunEnd::Complete : RunEnd::Stopped;
    }

private:
    std::vector<std::jthread> startHelpers(unsigned jobs)
    {
        const std::size_t threads = std::min<std::size_t>(std::max(jobs, 1u), m_count);
        std::vector<std::jthread> helpers;
        try {
            helpers.reserve(threads);
            for (std::size_t t = 1; t < threads; ++t)
                helpers.emplace_back([this] { help(); });
        } catch (const std::exception &) {
            // A thread the system refuses to start only leaves more tasks to the others.
        }
        return helpers;
    }

    void help() noexcept
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_halt.stop_requested() && m_next < m_count)
            if (!computeNext(lock))
                m_changed.wait(lock, m_halt.get_token(), [this] { return canStartNext() || m_next >= m_count; });
    }

    bool canStartNext() const { return m_next < m_count && m_next < m_delivered + m_window; }

    // Computes the next task when the window allows; false when it does not.
    bool computeNext(std::unique_lock<std::mutex> &lock) noexcept
    {
        if (!canStartNext() || m_halt.stop_requested())
            return false;
        const std::size_t i = m_next++;
        lock.unlock();
        try {
            m_run.compute(i);
        } catch (...) {
            lock.lock();
            fail(lock);
            return true;
        }
        if (m_control.finished)
            m_control.finished->fetch_add(1, std::memory_order_relaxed);
        lock.lock();
        m_done[i % m_window] = true;
        m_changed.notify_all();
        return true;
    }

    void deliverNext(std::unique_lock<std::mutex> &lock) noexcept
    {
        const std::size_t i = m_delivered;
        lock.unlock();
        bool goOn = false;
        try {
            goOn = m_run.deliver(i);
        } catch (...) {
            lock.lock();
            fail(lock);
            return;
        }
        lock.lock();
        m_done[i % m_window] = false;
        ++m_delivered;
        m_changed.notify_all();
        if (!goOn)
            halt(lock);
    }

    // Keeps the first failure and ends the run. Called while an exception is handled.
    void fail(std::unique_lock<std::mutex> &lock) noexcept
    {
        if (!m_failure)
            m_failure.emplace(problemOfException(m_outOfMemory));
        halt(lock);
    }

    void halt(std::unique_lock<std::mutex> &) noexcept
    {
        m_halt.request_stop();
        m_changed.notify_all();
    }

    const std::size_t m_count;
    const std::size_t m_window;
    const OrderedRun &m_run;
    const RunControl &m_control;
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::size_t m_next = 0;      // the next task to start
    std::size_t m_delivered = 0; // the next task to deliver
    std::vector<bool> m_done;    // per slot of the window: computed, not yet delivered
    std::optional<Problem> m_failure;
    Problem m_outOfMemory{"not enough memory for this calculation", 0, ProblemKind::File};
    // Requested when the run ends early, for whatever reason, and by a stop from outside.
    std::stop_source m_halt;
    std::stop_callback<RequestStop> m_forwardStop;
};

} // namespace

Expected<RunEnd> runOrdered(std::size_t count, unsigned jobs, std::size_t window, const OrderedRun &run,
                            const RunControl &control)
{
    if (count == 0)
        return RunEnd::Complete;
    return WindowedRun(count, std::max<std::size_t>(window, 1), run, control).deliverAll(jobs);
}

Outcome runSideBySide(unsigned jobs, std::initializer_list<std::function<void()>> tasks)
{
    const std::function<void()> *task = tasks.begin();
    const Expected<RunEnd> end =
        runOrdered(tasks.size(), jobs, tasks.size(),
                   OrderedRun{[task](std::size_t i) { task[i](); }, [](std::size_t) { return true; }}, RunControl{});
    if (!end)
        return end.problem();
    return {};
}

} // namespace carvalis
