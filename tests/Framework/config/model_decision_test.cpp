/*
 * Checks which disabled state a server reports and takes on, given what it has published and what
 * the next message asks for. A test first sends messages to set up the model, then publishes, then
 * sends one more message whose response carries the outcome. Publications wait between messages,
 * so the order of publishing and responding decides what is seen. The results are read from the
 * response's properties, from the server's own state and, in the table, from the trace.
 */
#include "model_messages.h"
#include "support/diagnostics.h"

namespace test {
namespace {

using testing::Contains;
using testing::HasSubstr;

using Publication = std::function<void(RecordingServer&)>;

// Publishes empty service and container sets; the last argument is the verdict on validity, and
// passing false there leads to configuration error 1, as a later test shows.
void publishValidConfiguration(RecordingServer& server) {
    StackSIConfigActualBuilder services(server, SIConfigHelper::eServiceEdges);
    StackSIConfigActualBuilder containers(server, SIConfigHelper::eContainerEdges);
    ASSERT_TRUE(server.publishConfiguration(services, containers, true));
}

/// A server whose configuration has been found valid, that wants to be enabled, and has nothing pending.
void configure(RecordingServer& server) {
    // With silent hooks the server publishes nothing by itself, which the rows that publish
    // nothing rely on.
    server.onConfigChange = kNothing;
    server.onToken = kNothing;
    respond(server, message(ServerObject().at(1).targeting(false)));
    publishValidConfiguration(server);
    // This second message carries off the response that holds the publication. Without it, the
    // next message would find one pending and the table would start from the wrong case.
    respond(server, message(ServerObject().at(2)));
    ASSERT_TRUE(server.getDesiredEnableState());
}

TEST(DisabledDecision, EachCaseOfTheTable) {
    const Publication nothing = [](RecordingServer&) {};
    const Publication enabled = [](RecordingServer& server) { ASSERT_TRUE(server.publishServerEnabledStatus(true)); };
    const Publication configuration = publishValidConfiguration;
    // The number in a name is the case of the decision. An empty target means that the message
    // does not mention one, and an empty result means that the property must be absent from the
    // response.
    const struct {
        const char* name;
        const Publication& publication;
        std::optional<bool> target;
        std::optional<bool> disabled;
        std::optional<bool> responseTarget;
        bool factoryDisabled;
        const char* trace;
    } cases[] = {
        {"1, kept", enabled, false, false, std::nullopt, false, "SI_DISABLED exists and is 0"},
        {"1, not wanted", enabled, true, true, std::nullopt, true, "SI_DISABLED exists and is 1"},
        {"2", configuration, true, true, true, true, "without SI_DISABLED.  Calculating it"},
        {"2, enables", configuration, false, false, std::nullopt, false, "without SI_DISABLED.  Calculating it"},
        {"3", configuration, std::nullopt, std::nullopt, std::nullopt, false, "no disabled information in incoming"},
        {"4", nothing, true, true, true, true, "no response object published, disabled info exists"},
        {"4, enables", nothing, false, false, std::nullopt, false, "no response object published, disabled info"},
        {"5", nothing, std::nullopt, std::nullopt, std::nullopt, false, "SI_DISABLED will not be on response object"},
    };
    for (const auto& row : cases) {
        const ServerFixture server;
        configure(*server);
        row.publication(*server);
        // Capturing starts after the publication, so the traces come from the deciding message
        // alone.
        const CapturedDiagnostics diagnostics;
        const auto response = respond(*server, message(ServerObject().at(3).targeting(row.target)));
        EXPECT_EQ(boolOf(*response, WP_SI_DISABLED_N), row.disabled) << row.name;
        EXPECT_EQ(boolOf(*response, WP_SI_DISABLED_TARGET_N), row.responseTarget) << row.name;
        EXPECT_EQ(server->isDisabled(), row.factoryDisabled) << row.name;
        // Cases 3 and 5 yield the same values, as do the two rows that enable under 2 and 4, so
        // the trace is what tells which branch ran.
        EXPECT_THAT(diagnostics.traces(), Contains(HasSubstr(row.trace))) << row.name;
        EXPECT_EQ(longOf(*response, WP_SI_OBJ_VERSION_N), 3) << row.name;
    }
}

TEST(DisabledDecision, AnInvalidConfigurationKeepsThePublishedEnableFromTakingEffect) {
    const ServerFixture server;
    server->onConfigChange = kNothing;
    server->onToken = kNothing;
    respond(*server, message(ServerObject().at(1).targeting(false)));
    // Published enabled, then found invalid: the last word on validity holds.
    ASSERT_TRUE(server->publishServerEnabledStatus(true));
    StackSIConfigActualBuilder services(*server, SIConfigHelper::eServiceEdges);
    StackSIConfigActualBuilder containers(*server, SIConfigHelper::eContainerEdges);
    // This must follow the enable above: the later verdict of invalid turns SI_DISABLED to true
    // although the message history asks for an enabled server.
    ASSERT_TRUE(server->publishConfiguration(services, containers, false));
    const auto response = respond(*server, message(ServerObject().at(2)));
    EXPECT_EQ(boolOf(*response, WP_SI_DISABLED_N), true);
    EXPECT_EQ(longOf(*response, WP_SI_CONFIG_ERROR_N), 1);
    EXPECT_TRUE(server->isDisabled());
}

TEST(DisabledDecision, APublishedDisableBecomesTheModelsTarget) {
    const ServerFixture server;
    configure(*server);
    // The error code 61 travels unchanged into the response, next to a disabled state and a target
    // of disabled.
    ASSERT_TRUE(server->publishServerDisabledWithError(61));
    const auto response = respond(*server, message(ServerObject().at(3)));
    EXPECT_EQ(boolOf(*response, WP_SI_DISABLED_N), true);
    EXPECT_EQ(boolOf(*response, WP_SI_DISABLED_TARGET_N), true);
    EXPECT_EQ(longOf(*response, WP_SI_CONFIG_ERROR_N), 61);
    // The model now wants the server disabled, and the next message without a target leaves it so.
    const auto next = respond(*server, message(ServerObject().at(4)));
    EXPECT_FALSE(server->getDesiredEnableState());
    EXPECT_TRUE(server->isDisabled());
    // Nothing is pending and no target came, as in case 5 of the table, so the response leaves
    // SI_DISABLED out while the server itself stays disabled.
    EXPECT_EQ(boolOf(*next, WP_SI_DISABLED_N), std::nullopt);
}

}  // namespace
}  // namespace test
