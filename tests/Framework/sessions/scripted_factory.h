// Server factories in the test's own process, scripted by the test: what they answer, how they fail, and what they
// were asked.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "factory_ex_skel.h"
#include "kepa_skel.h"
#include "keplibhelper/idl.h"
#include "keplibhelper/property_ids.h"
#include "keplibhelper/propwireob.h"
#include "support/orb.h"
#include "support/sample_factory.h"

namespace test {

/// What a factory was asked: the service, the URI and, from an extended factory, the cookie text.
struct ServiceRequest {
    std::u16string service;
    std::u16string uri;
    // Empty for a plain newService request and also for a newServiceEx request whose cookie was
    // null, so this field does not tell the two apart.
    std::string cookie;
};

// ScriptedFactory::fail turns each value into one exception. The three Refuse values throw the
// same connection_failure with code 5 and differ only in the text: a plain reason, a reason
// between white space, and white space alone.
enum class Failure { Transient, CommFailure, Refuse, RefuseInBlanks, RefuseWithoutReason, Gone, NoPermission };

// ScriptedFactory::answer creates a new one for each request for "KEPAdministrator" that is not
// scripted to fail. Its names are fixed when it is built, so it needs no lock.
class ScriptedAdministrator : public KEP_KEPa_KEPAdministrator_skel {
public:
    explicit ScriptedAdministrator(std::vector<std::u16string> services) : m_services(std::move(services)) {}

    KEP_SeqNames* getServices() override {
        // The _var owns the sequence until _retn hands it to the caller, so an exception from
        // append does not leak it.
        KEP_SeqNames_var names = new KEP_SeqNames;
        for (const auto& name : m_services) names->append(name.c_str());
        return names._retn();
    }
    char16_t* versionInfo() override { return CORBA_wstring_dup(u"scripted"); }
    char16_t* getVersion() override { return CORBA_wstring_dup(u"1"); }
    KEP_KEPa_SeqKEPServiceAdmin* getServicesAdmin() override { return new KEP_KEPa_SeqKEPServiceAdmin; }
    KEP_KEPa_KEPServiceAdmin* getServiceAdmin(const char16_t*) override { return nullptr; }
    void free() override {}

private:
    std::vector<std::u16string> m_services;
};

/// Any service but "KEPAdministrator" is the factory itself.
class ScriptedFactory : public virtual SampleFactory {
public:
    // The default lists differ, "Pinger" and "KEPAdministrator" here but "Admin" from the
    // administrator, so a test can tell which of the two objects gave the names.
    explicit ScriptedFactory(std::vector<std::u16string> services = {u"Pinger", u"KEPAdministrator"},
                             std::vector<std::u16string> adminServices = {u"Admin"})
        : m_services(std::move(services)), m_adminServices(std::move(adminServices)) {}

    /// The next requests fail so, in order.
    void failNext(std::vector<Failure> failures) {
        const std::lock_guard lock(m_mutex);
        // Added behind the failures still waiting: failNext({Transient}) and then failNext({Gone})
        // fail the next two requests in that order.
        m_failures.insert(m_failures.end(), failures.begin(), failures.end());
    }
    std::vector<ServiceRequest> requests() const {
        const std::lock_guard lock(m_mutex);
        // A copy made under the lock, so the caller's list stays as it is while later requests are
        // recorded.
        return m_requests;
    }
    std::size_t servicesAsked() const {
        const std::lock_guard lock(m_mutex);
        return m_servicesAsked;
    }

    CORBA_Object* newService(const char16_t* service, const char16_t* uri) override { return answer(service, uri, {}); }
    KEP_SeqNames* getServices() override {
        const std::lock_guard lock(m_mutex);
        // These calls are counted apart: they are not in requests() and use up no scripted
        // failure.
        ++m_servicesAsked;
        KEP_SeqNames_var names = new KEP_SeqNames;
        for (const auto& name : m_services) names->append(name.c_str());
        return names._retn();
    }

protected:
    // Shared by newService and newServiceEx. The request is recorded before a failure is thrown,
    // so requests() also holds those that failed. Neither service nor uri may be null, because
    // strings are built from both.
    CORBA_Object* answer(const char16_t* service, const char16_t* uri, const std::string& cookie) {
        fail(record({service, uri, cookie}));
        if (std::u16string_view(service) == u"KEPAdministrator") return new ScriptedAdministrator(m_adminServices);
        // The caller releases what it gets, so the factory needs one more reference for each
        // answer or it would be destroyed while still in use.
        return OBDuplicate(static_cast<ImplServ_VEMAFactory*>(this));
    }

private:
    // Logs the request and takes its failure under one lock, so requests on several threads each
    // use up their own entry. After failNext({Transient, Gone}) the first request gets Transient,
    // the second Gone and the third none.
    std::optional<Failure> record(ServiceRequest request) {
        const std::lock_guard lock(m_mutex);
        m_requests.push_back(std::move(request));
        if (m_failures.empty()) return std::nullopt;
        const Failure next = m_failures.front();
        m_failures.pop_front();
        return next;
    }

    // Runs after record has released the mutex, so the exception is thrown without the lock held.
    void fail(std::optional<Failure> failure) {
        if (!failure) return;
        switch (*failure) {
        case Failure::Transient: throw CORBA_TRANSIENT("scripted transient failure");
        case Failure::CommFailure: throw CORBA_COMM_FAILURE("scripted communication failure");
        case Failure::Refuse: throw connection_failure(5, KEP_sev_error, u"refused by script");
        case Failure::RefuseInBlanks: throw connection_failure(5, KEP_sev_error, u"\tno such service\r\n");
        case Failure::RefuseWithoutReason: throw connection_failure(5, KEP_sev_error, u" \r\n");
        case Failure::Gone: throw CORBA_OBJECT_NOT_EXIST("scripted server restart");
        case Failure::NoPermission: throw CORBA_NO_PERMISSION("scripted refusal of the caller");
        }
    }

    // Guards the failures, the requests and the counter. It is mutable so that the const getters
    // can lock it.
    mutable std::mutex m_mutex;
    std::vector<std::u16string> m_services;
    std::vector<std::u16string> m_adminServices;
    std::deque<Failure> m_failures;
    std::vector<ServiceRequest> m_requests;
    std::size_t m_servicesAsked = 0;
};

/// An extended factory answers each request with a new cookie, "cookie-1", "cookie-2", ..., unless told to give none.
class ScriptedExtendedFactory : public ScriptedFactory, public ImplServ_VEMAFactoryEx_skel {
public:
    using ScriptedFactory::ScriptedFactory;

    // Both bases bring a dispatcher, so the class has to name one. The extended skeleton's is the
    // one that knows newServiceEx.
    bool _OB_dispatch(OBRequest& request) override { return ImplServ_VEMAFactoryEx_skel::_OB_dispatch(request); }

    // There is no way back: later answers of this factory carry no cookie either. The flag is
    // atomic, so it may change while a request is being served.
    void answerWithoutCookie() { m_giveCookies = false; }

    CORBA_Object* newServiceEx(const char16_t* service, const char16_t* uri, const char* cookie,
                               char*& newCookie) override {
        // A scripted failure leaves here, before newCookie is set or the count is raised. A failed
        // first request therefore uses up no number, and the next one that succeeds still gets
        // "cookie-1".
        CORBA_Object_var object = answer(service, uri, cookie ? cookie : "");
        Keplibhelper400::CPropWireObject reply;
        if (m_giveCookies) {
            const int count = ++m_count;
            // The cookie travels as a property inside the wire object, not as bare text.
            reply.SetProperty(Keplibhelper400::WP_SI_SERVICE_ID_N,
                              u"cookie-" + TNLib400::SWCharStringFromAnsi(std::to_string(count)));
        }
        // Without a cookie the caller still gets a string of its own, made from an object without
        // properties, and not null.
        newCookie = CORBA_string_dup(reply.MakeURLA(0, 0).c_str());
        return object._retn();
    }
    SeqObjects* newServicesEx(const KEP_SeqNames&, const KEP_SeqNames&, const KEP_SeqNames&,
                              KEP_SeqAnsiStrings*&) override {
        throw CORBA_NO_IMPLEMENT();
    }

private:
    std::atomic<bool> m_giveCookies{true};
    std::atomic<int> m_count{0};
};

}  // namespace test
