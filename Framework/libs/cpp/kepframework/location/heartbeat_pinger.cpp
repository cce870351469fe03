#include "heartbeat_pinger.h"

#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "keplibhelper/remote_calls.h"
#include "tnlib/immortal.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {
namespace {

using TNLib400::SWCharString;

/// The pingers, by IOR, to which a ping is under way, and whether the process ends. Safe from any thread, also from
/// those that outlive main().
class PingsUnderWay {
public:
    /// Why no ping may begin to `ior`, or null when one may.
    const char* begin(const SWCharString& ior) {
        const std::lock_guard<std::mutex> guard(m_lock);
        if (m_processEnds) return "the process ends";
        return m_iors.insert(ior).second ? nullptr : "the ping of an earlier period is still under way";
    }
    /// The ping to `ior` is over.
    void end(const SWCharString& ior) {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_iors.erase(ior);
    }
    /// From here on, before the engine ends, no ping begins, and none that a closed connection wakes asks again.
    void endProcess() {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_processEnds = true;
    }
    bool processEnds() {
        const std::lock_guard<std::mutex> guard(m_lock);
        return m_processEnds;
    }

private:
    std::mutex m_lock;
    std::set<SWCharString> m_iors;
    bool m_processEnds = false;
};

PingsUnderWay& underWay() {
    static const TNLib400::Immortal<PingsUnderWay> pings;
    return *pings;
}

/// The engine's end, which comes after this library's, closes every connection: that wakes a ping that waits on a
/// frozen peer, which must then give up rather than ask again on a new connection, which that end would wait for.
const struct ProcessEnd {
    ~ProcessEnd() { underWay().endProcess(); }
} g_processEnd;

PingerEx_var pingerOf(const CORBA_ORB_var& orb, const SWCharString& ior) {
    const CORBA_Object_var object = SetTimeoutOnRemoteObject(
        orb->string_to_object(TNLib400::SAnsiStringFromWide(ior).c_str()), orb, kPingMilliseconds);
    return PingerEx::_unchecked_narrow(object);
}

/// A two-way request that a connection closed by the peer fails, where a one-way would be lost unseen. The engine
/// drops that connection, and the second request goes on a new one. Asking twice does no harm: it changes nothing.
bool isThere(PingerEx& pinger) {
    try {
        return !pinger._non_existent();
    } catch (const CORBA_COMM_FAILURE&) {
        if (underWay().processEnds()) throw;
        return !pinger._non_existent();
    }
}

/// Why the ping was not delivered, or nothing when it was.
std::optional<std::string> deliver(PingerEx& pinger, const SeqSessionIds& ids) try {
    if (!isThere(pinger)) return "the peer has no such pinger";
    pinger.PingEx(ids);
    return std::nullopt;
} catch (const CORBA_NO_RESPONSE&) {
    return "timed out after " + std::to_string(kPingMilliseconds) + " ms";
} catch (const std::exception& failure) {
    return failure.what();
}

struct Ping {
    PingerEx_var pinger;
    SeqSessionIds ids;
    SWCharString ior;
    SWCharString peer;
    PingTexts texts;

    void operator()() {
        const std::optional<std::string> failure = deliver(*pinger, ids);
        if (failure) {
            TN_TRACE(texts.notDelivered, peer, *failure);
        } else {
            TN_TRACE(texts.delivered, peer);
        }
        underWay().end(ior);
    }
};

}  // namespace

void sendPing(const CORBA_ORB_var& orb, const SWCharString& ior, SeqSessionIds ids, const SWCharString& peer,
              const PingTexts& texts) {
    if (const char* refusal = underWay().begin(ior)) {
        TN_TRACE(texts.notDelivered, peer, refusal);
        return;
    }
    try {
        std::thread(Ping{pingerOf(orb, ior), std::move(ids), ior, peer, texts}).detach();
    } catch (const std::exception& failure) {
        TN_TRACE(texts.notDelivered, peer, failure.what());
        underWay().end(ior);
    }
}

}  // namespace Keplibhelper400
