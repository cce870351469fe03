// What the server handlers share inside the library: reading and stamping server bags, making specifications and
// queries, and calling a server's factory.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

#include "kepframework/framework_exception.h"
#include "kepframework/qbset.h"
#include "kepframework/server_handler.h"
#include "kepframework/server_spec.h"
#include "keplibhelper/idl.h"
#include "keplibhelper/property_ids.h"
#include "keplibhelper/propwireob.h"
#include "property_text.h"
#include "tnlib/strings.h"

namespace Keplibhelper400::handlers {

using Bag = IServerHandler::Bag;
using Spec = IServerHandler::Spec;

/// An absent SI_DISABLED reads as enabled.
bool isDisabled(const CPropWireObject& bag);

/// A new specification from the four texts, each run through the spec's own checks.
Spec newSpec(const TNLib400::SWCharString& name, const TNLib400::SWCharString& kind, const TNLib400::SWCharString& cms,
             const TNLib400::SWCharString& cluster);
Spec copySpec(const ServerSpec& spec);
TNLib400::CSmartRefCountPtr<QBQuery> newQuery();
/// A query of the text terms whose value is given.
TNLib400::CSmartRefCountPtr<QBQuery> queryOf(
    std::initializer_list<std::pair<std::int32_t, TNLib400::SWCharString>> terms);

/// Stamps a bag just read from a directory with the build time, the request's cluster and central server, and its name
/// (SI_SERVER from SI_NAME).
void stampBag(CPropWireObject& bag, const ServerSpec& spec, std::int32_t now);

/// The texts that a failed call to a server's factory is traced with: a refusal (%1 server, %2 IOR, %3 reason) and a
/// failure of the call itself (the same).
struct FactoryCallTexts {
    const char* refused;
    const char* failed;
};

/// Runs `call` on the factory that the IOR names, with the handlers' initial time-out on it. A refusal by the factory
/// is only traced. A failed call, no service manager, or an IOR that is no factory's, counts as the server's failure:
/// it is traced and the server bag is marked INVALID_FAILED. Other exceptions pass on.
template <class Call>
void callServerFactory(const Bag& server, const TNLib400::SWCharString& ior, const FactoryCallTexts& texts,
                       Call&& call);

/// What a build or a clear of a handler's cache fills or empties: the servers of a kind known through a central
/// server. An empty field stands for every kind, or every central server, as it does in a query of the cache.
struct TurnKey {
    TNLib400::SWCharString kind;
    TNLib400::SWCharString cms;
};

/// The key of a build or a clear for `spec`: its kind and its central server.
TurnKey turnKeyOf(const ServerSpec& spec);

/// The turns of the builds and clears of one handler's cache, one for each key. Turns whose keys may name a server in
/// common are granted in the order in which threads asked for them, so that no waiting thread is passed over by those
/// that came after it; turns of keys apart do not wait for each other. A thread that holds a turn takes any other of
/// the same table again at once, since what it does inside its turn belongs to it. Thread-safe. A key is kept only
/// while a thread holds or waits for its turn.
class TurnTable {
public:
    /// Takes the turn of `key` when the calling thread has one already or no turn asked before overlaps it, and
    /// returns true. Otherwise it queues the turn, after every one asked before, and returns false: wait() takes it.
    bool enter(const TurnKey& key);
    /// Waits until the turn that the calling thread queued comes, and takes it.
    void wait();
    /// Gives one hold of the calling thread up; the turn passes on with its last.
    void give();

private:
    struct Turn {
        TurnKey key;
        std::thread::id owner;
        std::uint32_t holds = 0;
    };
    using Turns = std::list<Turn>;

    Turns::iterator ownOf(std::thread::id thread);
    bool isFree(Turns::const_iterator turn) const;

    std::mutex m_mutex;
    std::condition_variable m_passed;
    Turns m_turns;
};

/// The turn of one build or clear of a handler's cache for what `spec` fills, for the scope's length. It is waited for
/// without the service manager's lock, which the thread takes again before it goes on, so that no build waits for the
/// turn while it holds what the build that has the turn needs. The build that has it may give the lock up for its
/// remote steps: no other build or clear of the same servers runs meanwhile. A thread that has a turn of the table
/// takes this one at once.
class [[nodiscard]] BuildTurn {
public:
    BuildTurn(TurnTable& turns, const ServerSpec& spec) : BuildTurn(turns, turnKeyOf(spec)) {}
    BuildTurn(TurnTable& turns, const TurnKey& key);
    BuildTurn(const BuildTurn&) = delete;
    BuildTurn& operator=(const BuildTurn&) = delete;
    ~BuildTurn() { m_turns.give(); }

    /// Whether another thread had the turn first: what it filed or cleared is then in the cache.
    bool waited() const { return m_waited; }

private:
    TurnTable& m_turns;
    bool m_waited = false;
};

/// Whether a build that waited for its turn may stop there, since the build before it filed a valid server that
/// `accepted` finds: the spec of what the build's caller looks for after it. Only what was filed after the look-up's
/// own clear is found, since clears take turns with builds.
bool filedWhileWaiting(const BuildTurn& turn, IServerHandler& handler, const Spec& accepted);

/// The factory behind `ior` with the time-out set; nil without a service manager or when the object is no factory.
/// System exceptions pass on.
ImplServ_VEMAFactory_var boundFactory(const TNLib400::SWCharString& ior, CORBA_ORB_var& orb);
void traceRefusal(const FactoryCallTexts& texts, const Bag& server, const TNLib400::SWCharString& ior,
                  std::u16string_view reason);
void markFailed(const FactoryCallTexts& texts, const Bag& server, const TNLib400::SWCharString& ior,
                std::string_view reason);

template <class Call>
void callServerFactory(const Bag& server, const TNLib400::SWCharString& ior, const FactoryCallTexts& texts,
                       Call&& call) {
    try {
        CORBA_ORB_var orb;
        const ImplServ_VEMAFactory_var factory = boundFactory(ior, orb);
        if (!factory) return markFailed(texts, server, ior, "no server factory");
        std::forward<Call>(call)(*factory, *orb);
    } catch (const ImplServ_VEMAFactory::connection_failure& refusal) {
        traceRefusal(texts, server, ior, refusal.reason.view());
    } catch (const CORBA_SystemException& error) {
        markFailed(texts, server, ior, error.what());
    }
}

}  // namespace Keplibhelper400::handlers
