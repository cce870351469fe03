// What the tests of managed services share: a stub helper for any interface, and a user's logon at a central server.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "examples/cluster.h"
#include "kepframework/framework_exception.h"
#include "support/managed_client.h"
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
    CORBA_String_var answer;
    EXPECT_TRUE(logOnWith(*central.logonService(), std::string("user:") + kUserPassword, answer));
    const LoggedOn session = sessionOf(cms, answer.in());
    EXPECT_FALSE(session.id.empty());
    return {session.uri, session.token, TNLib400::readableAnsi(session.id)};
}

}  // namespace test
