// The factory of an ordinary server, and the services it makes.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "factory_ex_skel.h"
#include "keplibhelper/vemafactory.h"
#include "pinger.h"
#include "store.h"

namespace cluster {

/// What an ordinary server offers.
struct Offer {
    std::vector<TNLib400::SWCharString> services;
    /// What its administrator lists.
    std::vector<TNLib400::SWCharString> adminServices;
    /// Whether it refuses every service with connection_failure.
    bool refuses = false;
};

/// Gives out its pinger ("Pinger"), an administrator ("KEPAdministrator") that lists the admin services, and the
/// services it offers. A service is an object whose getName() says "SERVER/SERVICE", but for "InfoStore": an info store
/// over a store of its own, which holds one server object named after the server, of its kind. Safe from any thread.
class OrdinaryFactory : public Keplibhelper400::VEMASimpleFactory {
public:
    OrdinaryFactory(CORBA_ORB* orb, const TNLib400::SWCharString& name, const TNLib400::SWCharString& kind,
                    const TNLib400::SWCharString& nameServer, const TNLib400::SWCharString& context,
                    const TNLib400::SWCharString& interfaceSpec, Offer offer);

    CORBA_Object* newService(const char16_t* service, const char16_t* uri) override;
    /// An entry is nil where the server has no such service.
    SeqObjects* newServices(const KEP_SeqNames& services, const KEP_SeqNames& uris) override;
    KEP_SeqNames* getServices() override;

    /// "counters pings=P services=S unfreed=U", S the service objects made, U the info stores and iterators not freed.
    std::string countersLine() const;
    /// "pinged ID ID ...": the distinct ids that came with the pings so far, sorted.
    std::string pingedLine() const { return m_pinger->pingedLine(); }
    /// One line "request\tSERVICE\tURI\tCOOKIE" for each request of a service so far, the cookie empty but for
    /// newServiceEx, and then "requests COUNT".
    std::vector<std::string> requestLines() const;

protected:
    void note(std::u16string_view service, std::u16string_view uri, std::string_view cookie = {});
    /// Notes the request, and throws connection_failure unless the server offers the service.
    void admit(std::u16string_view service, std::u16string_view uri, std::string_view cookie = {});
    bool hosts(std::u16string_view service) const;
    /// A new object of a hosted service; `cookie` is added to its name when it is not empty.
    CORBA_Object* makeService(std::u16string_view service, std::u16string_view cookie = {});

private:
    const Offer m_offer;
    const OBObjVar<CountingPinger> m_pinger = new CountingPinger;
    std::atomic<std::int64_t> m_made{0};
    Store m_store;
    std::atomic<std::int64_t> m_unfreed{0};
    mutable std::mutex m_requestsLock;
    std::vector<std::string> m_requests;
};

/// An ordinary factory of the extended interface, which hands out a cookie (SI_SERVICE_ID) with each new service and
/// takes it back to ask for that service again. It refuses a cookie that it did not hand out.
class ExtendedFactory : public OrdinaryFactory, public ImplServ_VEMAFactoryEx_skel {
public:
    using OrdinaryFactory::OrdinaryFactory;

    bool _OB_dispatch(OBRequest& request) override { return ImplServ_VEMAFactoryEx_skel::_OB_dispatch(request); }

    CORBA_Object* newServiceEx(const char16_t* service, const char16_t* uri, const char* cookie,
                               char*& newCookie) override;
    SeqObjects* newServicesEx(const KEP_SeqNames&, const KEP_SeqNames&, const KEP_SeqNames&,
                              KEP_SeqAnsiStrings*&) override {
        throw CORBA_NO_IMPLEMENT();
    }

private:
    std::mutex m_lock;
    /// The service of each cookie handed out.
    std::map<TNLib400::SWCharString, TNLib400::SWCharString> m_cookies;
};

}  // namespace cluster
