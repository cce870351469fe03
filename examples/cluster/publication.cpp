/*
 * Talks to a central server as a client of its info store. infoStoreAt() turns "HOST:PORT" into an
 * IOR, the IOR into a factory, and the factory into an info store; publish() then commits one
 * object through it, and centralServersAt() queries it batch by batch. Remote objects need both a
 * free() call on the server and the release of the local reference. Guards declared after the
 * references do the first before the second.
 */
#include "publication.h"

#include <stdexcept>

#include "keplibhelper/get_ior.h"
#include "keplibhelper/service_names.h"

namespace cluster {

using namespace Keplibhelper400;

namespace {

constexpr std::int32_t kTag = 1200;

/// Frees the central server's object at the end of a scope, whatever happens to the call that used it.
template <class T>
class FreedAtEnd {
public:
    // Only borrows the pointer, so the _var that holds the reference must be declared earlier and
    // outlive this guard. Null is accepted, and nothing is freed then.
    explicit FreedAtEnd(T* object) : m_object(object) {}
    FreedAtEnd(const FreedAtEnd&) = delete;
    ~FreedAtEnd() {
        // A destructor must not let an exception out: during the unwinding of another one, that
        // would end the process.
        try {
            if (m_object) m_object->free();
        } catch (const CORBA_SystemException&) {
            // The central server is gone, and with it the object.
        }
    }

private:
    T* m_object;
};

std::string iorAt(const std::string& address) {
    // Splits at the last colon: "host:6400" gives "host" and 6400. A port that doesn't start with
    // a number makes std::stoul() throw std::invalid_argument.
    const std::size_t colon = address.rfind(':');
    if (colon == std::string::npos) throw std::invalid_argument("a central server is HOST:PORT, not " + address);
    const std::string host = address.substr(0, colon);
    const auto port = static_cast<unsigned>(std::stoul(address.substr(colon + 1)));
    std::string ior(65536, '\0');
    // Goes in as the room in the buffer and comes back as the length used.
    auto size = static_cast<unsigned>(ior.size());
    if (GetIOR(host.c_str(), port, "dmr", ior.data(), &size, nullptr, nullptr) != kGetIORSuccess) {
        throw std::runtime_error("no central server answers at " + address);
    }
    // The reported size includes the closing zero, which must not become part of the string.
    ior.resize(size - 1);
    return ior;
}

KEP_KEPi_info_wire_ob3 committable(const InfoObject& object) {
    KEP_KEPi_info_wire_ob3 result;
    result.uid = object.uid;
    result.parentId = object.parentId;
    result.name = object.name.c_str();
    result.objType = object.objType;
    result.propBag = object.properties.MakeURLA().c_str();
    return result;
}

void appendServers(const KEP_KEPi_InfoWireObjects3& batch, std::vector<InfoObject>& servers) {
    for (const KEP_KEPi_info_wire_ob3& object : batch) {
        // Only the name and the properties come from the wire. The parent is set to the servers
        // folder, and the uid of the wire object is not taken over.
        InfoObject server(kServersFolder, TNLib400::SWCharString(object.name.view()));
        server.properties.Set(TNLib400::SAsciiString(object.propBag.view()));
        servers.push_back(std::move(server));
    }
}

}  // namespace

KEP_KEPi_InfoStoreEx3_var infoStoreAt(CORBA_ORB* orb, const std::string& address) {
    // The temporary _var releases the untyped reference once _narrow() has made the typed one.
    const ImplServ_VEMAFactory_var factory =
        ImplServ_VEMAFactory::_narrow(CORBA_Object_var(orb->string_to_object(iorAt(address).c_str())));
    // _narrow() gives nil for an object of another type, so an answer of the wrong kind is caught
    // here and not at the first call.
    if (!factory) throw std::runtime_error("the central server at " + address + " gives no factory");
    const CORBA_Object_var service = factory->newService(NativeChar_Services::KEPi_IInfoStore, kDiscoveryUri);
    KEP_KEPi_InfoStoreEx3_var store = KEP_KEPi_InfoStoreEx3::_narrow(service);
    if (!store) throw std::runtime_error("the central server at " + address + " gives no info store");
    return store;
}

void publish(CORBA_ORB* orb, const std::string& address, const InfoObject& server) {
    const KEP_KEPi_InfoStoreEx3_var store = infoStoreAt(orb, address);
    const FreedAtEnd freed(store.in());
    KEP_KEPi_InfoWireObjects3 objects;
    objects.append(committable(server));
    // Receives the sequence that the commit returns. Its content isn't used, but the _var has to
    // free it.
    KEP_KEPi_InfoWireObjects3_var committed;
    store->commitEx3(kTag, 0, objects, committed.out());
}

std::vector<InfoObject> centralServersAt(CORBA_ORB* orb, const std::string& address) {
    const KEP_KEPi_InfoStoreEx3_var store = infoStoreAt(orb, address);
    const FreedAtEnd freedStore(store.in());
    KEP_KEPi_InfoWireObjects3_var batch;
    KEP_KEPi_InfoObjectWireIteratorEx3_var rest;
    // The first batch comes back with the query itself; `rest` is an iterator for more, and may be
    // nil.
    store->queryEx3(
        kTag, 0,
        u"SELECT SI_SERVER_KIND, SI_SERVER_NAME, SI_SERVER_IOR, SI_SERVER_IS_ALIVE FROM CI_SYSTEMOBJS WHERE "
        u"(SI_PARENTID=16 AND SI_SERVER_KIND = 'dmr') ORDER BY SI_NAME ASC",
        batch.out(), rest.out());
    // Can be made only now that the query has set `rest`. Being declared last, it frees the
    // iterator before the store that it came from.
    const FreedAtEnd freedRest(rest.in());
    std::vector<InfoObject> servers;
    appendServers(*batch, servers);
    // Without an iterator the first batch is everything. Otherwise each call replaces the batch
    // and updates `more`, and the batch is appended before `more` is tested, so the final one
    // counts too.
    for (CORBA_Boolean more = rest != nullptr; more;) {
        rest->getNextBatchEx3(kTag, batch.out(), more);
        appendServers(*batch, servers);
    }
    return servers;
}

}  // namespace cluster
