// The object that clients ping to say that they are still there.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "pinger_skel.h"
#include "tnlib/strings.h"

namespace cluster {

/// Counts the pings it receives, and keeps every id (session id or cookie) that came with them. Safe from any thread.
class CountingPinger : public virtual PingerEx_skel {
public:
    void Ping(std::int32_t) override { ++m_pings; }
    void PingEx(const SeqSessionIds& ids) override {
        {
            const std::scoped_lock guard(m_idsLock);
            for (const auto& id : ids) m_ids.insert(TNLib400::readableAnsi(id.view()));
        }
        ++m_pings;
    }

    std::int64_t pings() const { return m_pings; }
    /// "pinged ID ID ...": the distinct ids received so far, in order.
    std::string pingedLine() const {
        const std::scoped_lock guard(m_idsLock);
        std::string line = "pinged";
        for (const std::string& id : m_ids) line += " " + id;
        return line;
    }

private:
    std::atomic<std::int64_t> m_pings{0};
    mutable std::mutex m_idsLock;
    std::set<std::string> m_ids;
};

}  // namespace cluster
