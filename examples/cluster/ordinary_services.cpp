/*
 * Answers requests for services on behalf of one server and keeps a record of them for the counter
 * and request lines. A single request passes through admit(), which records it and then throws if
 * it can't be met; the object is made only after that. The batch request records and checks inside
 * its own loop, because an unknown name there gives nil and no exception. The extended factory
 * puts a table of cookies between admission and making the object. Requests and cookies have a
 * mutex each, and the counters are atomic, so calls may overlap.
 */
#include "ordinary_services.h"

#include <algorithm>
#include <utility>

#include "info_store.h"
#include "kepa_skel.h"
#include "keplibhelper/service_names.h"
#include "keplibhelper/wireob.h"
#include "service_admin.h"

namespace cluster {

using namespace Keplibhelper400;
using TNLib400::SWCharString;

namespace {

// The caller owns the returned sequence. Until _retn() gives it up, the _var frees it if an append
// throws.
KEP_SeqNames* namesOf(const std::vector<SWCharString>& services) {
    KEP_SeqNames_var names = new KEP_SeqNames;
    for (const SWCharString& service : services) names->append(service.c_str());
    return names._retn();
}

/// A service that can only say whose it is.
class Service : public ServiceAdmin {
public:
    explicit Service(SWCharString name) : m_name(std::move(name)) {}

    // The caller gets a copy of its own to free, so m_name stays intact for later calls.
    char16_t* getName() override { return CORBA_wstring_dup(m_name.c_str()); }

private:
    const SWCharString m_name;
};

/// Lists the services of its server.
class Administrator : public KEP_KEPa_KEPAdministrator_skel {
public:
    explicit Administrator(KEP_SeqNames* services) : m_services(services) {}

    // Copies the list on each call, since the caller frees what it receives while m_services stays
    // with this object.
    KEP_SeqNames* getServices() override { return new KEP_SeqNames(*m_services); }
    void free() override { CORBA_ORB_var(CORBA_ORB_init())->disconnect(this); }

    char16_t* versionInfo() override { throw CORBA_NO_IMPLEMENT(); }
    char16_t* getVersion() override { throw CORBA_NO_IMPLEMENT(); }
    KEP_KEPa_SeqKEPServiceAdmin* getServicesAdmin() override { throw CORBA_NO_IMPLEMENT(); }
    KEP_KEPa_KEPServiceAdmin* getServiceAdmin(const char16_t*) override { throw CORBA_NO_IMPLEMENT(); }

private:
    const KEP_SeqNames_var m_services;
};

}  // namespace

// The last argument to the base is true only when a name server was given. The info store gets its
// one object here, before a client can ask for it.
OrdinaryFactory::OrdinaryFactory(CORBA_ORB* orb, const SWCharString& name, const SWCharString& kind,
                                 const SWCharString& nameServer, const SWCharString& context,
                                 const SWCharString& interfaceSpec, Offer offer)
    : VEMASimpleFactory(orb, name, kind, nameServer, context, interfaceSpec, u"", u"", !nameServer.empty()),
      m_offer(std::move(offer)) {
    InfoObject self(kServersFolder, name);
    self.properties.SetPropString(WP_SI_SERVER_KIND_N, kind);
    m_store.put(std::move(self));
}

// Both arguments must be zero-terminated texts, because they are turned into string views without
// a check for null.
CORBA_Object* OrdinaryFactory::newService(const char16_t* service, const char16_t* uri) {
    const std::u16string_view wanted = service;
    // Must come first: it records the request and throws for a refused or unknown service, so the
    // lines below see only names that may be served.
    admit(wanted, uri);
    // All clients share the one pinger, so its count and ids cover them together. The duplicate
    // gives the caller a reference of its own to release. Neither the pinger nor the administrator
    // raises m_made, which only makeService() does.
    if (wanted == KEP_Char_Services::PING_IPinger) return OBDuplicate(m_pinger.in());
    if (wanted == NativeChar_Services::KEPa_IKEPAdministrator) return new Administrator(namesOf(m_offer.adminServices));
    return makeService(wanted);
}

ImplServ_VEMAFactory::SeqObjects* OrdinaryFactory::newServices(const KEP_SeqNames& services, const KEP_SeqNames& uris) {
    SeqObjects_var objects = new SeqObjects;
    for (std::uint32_t i = 0; i < services.length(); ++i) {
        const std::u16string_view service = services[i].view();
        // There may be fewer URIs than services: with three services and one URI, the second and
        // third are recorded with an empty URI.
        note(service, i < uris.length() ? uris[i].view() : u"");
        // Thrown after the first service is recorded, so a refused batch leaves one request line,
        // however many services it names.
        if (m_offer.refuses) throw connection_failure(4, KEP_sev_error, u"refused");
        // A nil entry keeps the positions aligned: entry i of the result always answers entry i of
        // the request.
        objects->append(hosts(service) ? makeService(service) : nullptr);
    }
    return objects._retn();
}

// Adds the two built-in services to the offered ones, so an offer of two names gives four. They
// come last, after the offer in its own order.
KEP_SeqNames* OrdinaryFactory::getServices() {
    KEP_SeqNames_var names = namesOf(m_offer.services);
    names->append(NativeChar_Services::KEPa_IKEPAdministrator);
    names->append(KEP_Char_Services::PING_IPinger);
    return names._retn();
}

// The three counters are read one after the other, not as one snapshot, so a request running
// meanwhile may show in one and not yet in another.
std::string OrdinaryFactory::countersLine() const {
    return "counters pings=" + std::to_string(m_pinger->pings()) + " services=" + std::to_string(m_made) +
           " unfreed=" + std::to_string(m_unfreed);
}

std::vector<std::string> OrdinaryFactory::requestLines() const {
    // Held while copying, so the lines and the count agree even when other threads add requests.
    const std::scoped_lock guard(m_requestsLock);
    std::vector<std::string> lines = m_requests;
    lines.push_back("requests " + std::to_string(m_requests.size()));
    return lines;
}

void OrdinaryFactory::note(std::u16string_view service, std::u16string_view uri, std::string_view cookie) {
    const std::scoped_lock guard(m_requestsLock);
    m_requests.push_back("request\t" + TNLib400::readableAnsi(service) + "\t" + TNLib400::readableAnsi(uri) + "\t" +
                         std::string(cookie));
}

void OrdinaryFactory::admit(std::u16string_view service, std::u16string_view uri, std::string_view cookie) {
    // Recorded before the checks, so refused and unknown requests show up in requestLines() too.
    note(service, uri, cookie);
    if (m_offer.refuses) throw connection_failure(4, KEP_sev_error, u"refused");
    // The built-in services are admitted without being in the offer; other names must be found
    // there.
    const bool own =
        service == KEP_Char_Services::PING_IPinger || service == NativeChar_Services::KEPa_IKEPAdministrator;
    if (!own && !hosts(service)) throw connection_failure(1, KEP_sev_error, u"no such service");
}

bool OrdinaryFactory::hosts(std::u16string_view service) const {
    return std::find(m_offer.services.begin(), m_offer.services.end(), service) != m_offer.services.end();
}

CORBA_Object* OrdinaryFactory::makeService(std::u16string_view service, std::u16string_view cookie) {
    ++m_made;
    if (service == NativeChar_Services::KEPi_IInfoStore) return newInfoStore({m_store, m_unfreed});
    // For server "A", service "B" and cookie id "B#1" the name becomes "A/B/B#1"; without a cookie
    // it is "A/B". The info store above returns earlier and takes no name from here.
    SWCharString name = m_name + u"/" + SWCharString(service);
    if (!cookie.empty()) name += u"/" + SWCharString(cookie);
    return new Service(name);
}

CORBA_Object* ExtendedFactory::newServiceEx(const char16_t* service, const char16_t* uri, const char* cookie,
                                            char*& newCookie) {
    const std::u16string_view wanted = service;
    admit(wanted, uri, cookie);
    SWCharString id;
    CWireObject(TNLib400::SAsciiString(cookie)).GetPropString(WP_SI_SERVICE_ID_N, id);
    {
        // Covers both the choice of a number and its insertion, so two threads can't draw the same
        // one. The lock ends before the object is made.
        const std::scoped_lock guard(m_lock);
        if (id.empty()) {
            // Entries are not removed, so the size plus one is a fresh number each time. The count
            // runs across services: "B" first gets "B#1", and "C" after it gets "C#2".
            id = SWCharString(wanted) + u"#" + TNLib400::SWCharStringFromAscii(std::to_string(m_cookies.size() + 1));
            m_cookies.emplace(id, wanted);
        } else if (const auto known = m_cookies.find(id); known == m_cookies.end() || known->second != wanted) {
            throw connection_failure(3, KEP_sev_error, u"unknown cookie");
        }
    }
    CWireObject reply;
    reply.SetPropString(WP_SI_SERVICE_ID_N, id);
    // The client gets its id back on repeated requests too, not only on the first. The string is a
    // duplicate that passes to the caller.
    newCookie = CORBA_string_dup(reply.MakeURLA().c_str());
    return makeService(wanted, id);
}

}  // namespace cluster
