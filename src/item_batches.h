#pragma once
// Computing the items of a table on several threads while its rows are written
// in item order, and keeping one contiguous part of the items, so that several
// runs (on one host or many) can share a large inventory.

#include "parallel_runs.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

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

// How many items one batch of computeInBatches holds for `jobs` threads.
std::size_t batchSize(unsigned jobs);

// Calls compute(0) ... compute(count - 1) on up to `jobs` threads, one batch at a
// time, and hands each result to deliver(i, result) in item order as its batch
// ends: what is delivered is the same for any number of jobs, and no more than
// one batch of results is held at once. Stops when deliver returns false;
// returns whether every result was delivered.
template <class Compute, class Deliver>
bool computeInBatches(std::size_t count, unsigned jobs, Compute compute, Deliver deliver)
{
    const std::size_t batch = batchSize(jobs);
    for (std::size_t first = 0; first < count; first += batch) {
        const std::size_t size = std::min(batch, count - first);
        auto results = runInOrder(size, jobs, [&](std::size_t i) { return compute(first + i); });
        for (std::size_t i = 0; i < size; ++i)
            if (!deliver(first + i, std::move((*results)[i])))
                return false;
    }
    return true;
}

} // namespace carvalis
