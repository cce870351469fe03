#include <atomic>
#include <thread>

#include "model_messages.h"
#include "params_fixtures.h"

namespace test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

std::vector<std::int32_t> idsIn(const VEMASimpleFactory2::ObjectList& objects) {
    std::vector<std::int32_t> ids;
    for (const auto& object : objects) ids.push_back(longOf(*object, WP_SI_ID_N).value_or(-1));
    return ids;
}

/// The full message of every test, whose services declare a parameter A of `value`.
CWireObject fullMessage(std::int32_t value = 1) {
    return message(ServerObject().withServices(
        listOf({edge(kCache, 1, longParams({{u"A", value}})), edge(kReport, 1, longParams({{u"B", 2}}))})));
}

/// A configured server that has taken in the full message.
class Configured : public testing::Test {
protected:
    Configured() {
        server->onConfigChange = kNothing;
        respond(*server, fullMessage());
    }

    ServerFixture server;
};

std::int32_t valueOfA(const CSmartRefCountPtr<const CWireObject>& edge) {
    const CWireObject& param = edge->GetPropBag(WP_SI_CONFIG_N).GetPropBag(listElementId(1));
    return longOf(param, WP_SI_VALUE_N).value_or(-1);
}

TEST(ModelQueries, AnEmptyModelAnswersNothingAndSaysSo) {
    const ServerFixture server;
    const CapturedDiagnostics diagnostics;
    VEMASimpleFactory2::ObjectList objects{shared(CWireObject())};
    EXPECT_FALSE(server->getParentServiceObjects(objects) || server->getParentContainerObject(objects) ||
                 server->getParentEnterpriseNodeObject(objects));
    EXPECT_EQ(objects.size(), 1U);
    EXPECT_FALSE(server->getServiceEdge(7));
    CSmartRefCountPtr<const CWireObject> services;
    CSmartRefCountPtr<const CWireObject> containers;
    bool flag = true;
    EXPECT_FALSE(server->getConfigInfo(true, services, containers, flag));
    VEMASimpleFactory2::PlaceholderMap placeholders{{u"kept", u"1"}};
    EXPECT_FALSE(server->getPlaceholderMap(placeholders));
    EXPECT_EQ(placeholders.size(), 1U);
    const auto assertions = diagnostics.assertions();
    ASSERT_EQ(assertions.size(), 6U);
    EXPECT_THAT(assertions[0], HasSubstr("getParentServiceObjects - service objects are not yet available."));
    EXPECT_THAT(assertions[3], HasSubstr("server object is NULL, can not get container edge"));
}

TEST_F(Configured, ParentObjectsAreAppendedAsTheModelHoldsThem) {
    VEMASimpleFactory2::ObjectList objects;
    EXPECT_TRUE(server->getParentServiceObjects(objects));
    EXPECT_TRUE(server->getParentServiceObjects(objects));
    EXPECT_EQ(objects[0].get(), objects[2].get());
    EXPECT_TRUE(server->getParentEnterpriseNodeObject(objects) && server->getParentContainerObject(objects));
    EXPECT_THAT(idsIn(objects), ElementsAre(kCache, kReport, kCache, kReport, kNode, kContainer));

    VEMASimpleFactory2::InfoObjects3 infos;
    EXPECT_TRUE(server->getParentServiceObjects(infos));
    EXPECT_EQ(infos->length(), 2U);
}

TEST_F(Configured, ObjectsAreFoundByCuid) {
    const struct {
        SIArray<SWCharString> cuids;
        std::vector<std::int32_t> ids;
    } cases[] = {
        {{u"cuid-report"}, {kReport}},
        {{u"cuid-server", u"cuid-install", u"cuid-node"}, {kServer, kInstall, kNode}},
        {{u"cuid-container", u"CUID-CACHE", u"nobody"}, {kContainer}},
        {{}, {}},
    };
    for (const auto& row : cases) {
        VEMASimpleFactory2::ObjectList objects;
        EXPECT_TRUE(server->lookupSmartServerObjectsByCUID(row.cuids, objects));
        EXPECT_EQ(idsIn(objects), row.ids);
    }
    VEMASimpleFactory2::InfoObjects infos;
    EXPECT_TRUE(server->lookupSmartServerObjectsByCUID({}, u"", infos));
    EXPECT_EQ(infos->length(), 0U);
}

TEST_F(Configured, TheServerObjectIsHandedOutAsACopy) {
    VEMASimpleFactory2::ObjectList objects;
    server->lookupSmartServerObjectsByCUID({u"cuid-server"}, objects);
    ASSERT_EQ(objects.size(), 1U);
    respond(*server, message(ServerObject().at(2).withServices(listOf({edge(kCache, 2, longParams({{u"A", 5}}))}))));
    const CWireObject& services = objects[0]->GetPropBag(WP_SI_HOSTED_SERVICES_N);
    EXPECT_EQ(valueOfA(shared(services.GetPropBag(listElementId(1)))), 1);
}

TEST_F(Configured, NamesAndIdsOfTheParents) {
    SIIdToNameMap idToName{{9, u"earlier"}};
    SINameToIdMap nameToId;
    EXPECT_TRUE(server->getParentServiceNameAndIdMaps(idToName, nameToId));
    EXPECT_TRUE(server->getParentContainerNameAndIdMaps(idToName, nameToId));
    EXPECT_TRUE(server->getParentEnterpriseNodeNameAndIdMaps(idToName, nameToId));
    std::vector<std::string> names;
    for (const auto& [id, name] : idToName) names.push_back(std::to_string(id) + "=" + text(name));
    EXPECT_THAT(names, ElementsAre("9=earlier", "101=Cache", "102=Report", "201=Container", "301=Node"));
    EXPECT_EQ(nameToId.at(u"Report"), kReport);
}

TEST_F(Configured, AnEdgeIsACopyThatLaterMessagesLeaveAlone) {
    const auto byId = server->getServiceEdge(kCache);
    const auto byName = server->getServiceEdge(u"Cache");
    ASSERT_TRUE(byId && byName);
    EXPECT_TRUE(server->getContainerEdge(u"Container"));
    EXPECT_FALSE(server->getServiceEdge(8) || server->getServiceEdge(u"Nobody") || server->getContainerEdge(kCache));

    ServerObject update = ServerObject().at(2).withServices(listOf({edge(kCache, 2, longParams({{u"A", 5}}))}));
    update.containers.reset();
    respond(*server, message(update.asUpdate(true)));
    EXPECT_EQ(valueOfA(server->getServiceEdge(kCache)), 5);
    EXPECT_EQ(valueOfA(byId), 1);
    EXPECT_EQ(valueOfA(byName), 1);
}

TEST_F(Configured, ConfigInfoHandsOutCopiesOfBothEdgesBags) {
    CSmartRefCountPtr<const CWireObject> services;
    CSmartRefCountPtr<const CWireObject> containers;
    bool flag = false;
    EXPECT_TRUE(server->getConfigInfo(false, services, containers, flag));
    EXPECT_FALSE(flag);
    ASSERT_TRUE(services && containers);
    EXPECT_EQ(longOf(*services, WP_SI_TOTAL_N), 2);
    const CSmartRefCountPtr<SIConfigReader> reader = server->getConfigReader();
    ServerObject update = ServerObject().at(2).withServices(listOf({edge(kCache, 2, longParams({{u"A", 5}}))}));
    update.containers.reset();
    respond(*server, message(update.asUpdate(true)));
    EXPECT_EQ(valueOfA(shared(services->GetPropBag(listElementId(1)))), 1);
    std::int32_t value = 0;
    EXPECT_TRUE(reader->getServiceParams(kCache)->getParam(u"A")->getLong()->getValue(value));
    EXPECT_EQ(value, 1);

    ServerFixture partial;
    partial->onConfigChange = kNothing;
    ServerObject servicesOnly;
    servicesOnly.containers.reset();
    const CWireObject partialMessage = message(servicesOnly);
    partial->triggerStateChangeNotifications(&partialMessage);
    services = nullptr;
    containers = nullptr;
    EXPECT_FALSE(partial->getConfigInfo(true, services, containers, flag));
}

TEST_F(Configured, TheNodesPlaceholdersWinOverTheInstalls) {
    VEMASimpleFactory2::PlaceholderMap nameToValue;
    EXPECT_TRUE(server->getPlaceholderMap(nameToValue));
    EXPECT_EQ(text(nameToValue.at(u"ROOT")), "/srv/node");
    EXPECT_EQ(text(nameToValue.at(u"InstallDir")), "/opt/app");

    ServerFixture other;
    other->onConfigChange = kNothing;
    CWireObject bag = fullMessage();
    CWireObject& install = bag.SetPropBag(WP_SI_INSTALL_N).SetPropBag(listElementId(1));
    install.SetPropBag(WP_SI_PLACEHOLDERS_N) = placeholders({{u"ROOT", u"/install"}, {u"SAME", u"/srv/node"}});
    CWireObject& entries = install.SetPropBag(WP_SI_PLACEHOLDERS_N);
    entries.SetPropBag(listElementId(3)).SetPropString(WP_SI_NAME_N, u"NOVALUE");
    entries.SetPropLong(WP_SI_TOTAL_N, 3);
    respond(*other, bag);
    const CapturedDiagnostics diagnostics;
    nameToValue.clear();
    EXPECT_TRUE(other->getPlaceholderMap(nameToValue));
    EXPECT_EQ(text(nameToValue.at(u"ROOT")), "/srv/node");
    EXPECT_FALSE(nameToValue.contains(u"NOVALUE"));
    EXPECT_THAT(diagnostics.assertions(), ElementsAre(HasSubstr("Could not find a value for placeholder NOVALUE")));
    VEMASimpleFactory2::PlaceholderMap valueToName;
    EXPECT_TRUE(other->getInvertedPlaceholderMap(valueToName));
    EXPECT_EQ(text(valueToName.at(u"/srv/node")), "SAME");
}

TEST_F(Configured, CuidsAreFoundByName) {
    SWCharString cuid = u"kept";
    EXPECT_TRUE(server->lookupParentServiceCUIDByName(u"Report", cuid));
    EXPECT_EQ(text(cuid), "cuid-report");
    EXPECT_TRUE(server->lookupParentServiceContainerCUIDByName(u"Container", cuid));
    EXPECT_EQ(text(cuid), "cuid-container");
    const CapturedDiagnostics diagnostics;
    EXPECT_FALSE(server->lookupParentServiceContainerCUIDByName(u"Report", cuid));
    EXPECT_EQ(text(cuid), "cuid-container");
    EXPECT_THAT(diagnostics.assertions(), ElementsAre(HasSubstr("could not find container object named [Report]")));
}

TEST_F(Configured, AReaderOverTheFactoryNamesAndFindsTheSets) {
    const CSmartRefCountPtr<SIConfigReader> reader = server->getConfigReader();
    SIArray<SWCharString> names;
    EXPECT_TRUE(reader->getServiceNames(names) && reader->getContainerNames(names));
    std::vector<std::string> texts;
    for (const SWCharString& name : names) texts.push_back(text(name));
    EXPECT_THAT(texts, ElementsAre("Cache", "Report", "Container"));
    const auto byName = reader->getServiceParams(u"Report");
    const auto byId = reader->getServiceParams(kCache);
    ASSERT_TRUE(byName && byId);
    EXPECT_TRUE(byName->getParam(u"B") && byId->getParam(u"A"));
    EXPECT_EQ(text(byId->getSetName()), "Cache");
    EXPECT_TRUE(reader->isConfigStale());
    const CSmartRefCountPtr<SIConfigReader> updated = reader->getUpdatedConfigInfo();
    EXPECT_TRUE(updated && updated->getContainerParams(u"Container"));

    const CapturedDiagnostics diagnostics;
    EXPECT_FALSE(reader->getServiceParams(999));
    EXPECT_THAT(diagnostics.assertions(),
                ElementsAre(HasSubstr("Couldn't find name for service or container object id 999")));
    const CSmartRefCountPtr<SIConfigActualReader> actual = server->getConfigActualReader();
    const auto actualSet = actual->getServiceParams(u"Cache");
    ASSERT_TRUE(actualSet);
    EXPECT_FALSE(actualSet->getParam(u"A"));
}

TEST(ConfigReader, ALookUpByNameEndsAtAnEdgeWhoseObjectItCannotName) {
    const ServerFixture server;
    server->onConfigChange = kNothing;
    respond(*server,
            message(ServerObject().withServices(listOf({edge(999, 1), edge(kCache, 1, longParams({{u"A", 1}}))}))));
    const CSmartRefCountPtr<SIConfigReader> reader = server->getConfigReader();
    EXPECT_FALSE(reader->getServiceParams(u"Cache"));
    EXPECT_TRUE(reader->getServiceParams(kCache));
    std::vector<std::int32_t> ids;
    SIArray<SWCharString> names;
    EXPECT_TRUE(reader->getServiceIds(ids) && reader->getServiceNames(names));
    EXPECT_THAT(ids, ElementsAre(999, kCache));
    EXPECT_EQ(names.GetSize(), 1U);
}

TEST_F(Configured, ReadersOnManyThreadsSeeWholeMessagesWhileTheyArrive) {
    constexpr int kMessages = 40;
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    readers.reserve(6);
    std::atomic<int> torn{0};
    for (int thread = 0; thread < 6; ++thread) {
        readers.emplace_back([&] {
            while (!done.load() || reads.load() < 6) {
                const CSmartRefCountPtr<SIConfigReader> reader = server->getConfigReader();
                const auto set = reader->getServiceParams(u"Cache");
                std::int32_t value = 0;
                const auto param = set ? set->getParam(u"A") : nullptr;
                if (!param || !param->getLong() || !param->getLong()->getValue(value) || value < 1 ||
                    value > kMessages + 1) {
                    ++torn;
                }
                const auto edge = server->getServiceEdge(kCache);
                if (!edge || valueOfA(edge) < 1) ++torn;
                ++reads;
            }
        });
    }
    std::thread publisher([&] {
        while (!done.load()) {
            StackSIConfigActualBuilder builder(*server, SIConfigHelper::eServiceEdges);
            builder.setParamSet(u"Cache").setLongParam(u"A", 1);
            StackSIConfigActualBuilder none(*server, SIConfigHelper::eContainerEdges);
            server->publishConfiguration(builder, none, true);
        }
    });
    for (std::int32_t version = 2; version <= kMessages + 1; ++version) {
        ServerObject update =
            ServerObject().at(version).withServices(listOf({edge(kCache, version, longParams({{u"A", version}}))}));
        update.containers.reset();
        const CWireObject bag = message(update.asUpdate(true));
        server->triggerStateChangeNotifications(&bag);
    }
    done = true;
    for (std::thread& reader : readers) reader.join();
    publisher.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(valueOfA(server->getServiceEdge(kCache)), kMessages + 1);
}

}  // namespace
}  // namespace test
