// The services of the central server: its info store, its pinger and its logon, and the factory that gives them out.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "keplibhelper/vemafactory.h"
#include "pinger.h"
#include "store.h"

namespace cluster {

/// What a test wants to know of a central server. Safe from any thread.
struct Counters {
    std::atomic<std::int64_t> logons{0};
    /// The info stores and iterators given out and not yet freed.
    std::atomic<std::int64_t> unfreed{0};
};

/// The sessions that a central server opened. Safe from any thread.
class Sessions {
public:
    struct Session {
        TNLib400::SWCharString id;
        TNLib400::SWCharString failoverToken;
    };

    /// A new session, with a new id and failover token, both made at random.
    Session open();
    /// A new session for the holder of a failover token that it issued, or nothing. The earlier session stays open.
    std::optional<Session> reopen(std::u16string_view failoverToken);
    bool isOpen(std::u16string_view id) const;

private:
    mutable std::mutex m_lock;
    std::set<TNLib400::SWCharString> m_ids;
    std::set<TNLib400::SWCharString> m_failoverTokens;
};

/// Everything that the services of one central server share.
struct Central {
    Store store;
    Counters counters;
    Sessions sessions;
    const OBObjVar<CountingPinger> pinger = new CountingPinger;
    /// What a user logon must give after "NAME:"; nobody logs on with a user name while it is empty.
    std::string password;
    /// Results beyond this many go through an iterator, this many at a time.
    std::uint32_t batchSize = 2;

    /// "counters logons=L pings=P unfreed=U"
    std::string countersLine() const;
};

/// The factory of a central server. Its services are "InfoStore", "Pinger" and "Logon", and it gives them only under a
/// session URI that it issued (one that ends in "SI_SESSIONID=" and the id of a session it opened), under the
/// server-discovery URI, or under none.
class CentralFactory : public Keplibhelper400::VEMASimpleFactory {
public:
    CentralFactory(CORBA_ORB* orb, const TNLib400::SWCharString& name, const TNLib400::SWCharString& interfaceSpec,
                   const TNLib400::SWCharString& nameServer, Central& central);

    CORBA_Object* newService(const char16_t* service, const char16_t* uri) override;
    KEP_SeqNames* getServices() override;

private:
    bool isKnownUri(std::u16string_view uri) const;

    Central& m_central;
    CORBA_Object_var m_logon;
};

}  // namespace cluster
