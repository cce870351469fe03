// The second logon of a session, at another member of its cluster, with the failover token of its first logon. The
// members are real central servers that honour each other's tokens.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "failover_logon.h"
#include "managed.h"
#include "road.h"
#include "support/diagnostics.h"
#include "tnlib/si_uri.h"

namespace test {
namespace {

using Keplibhelper400::FailoverLogonService;
using ::testing::AllOf;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

/// Two members of one cluster: a user logs on at the first, and fails over to the second.
struct FailoverLogon : ::testing::Test {
    FailoverLogon()
        : first({"--name", "first"}, userLogonEnvironment()),
          second({"--name", "second", "--peer", first.address}),
          logon(logOn(first, wide(first.address))) {}

    /// The token's failover part: what the client keeps after "CMS@".
    std::string failoverPart() const {
        const std::string token = narrow(logon.token);
        return token.substr(token.find('@') + 1);
    }

    CentralServer first;
    CentralServer second;
    Logon logon;
    TNLib400::CSmartRefCountPtr<FailoverLogonService> service = new FailoverLogonService;
};

TEST_F(FailoverLogon, LogsOnAtTheNamedMemberAndGivesItsSessionUriAndToken) {
    const SWCharString cms = wide(second.address);
    SWCharString uri = u"old uri";
    SWCharString token = u"old token";
    service->logonWithToken(cms, logon.token, uri, token);

    EXPECT_EQ(second.counter("failover-logons"), 1) << "the failover part and \"RCPCWE\" went to the named member";
    EXPECT_EQ(first.counter("failover-logons"), 0) << "not to the member that issued the token";
    const std::string newUri = narrow(uri);
    EXPECT_THAT(newUri, StartsWith("vema:iiop://" + second.address + ";SI_SESSIONID="));
    const std::string id = newUri.substr(newUri.rfind('=') + 1);
    EXPECT_EQ(id.size(), 16U);
    EXPECT_NE(id, logon.sessionId);
    EXPECT_THAT(narrow(token), StartsWith(second.address + "@"));
    EXPECT_NE(narrow(token), second.address + "@") << "the answer's failover token is kept";

    // The new session is the member's own: its services are given under the new URI.
    EXPECT_TRUE(CORBA_Object_var(second.factory()->newService(u"InfoStore", uri.c_str())));
    SWCharString again, againToken;
    service->logonWithToken(wide(first.address), token, again, againToken);
    EXPECT_THAT(narrow(again), StartsWith("vema:iiop://" + first.address + ";SI_SESSIONID=")) << "and on again";
}

TEST_F(FailoverLogon, OnlyTheTextAfterTheIssuersAtSignIsSent) {
    SWCharString uri, token;
    service->logonWithToken(wide(second.address), wide("someone else@" + failoverPart()), uri, token);
    EXPECT_EQ(second.counter("failover-logons"), 1) << "what comes before the \"@\" is not read";
    service->logonWithToken(wide(second.address), wide("@cluster@" + failoverPart()), uri, token);
    EXPECT_EQ(second.counter("failover-logons"), 2) << "the issuer may be a cluster's name, with its own \"@\"";

    const int code =
        codeOf([&] { service->logonWithToken(wide(second.address), wide("a@b@" + failoverPart()), uri, token); });
    EXPECT_EQ(code, KEPFrameworkException::SESSION_EXPIRED) << "\"b@...\" is no token of the cluster";
}

/// Refusals of every kind end in the same failure, leave the caller's URI and token as they were, and no trace
/// shows a token or a session id.
TEST_F(FailoverLogon, ARefusalIsCodeOneAndChangesNothing) {
    const std::string part = failoverPart();
    const struct {
        const char* what;
        std::string token;
    } cases[] = {
        {"a cut token", narrow(logon.token).substr(0, narrow(logon.token).size() - 1)},
        {"a changed token",
         narrow(logon.token).substr(0, narrow(logon.token).size() - 1) + (part.back() == '0' ? "1" : "0")},
        {"a session id as the token", "x@" + logon.sessionId},
        {"a token without an at sign", part},
    };
    for (const auto& refused : cases) {
        SCOPED_TRACE(refused.what);
        const CapturedDiagnostics diagnostics;
        SWCharString uri = logon.uri;
        SWCharString token = logon.token;
        try {
            service->logonWithToken(wide(second.address), wide(refused.token), uri, token);
            ADD_FAILURE() << "the logon was granted";
        } catch (const KEPFrameworkException& failure) {
            EXPECT_EQ(failure.errCode(), KEPFrameworkException::SESSION_EXPIRED);
            EXPECT_EQ(failure.getResId(), 61300U);
            EXPECT_EQ(narrow(failure.details()), "Failed to relogon to CMS using failover token");
            ASSERT_EQ(failure.getSubstParam().GetSize(), 1U);
            EXPECT_EQ(narrow(failure.getSubstParam()[0]), second.address);
        }
        EXPECT_EQ(uri, logon.uri);
        EXPECT_EQ(token, logon.token);
        for (const TNLib400::Report& report : diagnostics.reports()) {
            EXPECT_THAT(report.text, AllOf(Not(HasSubstr(part)), Not(HasSubstr(logon.sessionId))));
        }
    }
    EXPECT_EQ(second.counter("failover-logons"), 0);
}

TEST_F(FailoverLogon, ATokenWithoutAnAtSignIsReportedAndNotSent) {
    const CapturedDiagnostics diagnostics;
    SWCharString uri = logon.uri;
    SWCharString token = u"no at sign";
    EXPECT_EQ(codeOf([&] { service->logonWithToken(wide(second.address), token, uri, token); }),
              KEPFrameworkException::SESSION_EXPIRED);
    EXPECT_THAT(diagnostics.assertions(), ::testing::Contains(HasSubstr("Invalid token")));
    EXPECT_EQ(uri, logon.uri);
    EXPECT_EQ(token, u"no at sign");
    EXPECT_EQ(second.counter("logons"), 0);
}

TEST_F(FailoverLogon, TracesShowTheNewUriMaskedAndNoToken) {
    const CapturedDiagnostics diagnostics;
    SWCharString uri, token;
    service->logonWithToken(wide(second.address), logon.token, uri, token);
    const std::string id = narrow(uri).substr(narrow(uri).rfind('=') + 1);
    const std::string newPart = narrow(token).substr(narrow(token).find('@') + 1);

    const std::vector<std::string> traces = diagnostics.traces();
    EXPECT_THAT(traces, ::testing::Contains(HasSubstr("SI_SESSIONID=***")));
    EXPECT_THAT(traces, Each(AllOf(Not(HasSubstr(id)), Not(HasSubstr(newPart)), Not(HasSubstr(failoverPart())),
                                   Not(HasSubstr("RCPCWE")))));
}

TEST_F(FailoverLogon, AMemberThatCannotBeReachedGivesTheRoadsFailure) {
    SWCharString uri = logon.uri;
    SWCharString token = logon.token;
    const int code = codeOf([&] { service->logonWithToken(u"127.0.0.1:1", logon.token, uri, token); });
    EXPECT_NE(code, -1);
    EXPECT_NE(code, -2) << "a KEPFrameworkException";
    EXPECT_EQ(uri, logon.uri);
    EXPECT_EQ(token, logon.token);
}

TEST(SIUri, IsTheHostPartThenOneKeyAndValue) {
    EXPECT_EQ(TNLib400::SIUri(u"cms:6400", u"SI_SESSIONID", u"0123").makeURI(),
              u"vema:iiop://cms:6400;SI_SESSIONID=0123");
    EXPECT_EQ(TNLib400::SIUri(u"", u"S2SDSCVRY", u"true").makeURI(), kDiscoveryUri);
}

const ::testing::Environment* const g_manager = ::testing::AddGlobalTestEnvironment(new ManagerEnvironment);

}  // namespace
}  // namespace test
