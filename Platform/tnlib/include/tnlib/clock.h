#pragma once

#include <chrono>
#include <cstdint>

#include "tnlib/export.h"

namespace TNLib400 {

/// The clock that intervals are measured on. Setting the system's time does not move it.
struct KEP_API MonotonicClock {
    using duration = std::chrono::milliseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<MonotonicClock>;
    static constexpr bool is_steady = false;

    static time_point now();
    /// Moves the clock of the whole process ahead for good, so that a test need not wait. It wakes no sleeping thread.
    static void advance(duration step);
};

/// The age of a stamp from `STime::GetCurrentTime().GetTotalMilliseconds()`. Stamps wrap, so never compare two of them:
/// this is right across the wrap, for an age of up to 49 days.
KEP_API std::uint32_t millisecondsSince(std::int32_t stamp);

}  // namespace TNLib400
