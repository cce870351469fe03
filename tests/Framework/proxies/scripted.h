// Managed services whose stub is an object of the test's own process, scripted by the test: how each call ends, and
// whether the service can be had again. The session around them is real, at a central server in its own process.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "kepframework/framework_exception.h"
#include "kepframework/managed_service.h"
#include "kepframework/server_spec.h"
#include "kepframework/service_mgr.h"
#include "keplibhelper/idl.h"
#include "managed.h"
#include "support/scratch.h"
#include "tnlib/strings.h"

namespace test {

using Keplibhelper400::IManagedService;
using Keplibhelper400::KEPFrameworkException;
using Keplibhelper400::ManagedService;
using Keplibhelper400::ServerKinds;
using Keplibhelper400::ServerSpec;
using Keplibhelper400::ServerSpecPtr;
using Keplibhelper400::ServiceMgrFactory;
using TNLib400::CSmartRefCountPtr;
using TNLib400::SWCharString;

/// How one call of a scripted object ends.
enum class Outcome { Answer, CommFailure, Abuse };

/// How the helper's getService() fails: not at all, as when no server can be had, with a server's error report, or
/// with an exception that is neither the framework's nor the ORB's.
enum class Refusal { None, NoServer, Abuse, Unknown };

/// What a scripted object and its helper share with the test.
class Script {
public:
    /// The next `times` calls end so.
    void then(Outcome outcome, int times = 1) {
        const std::lock_guard guard(m_lock);
        m_outcomes.insert(m_outcomes.end(), times, outcome);
    }

    /// The outcome of a call: the first of the script, or an answer when it is empty. With `alternating`, each thread's
    /// calls fail and answer in turn, starting with a failure.
    Outcome next() {
        ++calls;
        if (alternating) {
            thread_local bool failedLast = false;
            failedLast = !failedLast;
            return failedLast ? Outcome::CommFailure : Outcome::Answer;
        }
        const std::lock_guard guard(m_lock);
        if (m_outcomes.empty()) return Outcome::Answer;
        const Outcome outcome = m_outcomes.front();
        m_outcomes.pop_front();
        return outcome;
    }

    /// Ends a call as `outcome` says; returns for an answer.
    static void act(Outcome outcome) {
        if (outcome == Outcome::CommFailure) throw CORBA_COMM_FAILURE("the peer went away");
        if (outcome == Outcome::Abuse) throw KEP_kep_abuse(7, {}, u"refused by the server", {});
    }

    std::atomic<int> calls{0};
    /// The helper's getService() calls: the validations of the service.
    std::atomic<int> services{0};
    std::atomic<Refusal> refusal{Refusal::None};
    std::atomic<bool> recoverable{true};
    std::atomic<bool> stateful{false};
    std::atomic<bool> alternating{false};

private:
    std::mutex m_lock;
    std::deque<Outcome> m_outcomes;
};

/// An iterator that counts its ends, so that a test sees which out-values were freed.
class CountedIterator : public KEP_KEPi_InfoObjectWireIteratorEx3 {
public:
    ~CountedIterator() override { ++freed; }
    static inline std::atomic<int> freed{0};
};

/// An info store that answers each call as its script says. It fills its out-values before it fails, as an object
/// that fails half-way would.
class ScriptedStore : public KEP_KEPi_InfoStoreEx4 {
public:
    explicit ScriptedStore(std::shared_ptr<Script> script) : m_script(std::move(script)) {}

    std::int32_t query(std::int32_t options, const char16_t* /*text*/, KEP_KEPi_InfoWireObjects*& objects) override {
        const Outcome outcome = m_script->next();
        objects = answer(options);
        Script::act(outcome);
        return 42;
    }

    std::int32_t queryEx(std::int32_t options, const char16_t* /*text*/, KEP_KEPi_InfoWireObjects*& objects,
                         KEP_KEPi_InfoObjectWireIterator*& rest) override {
        const Outcome outcome = m_script->next();
        objects = answer(options);
        rest = new CountedIterator;
        Script::act(outcome);
        return 7;
    }

private:
    static KEP_KEPi_InfoWireObjects* answer(std::int32_t uid) {
        auto* objects = new KEP_KEPi_InfoWireObjects;
        KEP_KEPi_info_wire_ob object;
        object.uid = static_cast<KEP_KEPi_UID>(uid);
        objects->append(std::move(object));
        return objects;
    }

    std::shared_ptr<Script> m_script;
};

/// A batch, for a service whose helper narrows to another interface than the proxy's.
class ScriptedBatch : public KEP_KEPs_Batch {
public:
    explicit ScriptedBatch(std::shared_ptr<Script> script) : m_script(std::move(script)) {}
    void free() override { Script::act(m_script->next()); }

private:
    std::shared_ptr<Script> m_script;
};

/// Hands out `object` as the service, and narrows it to `Narrowed`.
template <class Narrowed>
class ScriptedHelper : public Keplibhelper400::AbstractStubHelper {
public:
    ScriptedHelper(std::shared_ptr<Script> script, CORBA_Object_var object)
        : m_script(std::move(script)), m_object(std::move(object)) {}

    CORBA_Object* narrowStub(const OBObjVar<CORBA_Object>& object) override { return Narrowed::_narrow(object.in()); }
    void releaseStub(CORBA_Object*& /*stub*/) override {}
    OBObjVar<CORBA_Object> getService(const SWCharString& svc, ServerSpecPtr& /*spec*/, const SWCharString& /*uri*/,
                                      const SWCharString& /*token*/) override {
        ++m_script->services;
        switch (m_script->refusal.load()) {
        case Refusal::None: break;
        case Refusal::NoServer:
            throw KEPFrameworkException(KEPFrameworkException::SERVER_NOT_FOUND, u"no server", 61303, svc.c_str());
        case Refusal::Abuse: Script::act(Outcome::Abuse); break;
        case Refusal::Unknown: throw std::runtime_error("the helper broke down");
        }
        return CORBA_Object::_duplicate(m_object.in());
    }
    bool isRecoverable(CORBA_SystemException& /*e*/) const override { return m_script->recoverable; }
    bool isStateful() const override { return m_script->stateful; }

private:
    std::shared_ptr<Script> m_script;
    CORBA_Object_var m_object;
};

template <class Narrowed>
class ScriptedHelperFactory : public Keplibhelper400::IManagedServiceHelperFactory {
public:
    ScriptedHelperFactory(std::shared_ptr<Script> script, CORBA_Object_var object)
        : m_script(std::move(script)), m_object(std::move(object)) {}

    IManagedService::IStubHelper* createHelper() const override {
        return new ScriptedHelper<Narrowed>(m_script, m_object);
    }

private:
    std::shared_ptr<Script> m_script;
    CORBA_Object_var m_object;
};

/// The service manager on loopback, with an empty registry.
struct ScopedManager {
    ScopedManager() {
        OBProperties::instance()->setProperty("ooc.boa.host", "127.0.0.1");
        ServiceMgrFactory::init();
    }
    ~ScopedManager() {
        if (!released) ServiceMgrFactory::release();
    }
    ScopedManager(const ScopedManager&) = delete;
    ScopedManager& operator=(const ScopedManager&) = delete;

    /// The last release, before the object ends.
    void release() {
        released = true;
        ServiceMgrFactory::release();
    }

    ScratchRegistry registry;
    bool released = false;
};

/// A central server that logs users on, and a session of the test's user there, in which managed services with
/// scripted stubs are had.
struct ScriptedSession {
    ScriptedSession()
        : central({"--name", "cms-proxies", "--cluster", "proxies"}, userLogonEnvironment()),
          cms(TNLib400::SWCharStringFromAnsi(central.address)),
          logon(logOn(central, cms)) {}

    /// The service "InfoStore" of the session's central server, whose stub is `object` narrowed to `Narrowed`. The
    /// specification names the server and allows no replacement, so the service stays there.
    template <class Narrowed = KEP_KEPi_InfoStoreEx4>
    CSmartRefCountPtr<IManagedService> service(const std::shared_ptr<Script>& script, CORBA_Object_var object,
                                               const char16_t* id = u"proxied") {
        ServerSpecPtr spec = new ServerSpec(cms, ServerKinds::CMS, cms, false);
        const ScriptedHelperFactory<Narrowed> factory(script, std::move(object));
        return ServiceMgrFactory::getServiceMgr()->getManagedService(id, u"InfoStore", spec, logon.uri, logon.token,
                                                                     factory);
    }

    void expire() {
        ServerSpecPtr spec = new ServerSpec(cms, ServerKinds::CMS, cms, false);
        ServiceMgrFactory::getServiceMgr()->expireSession(logon.uri, spec);
    }

    CentralServer central;
    SWCharString cms;
    Logon logon;
};

/// The framework's exception that `call` ends with; a failed expectation when it ends otherwise.
template <class Call>
KEPFrameworkException failureOf(Call&& call) {
    try {
        call();
        ADD_FAILURE() << "the call succeeded";
    } catch (const KEPFrameworkException& failure) {
        return failure;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "the call ended with " << other.what();
    }
    return KEPFrameworkException(KEPFrameworkException::SERVER_ERROR, u"", 0);
}

inline std::string narrowText(const SWCharString& text) {
    return TNLib400::readableAnsi(text);
}

/// The texts of the exception's parameters.
inline std::vector<std::string> parametersOf(const KEPFrameworkException& failure) {
    std::vector<std::string> parameters;
    for (const SWCharString& parameter : failure.getSubstParam()) parameters.push_back(narrowText(parameter));
    return parameters;
}

}  // namespace test
