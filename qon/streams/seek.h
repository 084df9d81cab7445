#pragma once

#include <cstdint>

#include "qon/streams/system_stream.h"

namespace qon::detail {

// Moves position as a stream's Seek does; false (position unchanged) when the
// result would lie before the start.
inline bool seek_position(std::uint64_t& position, std::uint64_t size, std::int64_t move, seek_origin origin,
                          std::uint64_t* newPosition) {
    std::int64_t base = 0;
    if (origin == seek_origin::current) base = static_cast<std::int64_t>(position);
    if (origin == seek_origin::end) base = static_cast<std::int64_t>(size);
    std::int64_t target;
    if (__builtin_add_overflow(base, move, &target) || target < 0) return false;
    position = static_cast<std::uint64_t>(target);
    if (newPosition) *newPosition = position;
    return true;
}

} // namespace qon::detail
