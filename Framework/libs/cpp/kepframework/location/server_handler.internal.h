// What the server handlers share inside the library: reading and stamping server bags, making specifications and
// queries, and calling a server's factory.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <initializer_list>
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

/// A lock that a thread may take again while it holds it, granted in the order in which threads asked for it, so that
/// no waiting thread is passed over by those that came after it. Thread-safe.
class TurnQueue {
public:
    /// Takes the turn when it is free and nobody waits for it, or when the calling thread has it; false otherwise.
    bool tryTake();
    /// A place in the queue for the turn, after every thread that asked before.
    std::uint64_t queue();
    /// Waits until the turn comes to `place`, and takes it.
    void take(std::uint64_t place);
    /// Gives one hold of the calling thread up; the turn passes on with its last.
    void give();

private:
    std::mutex m_mutex;
    std::condition_variable m_passed;
    std::thread::id m_owner;
    std::uint32_t m_holds = 0;
    std::uint64_t m_asked = 0;
    std::uint64_t m_granted = 0;
};

/// The turn of one build or clear of a handler's cache, for the scope's length. It is waited for without the service
/// manager's lock, which the thread takes again before it goes on, so that no build waits for the turn while it holds
/// what the build that has the turn needs. The build that has it may give the lock up for its remote steps: no other
/// build or clear of the handler's cache runs meanwhile. A thread that has the turn already takes it again at once.
class [[nodiscard]] BuildTurn {
public:
    explicit BuildTurn(TurnQueue& turn);
    BuildTurn(const BuildTurn&) = delete;
    BuildTurn& operator=(const BuildTurn&) = delete;
    ~BuildTurn() { m_turn.give(); }

    /// Whether another thread had the turn first: what it filed or cleared is then in the cache.
    bool waited() const { return m_waited; }

private:
    TurnQueue& m_turn;
    bool m_waited = false;
};

/// Whether a build that waited for its turn may stop there, since the build before it filed a valid server for `spec`.
/// Only what was filed after the look-up's own clear is found, since clears take turns with builds.
bool filedWhileWaiting(const BuildTurn& turn, IServerHandler& handler, const Spec& spec);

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
