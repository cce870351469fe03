#include "info_store.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "kepi_skel.h"
#include "keplibhelper/abuse.h"
#include "query.h"
#include "tnlib/resources.h"

namespace cluster {

using namespace Keplibhelper400;

using TNLib400::SWCharString;

void refuse(std::int16_t code, const std::string& reason) {
    // The reason, as this server words it, is the text of its message.
    throw abuse(__FILE__, code, nullptr, TNLib400::kGivenTextMessage, TNLib400::readableWide(reason).c_str());
}

void expectTag(std::int32_t tag) {
    if (tag != kTag) refuse(1, "unknown tag " + std::to_string(tag));
}

namespace {

/// A servant that the client must free. Counted from its making to its free().
class Freeable {
public:
    explicit Freeable(std::atomic<std::int64_t>& unfreed) : m_unfreed(unfreed) { ++m_unfreed; }

protected:
    /// Disconnects `self`, after which the client's further calls fail.
    void release(CORBA_Object_skel* self) {
        if (!m_freed.exchange(true)) --m_unfreed;
        CORBA_ORB_var(CORBA_ORB_init())->disconnect(self);
    }

private:
    std::atomic<std::int64_t>& m_unfreed;
    std::atomic<bool> m_freed{false};
};

/// Takes the first `count` of `objects` as results.
KEP_KEPi_InfoWireObjects3* takeBatch(std::vector<InfoObject>& objects, std::size_t count,
                                     const std::vector<std::int32_t>& selected) {
    auto batch = std::make_unique<KEP_KEPi_InfoWireObjects3>();
    const auto end = objects.begin() + static_cast<std::ptrdiff_t>(std::min(count, objects.size()));
    for (auto object = objects.begin(); object != end; ++object) batch->append(resultOf(*object, selected));
    objects.erase(objects.begin(), end);
    return batch.release();
}

/// The rest of a query's results, in batches.
class Iterator : public KEP_KEPi_InfoObjectWireIteratorEx3_skel, private Freeable {
public:
    Iterator(const Shelf& shelf, std::vector<InfoObject> objects, std::vector<std::int32_t> selected, bool endless)
        : Freeable(shelf.unfreed),
          m_objects(std::move(objects)),
          m_selected(std::move(selected)),
          m_batchSize(shelf.batchSize),
          m_endless(endless),
          m_endlessBatchObjects(shelf.endlessBatchObjects),
          m_served(shelf.batchesServed) {}

    std::int32_t getNextBatchEx3(std::int32_t tag, KEP_KEPi_InfoWireObjects3*& objects, CORBA_Boolean& more) override {
        expectTag(tag);
        if (m_served) ++*m_served;
        const std::scoped_lock guard(m_lock);
        if (m_objects.empty() && !m_endless) refuse(2, "no more batches");
        if (m_objects.empty()) addEndlessObjects();
        objects = takeBatch(m_objects, m_batchSize, m_selected);
        more = m_endless || !m_objects.empty();
        return static_cast<std::int32_t>(objects->length());
    }

    void free() override { release(this); }

    char16_t* getQueryString() override { throw CORBA_NO_IMPLEMENT(); }
    std::int32_t getNextBatch(KEP_KEPi_InfoWireObjects*&, CORBA_Boolean&) override { throw CORBA_NO_IMPLEMENT(); }
    CORBA_Boolean moreData() override { throw CORBA_NO_IMPLEMENT(); }

private:
    /// The next batch of an endless answer: server objects with nothing but a name of their own.
    void addEndlessObjects() {
        for (std::uint32_t i = 0; i < m_endlessBatchObjects && i < m_batchSize; ++i) {
            InfoObject object(kServersFolder, u"more-" + TNLib400::readableWide(std::to_string(++m_endlessMade)));
            object.uid = m_endlessMade;
            m_objects.push_back(std::move(object));
        }
    }

    std::mutex m_lock;
    std::vector<InfoObject> m_objects;
    const std::vector<std::int32_t> m_selected;
    const std::uint32_t m_batchSize;
    const bool m_endless;
    const std::uint32_t m_endlessBatchObjects;
    std::atomic<std::int64_t>* const m_served;
    std::uint32_t m_endlessMade = 0;
};

/// A server object as a client commits it: it must say what it is, where it is, and whether it is alive.
InfoObject serverFrom(const KEP_KEPi_info_wire_ob3& committed) {
    if (committed.parentId != kServersFolder) refuse(3, "only server objects can be committed");
    InfoObject server(kServersFolder, SWCharString(committed.name.view()));
    if (server.name.empty() || !server.properties.Set(TNLib400::SAsciiString(committed.propBag.view()))) {
        refuse(3, "a server object needs a name and its properties");
    }
    for (const std::int32_t id : {WP_SI_SERVER_KIND_N, WP_SI_SERVER_NAME_N, WP_SI_SERVER_IOR_N}) {
        if (!server.properties.isStringProp(id)) refuse(3, "a server object needs its kind, address and IOR");
    }
    if (!server.properties.isLongProp(WP_SI_SERVER_IS_ALIVE_N)) refuse(3, "SI_SERVER_IS_ALIVE must be a long");
    return server;
}

Query parsed(const char16_t* text) {
    try {
        return parseQuery(text);
    } catch (const std::invalid_argument& error) {
        refuse(4, std::string("unsupported query: ") + error.what());
    }
}

class InfoStore : public KEP_KEPi_InfoStoreEx4_skel, private Freeable {
public:
    explicit InfoStore(const Shelf& shelf) : Freeable(shelf.unfreed), m_shelf(shelf) {}

    std::int32_t queryEx3(std::int32_t tag, std::int32_t options, const char16_t* text,
                          KEP_KEPi_InfoWireObjects3*& objects, KEP_KEPi_InfoObjectWireIteratorEx3*& rest) override {
        expectTag(tag);
        if (options != 0) refuse(1, "unknown options " + std::to_string(options));
        return answer(parsed(text), isEndless(text), objects, rest);
    }

    /// Answers every text as queryEx3() does, or refuses them all when one is refused.
    void batchQuery(std::int32_t tag, const KEP_KEPi_QueryStringBatch3& texts, KEP_KEPi_InfoWireObjectsBatch3*& objects,
                    KEP_KEPi_InfoObjectWireIteratorBatch3*& rests) override {
        expectTag(tag);
        std::vector<std::pair<Query, bool>> queries;
        for (const CORBA_WString_var& text : texts) queries.emplace_back(parsed(text.in()), isEndless(text.in()));
        auto firsts = std::make_unique<KEP_KEPi_InfoWireObjectsBatch3>();
        auto iterators = std::make_unique<KEP_KEPi_InfoObjectWireIteratorBatch3>();
        for (const auto& [query, endless] : queries) {
            KEP_KEPi_InfoWireObjects3* first = nullptr;
            KEP_KEPi_InfoObjectWireIteratorEx3* rest = nullptr;
            answer(query, endless, first, rest);
            firsts->append(std::move(*std::unique_ptr<KEP_KEPi_InfoWireObjects3>(first)));
            iterators->append(KEP_KEPi_InfoObjectWireIteratorEx3_var(rest));
        }
        objects = firsts.release();
        rests = iterators.release();
    }

    std::int32_t commitEx3(std::int32_t tag, std::int32_t, const KEP_KEPi_InfoWireObjects3& objects,
                           KEP_KEPi_InfoWireObjects3*& committed) override {
        expectTag(tag);
        auto stored = std::make_unique<KEP_KEPi_InfoWireObjects3>(objects);
        for (KEP_KEPi_info_wire_ob3& object : *stored) object.uid = m_shelf.store.put(serverFrom(object));
        committed = stored.release();
        return static_cast<std::int32_t>(committed->length());
    }

    /// As commitEx3(), with no further results.
    std::int32_t commitEx4(std::int32_t tag, std::int32_t options, const KEP_KEPi_InfoWireObjects3& objects,
                           KEP_KEPi_InfoWireObjects3*& committed, KEP_SeqAny*& firstResults,
                           KEP_SeqAny*& secondResults) override {
        const std::int32_t count = commitEx3(tag, options, objects, committed);
        firstResults = new KEP_SeqAny;
        secondResults = new KEP_SeqAny;
        return count;
    }

    void free() override { release(this); }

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
    std::int32_t prepare_commitEx3(std::int32_t, std::int32_t, KEP_KEPi_InfoWireObjectIDExs*&) override {
        throw CORBA_NO_IMPLEMENT();
    }
    void freeEx3(std::int32_t) override { throw CORBA_NO_IMPLEMENT(); }
    void getUIDsEx3(std::int32_t, std::int32_t, KEP_KEPi_UIDs*&) override { throw CORBA_NO_IMPLEMENT(); }

private:
    bool isEndless(std::u16string_view text) const {
        return !m_shelf.endlessAnswerTo.empty() && text.find(m_shelf.endlessAnswerTo) != std::u16string_view::npos;
    }

    /// The first batch of the query's results, and an iterator over the rest when there are more, or always when the
    /// answer is to be endless.
    std::int32_t answer(const Query& query, bool endless, KEP_KEPi_InfoWireObjects3*& objects,
                        KEP_KEPi_InfoObjectWireIteratorEx3*& rest) const {
        std::vector<InfoObject> found = m_shelf.store.find(query.matches);
        const auto total = static_cast<std::int32_t>(found.size());
        objects = takeBatch(found, m_shelf.batchSize, query.selected);
        rest = found.empty() && !endless ? nullptr : new Iterator(m_shelf, std::move(found), query.selected, endless);
        return total;
    }

    const Shelf m_shelf;
};

}  // namespace

KEP_KEPi_InfoStoreEx4* newInfoStore(const Shelf& shelf) {
    return new InfoStore(shelf);
}

}  // namespace cluster
