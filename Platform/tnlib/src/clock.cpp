#include "tnlib/clock.h"

#include <atomic>

namespace TNLib400 {
namespace {

constinit std::atomic<MonotonicClock::rep> g_advance{0};

}  // namespace

MonotonicClock::time_point MonotonicClock::now() {
    const auto real = std::chrono::floor<duration>(std::chrono::steady_clock::now().time_since_epoch());
    return time_point(real + duration(g_advance.load(std::memory_order_relaxed)));
}

void MonotonicClock::advance(duration step) {
    g_advance.fetch_add(step.count(), std::memory_order_relaxed);
}

std::uint32_t millisecondsSince(std::int32_t stamp) {
    return static_cast<std::uint32_t>(MonotonicClock::now().time_since_epoch().count() - stamp);
}

}  // namespace TNLib400
