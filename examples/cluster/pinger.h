// The object that clients ping to say that they are still there.
#pragma once

#include <atomic>
#include <cstdint>

#include "pinger_skel.h"

namespace cluster {

/// Counts the pings it receives. Safe from any thread.
class CountingPinger : public virtual PingerEx_skel {
public:
    void Ping(std::int32_t) override { ++m_pings; }
    void PingEx(const SeqSessionIds&) override { ++m_pings; }

    std::int64_t pings() const { return m_pings; }

private:
    std::atomic<std::int64_t> m_pings{0};
};

}  // namespace cluster
