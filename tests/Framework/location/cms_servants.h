// A central server served by the test process: an info store that answers each query from a script, in batches through
// an iterator, and a factory that gives that store and a pinger.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kepi_skel.h"
#include "keplibhelper/propwireob.h"
#include "support/orb.h"
#include "support/sample_factory.h"

namespace test {

/// One info object of an answer.
struct InfoObject {
    std::uint32_t uid = 0;
    std::u16string name = {};
    std::vector<std::pair<std::int32_t, std::u16string>> texts = {};
    std::vector<std::pair<std::int32_t, std::int32_t>> longs = {};
    /// Lists: nested bags of SI_TOTAL members.
    std::vector<std::pair<std::int32_t, std::vector<TNLib400::SWCharString>>> textLists = {};
    std::vector<std::pair<std::int32_t, std::vector<std::int32_t>>> longLists = {};
    /// When not 0, the count that every list claims, whatever it holds.
    std::int32_t claimedTotal = 0;
};

// Builds the wire form in three steps: plain texts and numbers go into one bag, each list goes in
// as a nested bag, and the filled bag is then written out as the string that travels in `propBag`.
// The bag must be complete before that last step, since the string is taken from it once.
inline KEP_KEPi_info_wire_ob3 wireOf(const InfoObject& object) {
    const auto bag = TNLib400::makeRef<Keplibhelper400::CPropWireObject>();
    for (const auto& [id, text] : object.texts) bag->SetProperty(id, TNLib400::SWCharString(text));
    for (const auto& [id, value] : object.longs) bag->SetProperty(id, value);
    const auto addList = [&](std::int32_t id, const auto& members) {
        bag->AddPropertyBag(id);
        Keplibhelper400::CTopLevelPropWireObjectPtr list;
        bag->GetPropertyBag(id, list);
        list->SetMemberManagedProperties(Keplibhelper400::WP_SI_TOTAL_N, u"");
        for (const auto& member : members) list->AddMember(member);
        // Comes after the members, so that the false count replaces whatever count the list had by
        // then. With three members and a claimedTotal of 5, the list holds three entries and
        // claims five. A claim of 0 cannot be scripted, as 0 means that the count is left alone.
        if (object.claimedTotal != 0) list->SetProperty(Keplibhelper400::WP_SI_TOTAL_N, object.claimedTotal);
    };
    for (const auto& [id, members] : object.textLists) addList(id, members);
    for (const auto& [id, members] : object.longLists) addList(id, members);
    KEP_KEPi_info_wire_ob3 wire;
    wire.uid = object.uid;
    wire.name = CORBA_WString_var(object.name.c_str());
    wire.propBag = CORBA_String_var(bag->MakeURLA().c_str());
    return wire;
}

inline std::optional<std::vector<KEP_KEPi_info_wire_ob3>> wiresOf(
    const std::optional<std::vector<InfoObject>>& objects) {
    // Absent and empty stay different: an absent list gives no endless answer, while an empty one
    // gives an endless answer whose later batches bring nothing.
    if (!objects) return std::nullopt;
    std::vector<KEP_KEPi_info_wire_ob3> wires;
    for (const InfoObject& object : *objects) wires.push_back(wireOf(object));
    return wires;
}

/// What the store was asked, and what was freed.
struct StoreLog {
    // Gives a copy made under the lock, so a test can look at it while calls still add to the log.
    std::vector<std::u16string> queries() const {
        const std::lock_guard lock(mutex);
        return asked;
    }

    // Guards the three vectors. The counters are atomic and are changed without it.
    mutable std::mutex mutex;
    std::vector<std::u16string> asked;
    std::vector<std::pair<std::int32_t, std::int32_t>> queryArguments;
    std::vector<std::int32_t> batchArguments;
    std::atomic<int> storeFrees{0};
    std::atomic<int> iteratorFrees{0};
    std::atomic<int> iterators{0};
};

/// What the store does with a query.
struct StoreAnswer {
    std::vector<InfoObject> objects = {};
    /// Raised by the query itself, when set.
    std::function<void()> raise = {};
    /// The iterator's call that raises CORBA_TRANSIENT, counted from 1; 0 for none.
    int failingBatch = 0;
    /// When set, the answer never ends: after the objects, every batch brings these and says that more come.
    std::optional<std::vector<InfoObject>> forEver = {};
};

// A cursor over the objects that did not fit into the query's own answer. It owns its wires and
// shares the log, so it can still record calls after the store that made it is gone.
class Batches : public virtual KEP_KEPi_InfoObjectWireIteratorEx3_skel {
public:
    Batches(std::vector<KEP_KEPi_info_wire_ob3> rest, std::uint32_t size, int failingBatch,
            std::shared_ptr<StoreLog> log, std::optional<std::vector<KEP_KEPi_info_wire_ob3>> forEver = {})
        : m_rest(std::move(rest)),
          m_size(size),
          m_failingBatch(failingBatch),
          m_log(std::move(log)),
          m_forEver(std::move(forEver)) {}

    // Notes the tag before anything can fail, so a lost batch is logged too. With three objects
    // left and a size of 2, the first call brings two and says that more come, and the second
    // brings one and ends the answer.
    std::int32_t getNextBatchEx3(std::int32_t tag, KEP_KEPi_InfoWireObjects3*& objects, CORBA_Boolean& more) override {
        {
            const std::lock_guard lock(m_log->mutex);
            m_log->batchArguments.push_back(tag);
        }
        // Thrown before `objects` is allocated and before m_next moves, so a further call would go
        // on with the same objects that the lost batch should have brought. As m_calls is raised
        // first, the first call counts as 1, and a failingBatch of 0 is not met.
        if (++m_calls == m_failingBatch) throw CORBA_TRANSIENT("batch lost");
        objects = new KEP_KEPi_InfoWireObjects3;
        // Starts only with the call after the one that used up m_rest, so scripted and repeated
        // objects do not mix in one batch. The repeated ones come whole, even when there are more
        // of them than m_size.
        if (m_forEver && m_next == m_rest.size()) {
            for (const auto& object : *m_forEver) objects->append(object);
        }
        while (objects->length() < m_size && m_next < m_rest.size()) objects->append(m_rest[m_next++]);
        // A set m_forEver keeps this true whatever is left, even when it brings no objects.
        more = m_forEver || m_next < m_rest.size();
        // The size of this batch, whereas queryEx3 returns the size of the whole scripted answer.
        return static_cast<std::int32_t>(objects->length());
    }
    void free() override {
        // Counted before the disconnect, so that nothing of this object is touched once the ORB
        // has let go of it.
        ++m_log->iteratorFrees;
        loopbackOrb()->disconnect(this);
    }
    // The operations that the script does not cover raise an exception, so a client that strays to
    // one of them fails visibly instead of getting an empty answer.
    char16_t* getQueryString() override { throw CORBA_NO_IMPLEMENT(); }
    std::int32_t getNextBatch(KEP_KEPi_InfoWireObjects*&, CORBA_Boolean&) override { throw CORBA_NO_IMPLEMENT(); }
    CORBA_Boolean moreData() override { throw CORBA_NO_IMPLEMENT(); }

private:
    std::vector<KEP_KEPi_info_wire_ob3> m_rest;
    std::size_t m_next = 0;
    std::uint32_t m_size;
    // Changed without a lock, like m_next, so the calls on one iterator must come one after the
    // other.
    int m_calls = 0;
    int m_failingBatch;
    std::shared_ptr<StoreLog> m_log;
    std::optional<std::vector<KEP_KEPi_info_wire_ob3>> m_forEver;
};

/// Answers queries in batches of `batchSize`: the first with the query, the others through an iterator.
class ScriptedStore : public virtual KEP_KEPi_InfoStoreEx3_skel {
public:
    using Script = std::function<StoreAnswer(std::u16string_view query)>;

    // The batch size must be at least 1. With 0, no batch would bring a scripted object, and an
    // iterator with objects left would go on saying that more come.
    explicit ScriptedStore(Script script, std::uint32_t batchSize = 2)
        : m_script(std::move(script)), m_batchSize(batchSize) {}

    // Logs the query, runs the script, and splits the answer. Five objects with a batch size of 2
    // give two objects here, an iterator over the other three, and a return value of 5.
    std::int32_t queryEx3(std::int32_t tag, std::int32_t options, const char16_t* text,
                          KEP_KEPi_InfoWireObjects3*& objects, KEP_KEPi_InfoObjectWireIteratorEx3*& rest) override {
        {
            // Held only for the logging, so the script below may itself call queries() without a
            // deadlock.
            const std::lock_guard lock(log->mutex);
            log->asked.emplace_back(text);
            log->queryArguments.emplace_back(tag, options);
        }
        const StoreAnswer answer = m_script(text);
        // Runs before `objects` is allocated, so an exception leaves nothing behind. If the
        // function returns normally, the answer is given as usual.
        if (answer.raise) answer.raise();
        std::vector<KEP_KEPi_info_wire_ob3> all;
        for (const InfoObject& object : answer.objects) all.push_back(wireOf(object));
        objects = new KEP_KEPi_InfoWireObjects3;
        std::size_t next = 0;
        while (objects->length() < m_batchSize && next < all.size()) objects->append(all[next++]);
        // An iterator is also needed when nothing is left over but a batch has to fail or the
        // answer never ends: one object with failingBatch 1 gives an iterator over no objects. In
        // other cases `rest` is not touched.
        if (next < all.size() || answer.failingBatch > 0 || answer.forEver) {
            ++log->iterators;
            rest = new Batches({all.begin() + static_cast<std::ptrdiff_t>(next), all.end()}, m_batchSize,
                               answer.failingBatch, log, wiresOf(answer.forEver));
        }
        // Counts the scripted objects, not those in the first batch, and leaves out the ones
        // repeated for ever.
        return static_cast<std::int32_t>(all.size());
    }
    void free() override {
        // Counted first, so a free that fails is still seen as an attempt.
        ++log->storeFrees;
        if (freeFails) throw CORBA_NO_RESOURCES("cannot free");
    }

    std::atomic<bool> freeFails{false};

    std::int32_t query(std::int32_t, const char16_t*, KEP_KEPi_InfoWireObjects*&) override {
        throw CORBA_NO_IMPLEMENT();
    }
    std::int32_t register_query(std::int32_t, const char16_t*, std::int32_t,
                                KEP_KEPi_InfoCollectionListener*) override {
        throw CORBA_NO_IMPLEMENT();
    }
    void unregister_query(std::int32_t) override { throw CORBA_NO_IMPLEMENT(); }
    std::int32_t commit(std::int32_t, const KEP_KEPi_InfoWireObjects&, KEP_KEPi_InfoWireObjects*&) override {
        throw CORBA_NO_IMPLEMENT();
    }
    std::int32_t prepare_commit(std::int32_t, KEP_KEPi_InfoWireObjectIDs*&) override { throw CORBA_NO_IMPLEMENT(); }
    std::int32_t queryEx(std::int32_t, const char16_t*, KEP_KEPi_InfoWireObjects*&,
                         KEP_KEPi_InfoObjectWireIterator*&) override {
        throw CORBA_NO_IMPLEMENT();
    }
    std::int32_t prepare_commitEx2(std::int32_t, KEP_KEPi_InfoWireObjectIDExs*&) override {
        throw CORBA_NO_IMPLEMENT();
    }
    void getUIDs(std::int32_t, KEP_KEPi_UIDs*&) override { throw CORBA_NO_IMPLEMENT(); }
    std::int32_t commitEx3(std::int32_t, std::int32_t, const KEP_KEPi_InfoWireObjects3&,
                           KEP_KEPi_InfoWireObjects3*&) override {
        throw CORBA_NO_IMPLEMENT();
    }
    std::int32_t prepare_commitEx3(std::int32_t, std::int32_t, KEP_KEPi_InfoWireObjectIDExs*&) override {
        throw CORBA_NO_IMPLEMENT();
    }
    void freeEx3(std::int32_t) override { throw CORBA_NO_IMPLEMENT(); }
    void getUIDsEx3(std::int32_t, std::int32_t, KEP_KEPi_UIDs*&) override { throw CORBA_NO_IMPLEMENT(); }

    const std::shared_ptr<StoreLog> log = std::make_shared<StoreLog>();

private:
    Script m_script;
    std::uint32_t m_batchSize;
};

/// A central server's factory: "InfoStore" gives the store, "Pinger" the factory itself, unless told otherwise.
class CentralFactory : public SampleFactory {
public:
    // Give returns the factory itself, Nothing returns nil, and Refuse throws a
    // connection_failure.
    enum class Pinger { Give, Nothing, Refuse };

    explicit CentralFactory(CORBA_Object_var store = {}, Pinger pinger = Pinger::Give)
        : m_store(std::move(store)), m_pinger(pinger) {}

    /// While false, "InfoStore" gives nil.
    std::atomic<bool> givesStore{true};

    // Notes each request as service and uri with a space between, before choosing the answer, so
    // refused requests and those passed on to SampleFactory show up in requests() as well.
    CORBA_Object* newService(const char16_t* service, const char16_t* uri) override {
        {
            const std::lock_guard lock(m_mutex);
            asked.push_back(std::u16string(service) + u" " + uri);
        }
        const std::u16string_view name(service);
        // The caller gets a reference of its own, and m_store keeps its own for the next request.
        if (name == u"InfoStore") return givesStore ? OBDuplicate(m_store.in()) : nullptr;
        if (name != u"Pinger") return SampleFactory::newService(service, uri);
        if (m_pinger == Pinger::Refuse) throw connection_failure(-3, KEP_sev_error, u"no pinger today");
        return m_pinger == Pinger::Give ? OBDuplicate(static_cast<CORBA_Object*>(this)) : nullptr;
    }

    std::vector<std::u16string> requests() const {
        const std::lock_guard lock(m_mutex);
        return asked;
    }

private:
    CORBA_Object_var m_store;
    Pinger m_pinger;
    mutable std::mutex m_mutex;
    std::vector<std::u16string> asked;
};

}  // namespace test
