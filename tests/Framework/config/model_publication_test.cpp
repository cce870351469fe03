#include "model_messages.h"
#include "support/diagnostics.h"

namespace test {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

/// A configured server with nothing pending, which counts its calls of disableServer(true).
class CountingServer : public RecordingServer {
public:
    void disableServer(bool disable) override {
        if (disable) ++disables;
        RecordingServer::disableServer(disable);
    }
    int disables = 0;
};

class Publication : public testing::Test {
protected:
    Publication() : m_server(new CountingServer) {
        m_server->onConfigChange = kNothing;
        m_server->onToken = kNothing;
    }
    ~Publication() override { m_server->killServer(0); }

    CountingServer& server() { return *m_server; }
    void receive(std::int32_t version, std::optional<bool> target = false) {
        respond(server(), message(ServerObject().at(version).targeting(target)));
        server().disables = 0;
    }
    /// What the next message hands back.
    CSmartRefCountPtr<const CWireObject> collect(std::int32_t version) {
        return respond(server(), message(ServerObject().at(version)));
    }
    bool publishConfiguration(bool valid, const std::function<void(SIConfigActualBuilder&)>& fill = {}) {
        StackSIConfigActualBuilder services(server(), SIConfigHelper::eServiceEdges);
        StackSIConfigActualBuilder containers(server(), SIConfigHelper::eContainerEdges);
        if (fill) fill(services);
        return server().publishConfiguration(services, containers, valid);
    }

private:
    OBObjVar<CountingServer> m_server;
};

std::vector<std::int32_t> propertyIdsOf(const CWireObject& bag) {
    std::vector<std::int32_t> ids;
    for (auto it = bag.GetPropertyIterator(); !it.atEnd(); it.advance()) ids.push_back(it.id());
    return ids;
}

/// The Threads values of the response's service edges, as "id:value".
std::vector<std::string> publishedThreads(const CWireObject& response) {
    std::vector<std::string> entries;
    for (const auto& element : ListElements(response.GetPropBag(WP_SI_ADM_UPD_SI_SERVICE_N))) {
        const CWireObject& set = element.bag()->GetPropBag(WP_SI_CONFIG_ACTUAL_N);
        std::int32_t value = 0;
        set.GetPropBag(listElementId(1)).GetPropLong(WP_SI_VALUE_N, value);
        entries.push_back(std::to_string(longOf(*element.bag(), WP_SI_ID_N).value_or(-1)) + ":" +
                          std::to_string(value));
    }
    return entries;
}

TEST_F(Publication, AValidEmptyConfigurationWritesOnlyTheErrorId) {
    receive(3);
    const bool wasDisabled = server().isDisabled();
    EXPECT_TRUE(publishConfiguration(true));
    EXPECT_EQ(server().isDisabled(), wasDisabled);
    EXPECT_EQ(server().disables, 0);
    const auto response = collect(3);
    EXPECT_THAT(propertyIdsOf(*response), ElementsAre(WP_SI_CONFIG_ERROR_N, WP_SI_OBJ_VERSION_N));
    EXPECT_EQ(longOf(*response, WP_SI_CONFIG_ERROR_N), 0);
}

TEST_F(Publication, AnInvalidConfigurationDisablesAtOnce) {
    receive(3);
    const CapturedDiagnostics diagnostics;
    EXPECT_TRUE(publishConfiguration(false));
    EXPECT_TRUE(server().isDisabled());
    EXPECT_EQ(server().disables, 2);
    EXPECT_THAT(diagnostics.assertions(), ElementsAre("configIsValid: VEMASimpleFactory2::publishConfiguration: server "
                                                      "will be disabled"));
    const auto response = collect(3);
    EXPECT_EQ(longOf(*response, WP_SI_CONFIG_ERROR_N), 1);
    EXPECT_EQ(boolOf(*response, WP_SI_DISABLED_N), true);
    EXPECT_EQ(boolOf(*response, WP_SI_DISABLED_TARGET_N), true);
}

TEST_F(Publication, NeedsTheServerObjectOfAFirstMessage) {
    const CapturedDiagnostics diagnostics;
    EXPECT_FALSE(publishConfiguration(true));
    EXPECT_FALSE(server().publishServerEnabledStatus(true));
    EXPECT_FALSE(server().publishServerDisabledWithError(5));
    EXPECT_THAT(diagnostics.assertions(), Contains(HasSubstr("Server InfoObject is not yet available")));
    EXPECT_THAT(diagnostics.assertions(), Contains(HasSubstr("failure creating message response object.")));
    SIConfigBuilder declared(server(), SIConfigHelper::eServiceEdges);
    EXPECT_FALSE(server().publishConfiguration(declared, declared));
}

TEST_F(Publication, TheErrorIdIsWrittenOnlyWhenThereIsOne) {
    const struct {
        std::int32_t errorId;
        std::optional<std::int32_t> written;
    } cases[] = {{0, std::nullopt}, {61, 61}};
    for (const auto& [errorId, written] : cases) {
        receive(3);
        EXPECT_TRUE(server().publishServerDisabledWithError(errorId));
        EXPECT_TRUE(server().isDisabled());
        EXPECT_EQ(longOf(*collect(3), WP_SI_CONFIG_ERROR_N), written);
    }
}

TEST_F(Publication, TheTargetIsWrittenOnlyWhenThePublishedStateDiffersFromTheWantedOne) {
    const struct {
        std::optional<bool> messageTarget;
        std::optional<bool> responseTarget;
    } cases[] = {{false, std::nullopt}, {true, false}};
    for (const auto& [messageTarget, responseTarget] : cases) {
        receive(3, messageTarget);
        EXPECT_TRUE(server().publishServerEnabledStatus(true));
        const auto response = collect(3);
        EXPECT_EQ(boolOf(*response, WP_SI_DISABLED_TARGET_N), responseTarget);
    }
}

TEST_F(Publication, TheLastPublicationBeforeAMessageWins) {
    receive(3);
    EXPECT_TRUE(server().publishServerDisabledWithError(7));
    EXPECT_TRUE(server().publishServerEnabledStatus(true));
    const auto response = collect(3);
    EXPECT_EQ(boolOf(*response, WP_SI_DISABLED_N), false);
    EXPECT_EQ(boolOf(*response, WP_SI_DISABLED_TARGET_N), std::nullopt);
    EXPECT_EQ(longOf(*response, WP_SI_CONFIG_ERROR_N), 0);
    EXPECT_FALSE(server().isDisabled());
    EXPECT_TRUE(server().getDesiredEnableState());
}

TEST_F(Publication, ServicesPublishedOneAfterTheOtherKeepTheirOwnParameters) {
    receive(3);
    EXPECT_TRUE(publishConfiguration(
        true, [](SIConfigActualBuilder& services) { services.setParamSet(u"Cache").setLongParam(u"Threads", 4); }));
    EXPECT_TRUE(publishConfiguration(
        true, [](SIConfigActualBuilder& services) { services.setParamSet(u"Report").setLongParam(u"Threads", 2); }));
    EXPECT_TRUE(publishConfiguration(
        true, [](SIConfigActualBuilder& services) { services.setParamSet(u"Cache").setLongParam(u"Threads", 6); }));
    EXPECT_THAT(publishedThreads(*collect(3)), ElementsAre("101:6", "102:2"));
}

TEST_F(Publication, TheActualConfigurationIsFoldedIntoTheModel) {
    receive(3);
    EXPECT_TRUE(publishConfiguration(
        true, [](SIConfigActualBuilder& services) { services.setParamSet(u"Report").setLongParam(u"Threads", 2); }));
    const CSmartRefCountPtr<SIConfigActualReader> reader = server().getConfigActualReader();
    const auto set = reader->getServiceParams(kReport);
    ASSERT_TRUE(set);
    SIArray<SWCharString> names;
    set->getParamList(names);
    ASSERT_EQ(names.GetSize(), 1U);
    EXPECT_EQ(readableAnsi(names[0]), "Threads");
    EXPECT_EQ(reader->getServiceParams(kCache)->getParam(u"Threads"), nullptr);
}

TEST_F(Publication, AnActualSetForAnUnknownObjectIsNotStored) {
    receive(3);
    const CapturedDiagnostics diagnostics;
    EXPECT_FALSE(publishConfiguration(
        true, [](SIConfigActualBuilder& services) { services.setParamSet(u"Nobody").setLongParam(u"Threads", 1); }));
    const auto response = collect(3);
    EXPECT_FALSE(response->isExistingPropName(WP_SI_CONFIG_ERROR_N));
}

}  // namespace
}  // namespace test
