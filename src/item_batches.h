#pragma once
// Computing the items of a table on several threads while its rows are written
// in item order, and keeping one contiguous part of the items, so that several
// runs (on one host or many) can share a large inventory.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace carvalis {

// The K-th of N contiguous parts of a list of items.
struct Shard {
    std::uint64_t part = 1;  // K, from 1 to parts
    std::uint64_t parts = 1; // N
};

// "K/N" in decimal digits only, with 1 <= K <= N; nothing otherwise.
std::optional<Shard> parseShard(std::string_view text);

// Items [begin, end) of `count`.
struct ItemRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The items a shard keeps: floor((K - 1) * count / N) to floor(K * count / N) - 1.
// Consecutive shards meet without gap or overlap, their sizes differ by one at
// most, and a shard may be empty when there are fewer items than parts.
ItemRange shardRange(std::size_t count, const Shard &shard);

// How many items computeInOrder may have computed ahead of the one it delivers
// next, for `jobs` threads.
std::size_t windowSize(unsigned jobs);

// Calls compute(0) ... compute(count - 1) on up to `jobs` threads (the calling
// thread among them) and hands each result to deliver(i, result) on the calling
// thread in item order: what is delivered is the same for any number of jobs.
// No thread waits for a batch to end; an item is only started within
// windowSize(jobs) of the next to deliver, so that few results are held at once.
// Stops, returning false, when deliver returns false. An exception thrown by
// compute or deliver stops the run and is thrown again once every thread has ended.
template <class Compute, class Deliver>
bool computeInOrder(std::size_t count, unsigned jobs, Compute compute, Deliver deliver)
{
    using Result = decltype(compute(std::size_t{}));
    const std::size_t window = std::min(count, windowSize(jobs));
    std::vector<std::optional<Result>> slots(window);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next = 0, delivered = 0;
    bool stop = false;
    std::exception_ptr failure;

    // Computes the next item when the window allows, the lock released meanwhile.
    const auto claim = [&](std::unique_lock<std::mutex> &lock) {
        if (stop || next >= count || next >= delivered + window)
            return false;
        const std::size_t i = next++;
        lock.unlock();
        std::optional<Result> result;
        std::exception_ptr thrown;
        try {
            result.emplace(compute(i));
        } catch (...) {
            thrown = std::current_exception();
        }
        lock.lock();
        if (thrown) {
            failure = failure ? failure : thrown;
            stop = true;
        } else {
            slots[i % window] = std::move(result);
        }
        changed.notify_all();
        return true;
    };
    const auto help = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stop && next < count)
            if (!claim(lock))
                changed.wait(lock);
    };

    std::vector<std::thread> helpers;
    // A thread the system refuses to start only leaves more items to the others.
    try {
        for (std::size_t t = 1; t < std::min<std::size_t>(std::max(jobs, 1u), count); ++t)
            helpers.emplace_back(help);
    } catch (const std::system_error &) {
    }
    std::unique_lock<std::mutex> lock(mutex);
    while (!stop && delivered < count) {
        std::optional<Result> &slot = slots[delivered % window];
        if (!slot) {
            if (!claim(lock))
                changed.wait(lock);
            continue;
        }
        Result result = std::move(*slot);
        slot.reset();
        const std::size_t i = delivered++;
        changed.notify_all();
        lock.unlock();
        bool goOn = false;
        std::exception_ptr thrown;
        try {
            goOn = deliver(i, std::move(result));
        } catch (...) {
            thrown = std::current_exception();
        }
        lock.lock();
        failure = thrown ? thrown : failure;
        stop = stop || !goOn;
        changed.notify_all();
    }
    const bool complete = delivered == count && !failure;
    lock.unlock();
    for (std::thread &helper : helpers)
        helper.join();
    if (failure)
        std::rethrow_exception(failure);
    return complete;
}

} // namespace carvalis
