// The services of the central server: its info store, its pinger and its logon, and the factory that gives them out.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "keplibhelper/vemafactory.h"
#include "store.h"

namespace cluster {

/// What a test wants to know of a central server. Safe from any thread.
struct Counters {
    /// Sessions granted, by a user logon or a failover token.
    std::atomic<std::int64_t> logons{0};
    /// Sessions granted for a failover token.
    std::atomic<std::int64_t> failoverLogons{0};
    /// Calls of the pinger.
    std::atomic<std::int64_t> pings{0};
    /// Session ids received by the pinger that name no session of this server.
    std::atomic<std::int64_t> unknownIds{0};
    /// The info stores and iterators given out and not yet freed.
    std::atomic<std::int64_t> unfreed{0};
    /// Calls of the iterators for a further batch.
    std::atomic<std::int64_t> batches{0};
};

/// The sessions that a central server opened, and the failover tokens of its cluster. Safe from any thread.
///
/// A failover token is a random part and a tag made from it, the cluster's name and a key that the members of the
/// cluster share. So any member that was given the same key takes a token of any other, also of one that has died,
/// without asking it.
class Sessions {
public:
    struct Session {
        TNLib400::SWCharString id;
        TNLib400::SWCharString failoverToken;
    };

    /// An empty `key` is replaced by a random one, so that only this server takes its tokens.
    Sessions(std::string key, std::string cluster);

    /// A new session, with a new id and failover token.
    Session open();
    /// A new session for the holder of a failover token that a member of the cluster issued, or nothing. The earlier
    /// session stays open.
    std::optional<Session> reopen(std::u16string_view failoverToken);
    bool isOpen(std::u16string_view id) const;
    /// Counts a ping of the session `id`. False, and nothing counted, when this server opened no such session.
    bool ping(std::u16string_view id);
    /// The pings counted for the session `id`: 0 when this server opened no such session.
    std::int64_t pingsOf(std::u16string_view id) const;

private:
    bool isIssued(std::u16string_view failoverToken) const;
    TNLib400::SWCharString tagOf(std::u16string_view random) const;

    const std::string m_key;
    const std::string m_cluster;
    mutable std::mutex m_lock;
    /// The number of pings of each open session, by its id.
    std::map<TNLib400::SWCharString, std::int64_t> m_pings;
};

/// Everything that the services of one central server share.
struct Central {
    /// `clusterKey` and `cluster` are those of Sessions.
    Central(std::string clusterKey, std::string cluster) : sessions(std::move(clusterKey), std::move(cluster)) {}

    Store store;
    Counters counters;
    Sessions sessions;
    /// What a user logon must give after "NAME:"; nobody logs on with a user name while it is empty.
    std::string password;
    /// Results beyond this many go through an iterator, this many at a time.
    std::uint32_t batchSize = 2;
    /// Queries whose text holds this, when it is not empty, get an iterator that says "more" for ever, and brings this
    /// many small server objects a batch after the results.
    std::u16string endlessAnswerTo;
    std::uint32_t endlessBatchObjects = 0;

    /// "counters logons=L failover-logons=F pings=P unknown-ids=K unfreed=U batches=B"
    std::string countersLine() const;
    /// "pings N": how many pings the session `id` had; 0 for an id of no session of this server.
    std::string pingsLine(std::u16string_view id) const;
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
    CORBA_Object_var m_pinger;
};

}  // namespace cluster
