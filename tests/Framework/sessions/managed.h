// What the tests of managed services share: a stub helper for any interface, and a user's logon at a central server.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "examples/cluster.h"
#include "kepframework/framework_exception.h"
#include "kepframework/managed_service.h"
#include "keplibhelper/property_ids.h"
#include "keplibhelper/wireob.h"
#include "tnlib/strings.h"

namespace test {

/// The password of the central servers of these tests, and the environment that gives it to them.
inline constexpr const char* kUserPassword = "s3cret";
inline std::vector<std::string> userLogonEnvironment() {
    return {std::string("CENTRAL_SERVER_PASSWORD=") + kUserPassword};
}

/// The framework's code that `call` ends with; -1 when it succeeds, -2 when it ends with another exception.
template <class Call>
int codeOf(Call&& call) {
    try {
        call();
    } catch (const Keplibhelper400::KEPFrameworkException& failure) {
        return failure.errCode();
    } catch (...) {
        return -2;
    }
    return -1;
}

/// A helper that narrows to `Interface`, taking services from the unmanaged road.
template <class Interface>
class StubHelper : public Keplibhelper400::AbstractStubHelper {
public:
    explicit StubHelper(bool stateful = false) : m_stateful(stateful) {}

    CORBA_Object* narrowStub(const OBObjVar<CORBA_Object>& object) override { return Interface::_narrow(object.in()); }
    void releaseStub(CORBA_Object*&) override {}
    bool isStateful() const override { return m_stateful; }

private:
    const bool m_stateful;
};

template <class Interface>
class HelperFactory : public Keplibhelper400::IManagedServiceHelperFactory {
public:
    explicit HelperFactory(bool stateful = false) : m_stateful(stateful) {}

    Keplibhelper400::IManagedService::IStubHelper* createHelper() const override {
        return new StubHelper<Interface>(m_stateful);
    }

private:
    const bool m_stateful;
};

/// What a user's logon at a central server gives: the session URI, which ends with "SI_SESSIONID=" and the id, and
/// the failover token, "CMS@TOKEN".
struct Logon {
    TNLib400::SWCharString uri;
    TNLib400::SWCharString token;
    std::string sessionId;
};

/// Logs a user on at `central`, which must have been started with userLogonEnvironment(). `cms` is the name under
/// which the client knows it ("HOST:PORT").
inline Logon logOn(const CentralServer& central, const TNLib400::SWCharString& cms) {
    const std::string credentials = std::string("user:") + kUserPassword;
    KEP_KEPs_Buffer buffer;
    for (const char c : credentials) buffer.append(static_cast<CORBA_Octet>(c));
    CORBA_String_var answer;
    KEP_KEPs_Buffer_var challenge;
    EXPECT_EQ(central.logonService()->UserLogonEx3(1200, buffer, u"", answer.out(), challenge.out()),
              KEP_KEPs_S_GRANTED);
    const Keplibhelper400::CWireObject bag{TNLib400::SAsciiString(answer.in())};
    TNLib400::SWCharString id, failoverToken;
    bag.GetPropString(Keplibhelper400::WP_SI_SESSIONID_N, id);
    bag.GetPropString(Keplibhelper400::WP_SI_FAILOVER_TOKEN_N, failoverToken);
    EXPECT_FALSE(id.empty());
    return {TNLib400::SWCharString(u"vema:iiop://") + cms + u";SI_SESSIONID=" + id, cms + u"@" + failoverToken,
            TNLib400::readableAnsi(id)};
}

}  // namespace test
