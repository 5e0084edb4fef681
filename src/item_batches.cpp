#include "item_batches.h"

#include <algorithm>
#include <charconv>

namespace carvalis {

namespace {

std::optional<std::uint64_t> decimalDigits(std::string_view text)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// floor(k * count / parts) without overflow, k <= parts.
std::size_t boundary(std::uint64_t k, std::size_t count, std::uint64_t parts)
{
    __extension__ using Wide = unsigned __int128;
    return static_cast<std::size_t>(static_cast<Wide>(k) * count / parts);
}

} // namespace

std::optional<Shard> parseShard(std::string_view text)
{
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const std::optional<std::uint64_t> part = decimalDigits(text.substr(0, slash));
    const std::optional<std::uint64_t> parts = decimalDigits(text.substr(slash + 1));
    if (!part || !parts || *part < 1 || *part > *parts)
        return std::nullopt;
    return Shard{*part, *parts};
}

ItemRange shardRange(std::size_t count, const Shard &shard)
{
    return {boundary(shard.part - 1, count, shard.parts), boundary(shard.part, count, shard.parts)};
}

std::size_t windowSize(unsigned jobs)
{
    // Enough items ahead that a slow item rarely keeps a thread waiting, few
    // enough that their rows stay small beside the database.
    constexpr std::size_t kItemsPerJob = 32;
    return std::max(1u, jobs) * kItemsPerJob;
}

} // namespace carvalis
