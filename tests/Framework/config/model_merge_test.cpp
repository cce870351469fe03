/*
 * Checks how later messages are compared with and merged into the model that the first full
 * message set up. The version check comes first: if the server object or an edge is older than the
 * model's, the whole message is ignored and the result is null. Edges are matched by SI_ID, and a
 * declared set is replaced as a unit. The outcome is read either from the model, through
 * declaredOf and edgeVersionOf, or from the edges in the response, through updateEdgeIdsOf. Hooks
 * are silenced, so pending publications are those the tests make themselves.
 */
#include "model_messages.h"
#include "support/diagnostics.h"

namespace test {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

constexpr std::int32_t kReadOnly = PropOptions::flagOf(PropOptions::ePropReadOnly);

/// A server that only records its hooks, so that nothing is published unless the test does it.
void quieten(RecordingServer& server) {
    server.onConfigChange = kNothing;
    server.onToken = kNothing;
}

/// The declared parameters of a service edge in the model, as "name=value" texts.
std::vector<std::string> declaredOf(RecordingServer& server, std::int32_t service) {
    const auto edgeBag = server.getServiceEdge(service);
    std::vector<std::string> params;
    // An unknown edge and an edge without a bag of parameters both give an empty list, so a test
    // that must tell them apart also looks at the edge or its version.
    if (!edgeBag || !edgeBag->isBagProp(WP_SI_CONFIG_N)) return params;
    for (const auto& element : ListElements(edgeBag->GetPropBag(WP_SI_CONFIG_N))) {
        SWCharString name;
        // Set anew for every element, because a failed read leaves the variable as it was; a value
        // that is no long therefore appears as 0.
        std::int32_t value = 0;
        element.bag()->GetPropString(WP_SI_NAME_N, name);
        element.bag()->GetPropLong(WP_SI_VALUE_N, value);
        params.push_back(readableAnsi(name) + "=" + std::to_string(value));
    }
    return params;
}

std::optional<std::int32_t> edgeVersionOf(RecordingServer& server, std::int32_t service) {
    const auto edgeBag = server.getServiceEdge(service);
    // Empty both when the edge is missing and when it has no version.
    return edgeBag ? longOf(*edgeBag, WP_SI_OBJ_VERSION_N) : std::nullopt;
}

// Publishes one set per service name, each with Threads=4, and an empty collection of container
// sets, all declared valid. The server needs its model before this, so the callers send a full
// message first.
void publishServiceSets(RecordingServer& server, std::initializer_list<const char16_t*> names) {
    StackSIConfigActualBuilder services(server, SIConfigHelper::eServiceEdges);
    StackSIConfigActualBuilder containers(server, SIConfigHelper::eContainerEdges);
    for (const char16_t* name : names) services.setParamSet(name).setLongParam(u"Threads", 4);
    ASSERT_TRUE(server.publishConfiguration(services, containers, true));
}

std::vector<std::int32_t> updateEdgeIdsOf(const CWireObject& response) {
    std::vector<std::int32_t> ids;
    // A response without update edges gives an empty list, the same as one whose list has no
    // elements.
    if (!response.isBagProp(WP_SI_ADM_UPD_SI_SERVICE_N)) return ids;
    const CWireObject& edges = response.GetPropBag(WP_SI_ADM_UPD_SI_SERVICE_N);
    for (const auto& element : ListElements(edges)) ids.push_back(longOf(*element.bag(), WP_SI_ID_N).value_or(-1));
    // The list's own total must match the elements found, so trimming edges has to correct the
    // total as well.
    EXPECT_EQ(longOf(edges, WP_SI_TOTAL_N), std::int32_t(ids.size()));
    return ids;
}

TEST(VersionCheck, AnOlderMessageIsIgnoredAndLeavesThePendingResponse) {
    const struct {
        std::int32_t incoming;
        // The model is at version 5: an equal version is accepted, and just the lower one is
        // refused.
        bool accepted;
    } cases[] = {{5, true}, {4, false}, {6, true}};
    for (const auto& [incoming, accepted] : cases) {
        const ServerFixture server;
        quieten(*server);
        respond(*server, message(ServerObject().at(5).targeting(false)));
        // Leaves a response pending, so the refused message can be shown not to consume it.
        ASSERT_TRUE(server->publishServerEnabledStatus(true));
        server->forgetCalls();
        const CapturedDiagnostics diagnostics;
        const CWireObject bag = message(ServerObject().at(incoming).targeting(true));
        const auto response = server->triggerStateChangeNotifications(&bag);
        EXPECT_EQ(bool(response), accepted) << incoming;
        if (accepted) continue;
        EXPECT_THAT(server->calls(), IsEmpty());
        // The message asked for a disabled server; had its target been merged, this would be
        // false.
        EXPECT_TRUE(server->getDesiredEnableState());
        EXPECT_THAT(diagnostics.traces(), Contains(HasSubstr("existing property bag has higher version")));
        EXPECT_THAT(diagnostics.traces(), Contains(HasSubstr("version check failed.  Ignoring request message.")));
        // The refused message's token and objects are kept all the same.
        EXPECT_EQ(readableAnsi(server->getServerToken()), "token-1");
        // The version is 5 again, the model's own, and this message collects the enable published
        // before the refused one.
        const auto next = respond(*server, message(ServerObject().at(5)));
        EXPECT_EQ(boolOf(*next, WP_SI_DISABLED_N), false);
    }
}

TEST(VersionCheck, EdgesAreComparedBySiIdWithTheModelsFullEdges) {
    const struct {
        const char* name;
        CWireObject services;
        bool isUpdate;
        bool accepted;
    } cases[] = {
        {"older edge", listOf({edge(kCache, 6)}), false, false},
        {"older update edge", listOf({edge(kCache, 6)}), true, false},
        {"same version", listOf({edge(kCache, 7)}), true, true},
        {"edge the model lacks", listOf({edge(999, 1)}), false, true},
        {"edge omitted", listOf({edge(kReport, 1)}), false, true},
        {"edge found by id, not by number", listOf({edge(kReport, 1), edge(kCache, 6)}), true, false},
    };
    for (const auto& row : cases) {
        const ServerFixture server;
        quieten(*server);
        ServerObject first = ServerObject().targeting(false);
        first.services = listOf({edge(kCache, 7), edge(kReport, 1)});
        respond(*server, message(first));
        ServerObject next = ServerObject().at(2).withServices(row.services).asUpdate(row.isUpdate);
        // Leaves an update with service edges alone, so that container edges play no part in its
        // result.
        if (row.isUpdate) next.containers.reset();
        const CWireObject bag = message(next);
        EXPECT_EQ(bool(server->triggerStateChangeNotifications(&bag)), row.accepted) << row.name;
    }
}

TEST(VersionCheck, AModelEdgesListWithAGapRefusesEveryMessage) {
    const ServerFixture server;
    quieten(*server);
    ServerObject first = ServerObject().targeting(false);
    first.services = listOf({edge(kCache, 1), edge(kReport, 1), edge(103, 1)});
    // Elements 1 and 3 remain. The first message is accepted with this gap; it is the next
    // message, compared against the stored list, that fails.
    first.services->RemovePropW(listElementId(2));
    respond(*server, message(first));
    const CapturedDiagnostics diagnostics;
    const CWireObject next = message(ServerObject().at(2));
    EXPECT_EQ(server->triggerStateChangeNotifications(&next), nullptr);
    // The match is exact: one assertion and no further ones from a later stage of handling.
    EXPECT_THAT(diagnostics.assertions(),
                ElementsAre(HasSubstr("VersionCheckEdges - malformed array property bag of edges")));
}

TEST(Merge, AnEdgesDeclaredSetIsReplacedWholeAndNoEdgeIsAdded) {
    const ServerFixture server;
    quieten(*server);
    ServerObject object = ServerObject().targeting(false);
    object.services = listOf({edge(kCache, 1, longParams({{u"Threads", 4}, {u"Size", 10}})), edge(kReport, 1)});
    respond(*server, message(object));
    server->forgetCalls();

    ServerObject update = ServerObject().at(2).withContainers(std::nullopt).asUpdate();
    // kCache goes from Threads=4 and Size=10 to Threads=8 alone, so parameters that an incoming
    // set omits are dropped. The edge for kReport changes its version without any parameters, and
    // 999 is unknown to the model and must stay out.
    update.services = listOf(
        {edge(kCache, 2, longParams({{u"Threads", 8}})), edge(kReport, 9), edge(999, 1, longParams({{u"X", 1}}))});
    respond(*server, message(update));
    EXPECT_THAT(declaredOf(*server, kCache), ElementsAre("Threads=8"));
    EXPECT_EQ(edgeVersionOf(*server, kCache), 2);
    EXPECT_THAT(declaredOf(*server, kReport), IsEmpty());
    EXPECT_EQ(edgeVersionOf(*server, kReport), 9);
    EXPECT_EQ(server->getServiceEdge(999), nullptr);
    EXPECT_THAT(server->calls(), ElementsAre("config"));
    // The hook merely records the change and nothing is published in answer to it, so the
    // configuration remains stale.
    EXPECT_TRUE(server->isConfigStale());
}

TEST(Merge, OnlyWhatWasCheckedIsMerged) {
    const auto full = listOf({edge(kCache, 2, longParams({{u"Threads", 8}}))});
    // Version 1 equals what the model holds before the merge, so a check against the model alone
    // would let it pass. Merged after version 2, it would put Threads=99 in place of 8.
    const auto olderUpdate = listOf({edge(kCache, 1, longParams({{u"Threads", 99}}))});
    const struct {
        const char* name;
        std::function<CWireObject()> serverObject;
    } cases[] = {
        {"full and update edges",
         [&] {
             CWireObject bag = ServerObject().at(2).withServices(full).bag();
             bag.SetPropBag(WP_SI_ADM_UPD_SI_SERVICE_N) = olderUpdate;
             return bag;
         }},
        {"two edges with one id",
         [&] {
             return ServerObject()
                 .at(2)
                 .withServices(listOf(
                     {edge(kCache, 2, longParams({{u"Threads", 8}})), edge(kCache, 1, longParams({{u"Threads", 99}}))}))
                 .withContainers(std::nullopt)
                 .asUpdate()
                 .bag();
         }},
    };
    // In both cases the edge at version 2 has to win, whether the older one comes in a separate
    // update list or later in the same list.
    for (const auto& [name, serverObject] : cases) {
        const ServerFixture server;
        quieten(*server);
        respond(*server, message(ServerObject().targeting(false)));
        respond(*server, message(serverObject()));
        EXPECT_THAT(declaredOf(*server, kCache), ElementsAre("Threads=8")) << name;
        EXPECT_EQ(edgeVersionOf(*server, kCache), 2) << name;
    }
}

TEST(Merge, AModelEdgeWhoseDeclaredSetIsNoBagTakesTheIncomingOne) {
    const ServerFixture server;
    quieten(*server);
    CWireObject cache = edge(kCache, 1);
    // The model's edge gets the number 5 where a bag of parameters belongs. The merge has to put
    // the incoming bag in its place, although an ordinary setter refuses to change a property's
    // kind.
    cache.SetPropLong(WP_SI_CONFIG_N, 5);
    respond(*server, message(ServerObject().targeting(false).withServices(listOf({cache, edge(kReport, 1)}))));
    respond(*server, message(ServerObject()
                                 .at(2)
                                 .withServices(listOf({edge(kCache, 2, longParams({{u"Threads", 8}}))}))
                                 .withContainers(std::nullopt)
                                 .asUpdate()));
    EXPECT_THAT(declaredOf(*server, kCache), ElementsAre("Threads=8"));
}

TEST(Merge, ReadOnlyFlagsOfTheFirstMessageDoNotLockTheModel) {
    const ServerFixture server;
    quieten(*server);
    CWireObject first = ServerObject().targeting(false).bag();
    first.SetPropBoolean(WP_SI_DISABLED_TARGET_N, 0, kReadOnly);
    first.SetPropLong(WP_SI_OBJ_VERSION_N, 1, kReadOnly);
    CWireObject& services = first.SetPropBag(WP_SI_HOSTED_SERVICES_N);
    CWireObject& cache = services.SetPropBag(listElementId(1));
    cache.SetPropBag(WP_SI_CONFIG_N) = longParams({{u"Threads", 4}});
    // The flag goes on after the contents are written, and from the inner bags outwards, because
    // SetPropBag throws for a bag that is already read-only.
    cache.SetPropBag(WP_SI_CONFIG_N, kReadOnly);
    cache.SetPropLong(WP_SI_OBJ_VERSION_N, 1, kReadOnly);
    services.SetPropBag(listElementId(1), kReadOnly);
    first.SetPropBag(WP_SI_HOSTED_SERVICES_N, kReadOnly);
    respond(*server, message(first));

    const CapturedDiagnostics diagnostics;
    ServerObject update = ServerObject().at(2).targeting(true).withContainers(std::nullopt).asUpdate();
    update.services = listOf({edge(kCache, 2, longParams({{u"Threads", 8}}))});
    respond(*server, message(update));
    EXPECT_FALSE(server->getDesiredEnableState());
    EXPECT_THAT(declaredOf(*server, kCache), ElementsAre("Threads=8"));
    EXPECT_EQ(edgeVersionOf(*server, kCache), 2);
    // A setter that meets a read-only property reports an assertion, so an empty list shows that
    // the merge met no such property.
    EXPECT_THAT(diagnostics.assertions(), IsEmpty());
    // The model's version moved on as well.
    const CWireObject stale = message(ServerObject().at(1));
    // Version 1 is now refused, which shows that the model moved to 2 in spite of the flag on its
    // version.
    EXPECT_EQ(server->triggerStateChangeNotifications(&stale), nullptr);
}

TEST(ResponseEdges, AreTrimmedToWhatTheMessageMentions) {
    const auto onlyReport = [] {
        return ServerObject()
            .at(2)
            .withServices(listOf({edge(kReport, 3)}))
            .withContainers(std::nullopt)
            .asUpdate()
            .bag();
    };
    const auto containersOnly = [] {
        return ServerObject()
            .at(2)
            .withServices(std::nullopt)
            .withContainers(listOf({edge(kContainer, 2)}))
            .asUpdate()
            .bag();
    };
    // Here the update property exists but is a number, so it names no edges; the response is then
    // expected to keep both.
    const auto servicesAsNoBag = [] {
        CWireObject bag = ServerObject().at(2).bag();
        bag.SetPropLong(WP_SI_ADM_UPD_SI_SERVICE_N, 1);
        return bag;
    };
    const struct {
        const char* name;
        std::function<CWireObject()> serverObject;
        std::vector<std::int32_t> ids;
    } cases[] = {
        {"an update lists one", onlyReport, {kReport}},
        {"a full message keeps all", [] { return ServerObject().at(2).bag(); }, {kCache, kReport}},
        {"no service edges at all", containersOnly, {}},
        {"update edges that are no bag", servicesAsNoBag, {kCache, kReport}},
    };
    for (const auto& [name, serverObject, ids] : cases) {
        const ServerFixture server;
        quieten(*server);
        respond(*server, message(ServerObject().targeting(false)));
        // Both services are published before the deciding message, so the response starts with two
        // edges, and a shorter list in the result comes from the trimming.
        publishServiceSets(*server, {u"Cache", u"Report"});
        const auto response = respond(*server, message(serverObject()));
        EXPECT_THAT(updateEdgeIdsOf(*response), testing::ElementsAreArray(ids)) << name;
    }
}

TEST(ResponseEdges, CarryTheModelsVersions) {
    const ServerFixture server;
    quieten(*server);
    respond(*server, message(ServerObject().at(4).targeting(false)));
    publishServiceSets(*server, {u"Cache", u"Report"});
    // The publication was made when the model stood at version 4 and kReport's edge at 1. This
    // message raises them to 6 and 5, and the response must carry these newer numbers, not those
    // from the time of publishing.
    const auto response = respond(*server, message(ServerObject().at(6).withServices(
                                               listOf({edge(kCache, 1), edge(kReport, 5, longParams({{u"A", 1}}))}))));
    EXPECT_EQ(longOf(*response, WP_SI_OBJ_VERSION_N), 6);
    ASSERT_THAT(updateEdgeIdsOf(*response), ElementsAre(kCache, kReport));
    // This reference points into the response, which has to stay alive while the edges are read.
    const CWireObject& edges = response->GetPropBag(WP_SI_ADM_UPD_SI_SERVICE_N);
    EXPECT_EQ(longOf(edges.GetPropBag(listElementId(1)), WP_SI_OBJ_VERSION_N), 1);
    EXPECT_EQ(longOf(edges.GetPropBag(listElementId(2)), WP_SI_OBJ_VERSION_N), 5);
}

}  // namespace
}  // namespace test
