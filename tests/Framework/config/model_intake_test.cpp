/*
 * Sends full, partial, malformed and out-of-order messages to a server and checks what its model
 * stores, what it answers and how it refuses. A message can end in a response, in a null pointer
 * when it is ignored, or in a thrown STATE_ERROR, which refusalOf turns into a value. A full
 * message has to be accepted before an update can be. What was stored is then read back through
 * the server's getters, and the captured diagnostics tell apart refusals that look alike to the
 * caller.
 */
#include <climits>
#include <stdexcept>

#include "model_messages.h"
#include "support/diagnostics.h"

namespace test {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// Returns the error that the message provokes. When nothing is thrown it returns
// UNKNOWN_MODEL_ERROR, a value no test here expects, so an accepted message fails the comparison.
// Exceptions of other types pass through.
VEMASimpleFactory2::STATE_ERROR refusalOf(RecordingServer& server, const CWireObject& bag) {
    try {
        server.triggerStateChangeNotifications(&bag);
    } catch (const VEMASimpleFactory2::STATE_ERROR error) {
        return error;
    }
    return VEMASimpleFactory2::UNKNOWN_MODEL_ERROR;
}

// An object without an id is listed as -1 rather than skipped, so the result keeps the length and
// order of the object list.
std::vector<std::int32_t> idsOf(const VEMASimpleFactory2::ObjectList& objects) {
    std::vector<std::int32_t> ids;
    for (const auto& object : objects) ids.push_back(longOf(*object, WP_SI_ID_N).value_or(-1));
    return ids;
}

TEST(ConfiguredServer, ANewOneIsStaleWantsToBeDisabledAndPublishesNothing) {
    const ServerFixture server;
    EXPECT_TRUE(server->isConfigStale());
    EXPECT_FALSE(server->getDesiredEnableState());
    EXPECT_TRUE(server->isDisabled());
    // A null message is allowed; with nothing published there is no response to return, and no
    // hook runs.
    EXPECT_EQ(server->triggerStateChangeNotifications(nullptr), nullptr);
    EXPECT_THAT(server->calls(), IsEmpty());
}

TEST(ConfiguredServer, TheRequiredPropertiesAreAppendedInTheirOrder) {
    using Function = void (*)(std::vector<std::int32_t>&);
    const struct {
        Function function;
        std::vector<std::int32_t> ids;
    } cases[] = {
        {VEMASimpleFactory2::GetRequiredServerProperties, {2458, 2510, 36, 238, 235, 2392, 2396}},
        {VEMASimpleFactory2::GetRequiredServiceProperties, {2518, 2394}},
        {VEMASimpleFactory2::GetRequiredInstallProperties, {2457}},
        {VEMASimpleFactory2::GetRequiredEnterpriseNodeProperties, {2457}},
        {VEMASimpleFactory2::GetRequiredContainerProperties, {2518}},
    };
    for (const auto& [function, ids] : cases) {
        // Starting with 7 and 8 shows that the functions append and do not clear what the caller
        // already collected.
        std::vector<std::int32_t> out = {7, 8};
        function(out);
        std::vector<std::int32_t> expected = {7, 8};
        expected.insert(expected.end(), ids.begin(), ids.end());
        EXPECT_THAT(out, ElementsAreArray(expected));
    }
}

TEST(ConfiguredServer, AFirstFullMessageWithoutParametersEnablesAServerThatOverridesNothing) {
    const ServerFixture server;
    // The hooks are left at their defaults here, so the server answers the configuration change
    // itself: no edge declares parameters, hence error 0 and SI_DISABLED false.
    const auto response = respond(*server, message(ServerObject().at(4).targeting(false)));
    EXPECT_EQ(boolOf(*response, WP_SI_DISABLED_N), false);
    EXPECT_EQ(longOf(*response, WP_SI_CONFIG_ERROR_N), 0);
    EXPECT_EQ(longOf(*response, WP_SI_OBJ_VERSION_N), 4);
    EXPECT_FALSE(server->isDisabled());
    EXPECT_TRUE(server->getDesiredEnableState());
    EXPECT_EQ(readableAnsi(server->getServerToken()), "token-1");
    EXPECT_THAT(server->calls(), ElementsAre("enable 1", "token token-1", "config"));

    // The response has been handed back: the next message makes a new one, and the token hook stays quiet.
    const auto next = respond(*server, message(ServerObject().at(5).targeting(false)));
    // The first response is still held, so its address cannot be reused and differing pointers do
    // mean two objects.
    EXPECT_NE(next.get(), response.get());
    // The second message does not call the configuration hook, so nothing new was published and
    // the error code is absent rather than 0.
    EXPECT_EQ(longOf(*next, WP_SI_CONFIG_ERROR_N), std::nullopt);
    // The list accumulates over both messages: the last two entries belong to the second one,
    // which adds no further "config".
    EXPECT_THAT(server->calls(), ElementsAre("enable 1", "token token-1", "config", "enable 1", "token token-1"));
}

TEST(ConfiguredServer, TheDefaultHandlerRefusesDeclaredParametersItCannotCheck) {
    const ServerFixture server;
    const CapturedDiagnostics diagnostics;
    ServerObject object = ServerObject().targeting(false);
    // One declared parameter on one edge is enough for the refusal; the edge for kReport declares
    // none. The default handler then publishes error 1 and a target of disabled, overriding the
    // message's wish to enable.
    object.services = listOf({edge(kCache, 1, longParams({{u"Threads", 4}})), edge(kReport, 1)});
    const auto response = respond(*server, message(object));
    EXPECT_EQ(longOf(*response, WP_SI_CONFIG_ERROR_N), 1);
    EXPECT_EQ(boolOf(*response, WP_SI_DISABLED_N), true);
    EXPECT_EQ(boolOf(*response, WP_SI_DISABLED_TARGET_N), true);
    EXPECT_TRUE(server->isDisabled());
    EXPECT_THAT(diagnostics.assertions(), Contains(HasSubstr("servers that have services with SI_CONFIG parameters")));
}

TEST(ConfiguredServer, AFirstServerObjectWithoutAVersionIsIgnoredUntilOneHasIt) {
    const ServerFixture server;
    const CapturedDiagnostics diagnostics;
    CWireObject unversioned = ServerObject().targeting(false).bag();
    unversioned.RemovePropW(WP_SI_OBJ_VERSION_N);
    const CWireObject first = message(unversioned);
    EXPECT_EQ(server->triggerStateChangeNotifications(&first), nullptr);
    EXPECT_THAT(server->calls(), IsEmpty());
    // The ignored message must not count as the first full one, so an update is still refused as
    // coming too early. Once a versioned object has arrived, the same kind of update gets a
    // response.
    EXPECT_EQ(refusalOf(*server, message(ServerObject().asUpdate())), VEMASimpleFactory2::MODEL_NOT_INITIALIZED);
    respond(*server, message(ServerObject().targeting(false)));
    EXPECT_TRUE(respond(*server, message(ServerObject().at(2).asUpdate())));
}

TEST(ConfiguredServer, AServerObjectThatCannotBeAnsweredFailsThePublicationNotTheMessage) {
    const ServerFixture server;
    const CapturedDiagnostics diagnostics;
    CWireObject untyped = ServerObject().targeting(false).bag();
    // Without its type the stored server object cannot serve as source for a response to the
    // configuration. The message still gets its response, but that one has no error code, and the
    // failure shows up in the assertions.
    untyped.RemovePropW(WP_SI_OBTYPE_N);
    const auto response = respond(*server, message(untyped));
    EXPECT_EQ(longOf(*response, WP_SI_CONFIG_ERROR_N), std::nullopt);
    EXPECT_THAT(diagnostics.assertions(), Contains(HasSubstr("Missing si_obtype property on source server object.")));
    EXPECT_THAT(diagnostics.assertions(), Contains(HasSubstr("publication of server configuration failed")));
    // Keeps the failure from being reported as a lack of memory.
    EXPECT_THAT(diagnostics.assertions(), Not(Contains(HasSubstr("Out of memory"))));
}

TEST(ConfiguredServer, AMessageWithoutServerStoresWhatItBringsAndIsRefused) {
    const ServerFixture server;
    const CapturedDiagnostics diagnostics;
    CWireObject bag = message(ServerObject());
    bag.RemovePropW(WP_SI_SERVER_N);
    // The refusal does not undo what was stored before it: the node objects and the token from
    // this message can be read below.
    EXPECT_EQ(refusalOf(*server, bag), VEMASimpleFactory2::INCOMPLETE_MODEL);
    EXPECT_THAT(diagnostics.traces(), Contains(HasSubstr("caught incomplete model exception")));
    VEMASimpleFactory2::ObjectList nodes;
    EXPECT_TRUE(server->getParentEnterpriseNodeObject(nodes));
    EXPECT_THAT(idsOf(nodes), ElementsAre(kNode));
    EXPECT_EQ(readableAnsi(server->getServerToken()), "token-1");

    // The parent objects came before; a message of the server alone completes the model.
    const CWireObject serverAlone = message(ServerObject().targeting(false), /*withParents=*/false);
    // The same message without parents is refused by a fresh server, as the next test shows; here
    // it is accepted because the parents were kept from the refused message.
    EXPECT_TRUE(server->triggerStateChangeNotifications(&serverAlone));
}

TEST(ConfiguredServer, AServerWithoutItsParentObjectsIsRefused) {
    const ServerFixture server;
    const CapturedDiagnostics diagnostics;
    EXPECT_EQ(refusalOf(*server, message(ServerObject(), /*withParents=*/false)), VEMASimpleFactory2::INCOMPLETE_MODEL);
    EXPECT_THAT(diagnostics.assertions(), Contains(HasSubstr("missing services")));
    EXPECT_THAT(diagnostics.assertions(), Contains(HasSubstr("the incoming message is incomplete.")));
    EXPECT_THAT(server->calls(), IsEmpty());
}

TEST(ConfiguredServer, AnUpdateBeforeTheFirstFullMessageIsRefused) {
    const ServerFixture server;
    const CapturedDiagnostics diagnostics;
    EXPECT_EQ(refusalOf(*server, message(ServerObject().asUpdate())), VEMASimpleFactory2::MODEL_NOT_INITIALIZED);
    EXPECT_THAT(diagnostics.traces(), Contains(HasSubstr("incremental message rejected")));
    // Needed just as the output argument of getConfigInfo, which returns false as long as no model
    // exists.
    bool unused = true;
    CSmartRefCountPtr<const CWireObject> services;
    CSmartRefCountPtr<const CWireObject> containers;
    EXPECT_FALSE(server->getConfigInfo(true, services, containers, unused));
    // The refusal leaves no lasting state: a full message is accepted afterwards.
    EXPECT_TRUE(respond(*server, message(ServerObject())));
}

TEST(ConfiguredServer, WhatAHookThrowsReachesTheCallerAndLeavesThePublicationPending) {
    const ServerFixture server;
    server->onConfigChange = kNothing;
    server->onToken = kNothing;
    respond(*server, message(ServerObject().targeting(false)));
    // Leaves a response with error 9 pending, which the failing message must not consume.
    ASSERT_TRUE(server->publishServerDisabledWithError(9));
    // This runs in the middle of message handling. The exception is logged as unexpected but
    // reaches the caller with its own type, not turned into a STATE_ERROR.
    server->onEnable = [](RecordingServer&) { throw std::runtime_error("hook failed"); };
    const CapturedDiagnostics diagnostics;
    const CWireObject bag = message(ServerObject().at(2).targeting(false));
    EXPECT_THROW(server->triggerStateChangeNotifications(&bag), std::runtime_error);
    EXPECT_THAT(diagnostics.assertions(),
                Contains(HasSubstr("triggerStateChangeNotifications - Unexpected exception")));
    server->onEnable = nullptr;
    // Once the hook no longer throws, the next message delivers the error 9 that was published
    // before the failure.
    EXPECT_EQ(longOf(*respond(*server, message(ServerObject().at(3))), WP_SI_CONFIG_ERROR_N), 9);
}

TEST(ConfiguredServer, MalformedArraysCountAsAbsentAndAreReported) {
    // Builds a valid message and applies one change to it, so a row differs from an acceptable
    // message in that single point.
    const auto serverArray = [](auto&& change) {
        CWireObject bag = message(ServerObject());
        change(bag);
        return bag;
    };
    // The total of the server array has to be exactly 1: both 2 and -1 count as not unique, while
    // a missing total counts as malformed. The last two rows put a number where the element or the
    // whole array should be a bag.
    const struct {
        CWireObject bag;
        const char* assertion;
    } cases[] = {
        {serverArray([](CWireObject& bag) { bag.SetPropBag(WP_SI_SERVER_N).SetPropLong(WP_SI_TOTAL_N, 2); }),
         "ExtractServer - server is not unique; can not extract node."},
        {serverArray([](CWireObject& bag) { bag.SetPropBag(WP_SI_SERVER_N).SetPropLong(WP_SI_TOTAL_N, -1); }),
         "ExtractServer - server is not unique; can not extract node."},
        {serverArray([](CWireObject& bag) { bag.SetPropBag(WP_SI_SERVER_N).RemovePropW(WP_SI_TOTAL_N); }),
         "ExtractServer - malformed si_total array for server"},
        {serverArray([](CWireObject& bag) {
             // The element has to be removed first, because a setter refuses to change the kind of
             // an existing property.
             bag.SetPropBag(WP_SI_SERVER_N).RemovePropW(listElementId(1));
             bag.SetPropBag(WP_SI_SERVER_N).SetPropLong(listElementId(1), 5);
         }),
         "ExtractServer - Malformed server array"},
        {serverArray([](CWireObject& bag) {
             bag.RemovePropW(WP_SI_SERVER_N);
             bag.SetPropLong(WP_SI_SERVER_N, 1);
         }),
         "requested array [prop id 80] is not a property bag"},
    };
    for (const auto& [bag, assertion] : cases) {
        const ServerFixture server;
        const CapturedDiagnostics diagnostics;
        // Whatever the damage, the caller sees the same error as for a message without a server;
        // the assertion text is what names the cause.
        EXPECT_EQ(refusalOf(*server, bag), VEMASimpleFactory2::INCOMPLETE_MODEL) << assertion;
        EXPECT_THAT(diagnostics.assertions(), Contains(HasSubstr(assertion)));
    }
}

TEST(ConfiguredServer, WhatTheModelStoresIsItsOwn) {
    const ServerFixture server;
    CWireObject bag = message(ServerObject().targeting(false));
    respond(*server, bag);

    // The caller goes on using its message bag, as a program that reuses one does.
    CWireObject& node = bag.SetPropBag(WP_SI_ENTERPRISENODE_N).SetPropBag(listElementId(1));
    node.SetPropString(WP_SI_NAME_N, u"Changed");
    node.SetPropBag(WP_SI_PLACEHOLDERS_N).SetPropBag(listElementId(1)).SetPropString(WP_SI_VALUE_N, u"/elsewhere");
    bag.SetPropBag(WP_SI_SERVICES_N).SetPropBag(listElementId(1)).SetPropString(WP_SI_NAME_N, u"Changed");
    CWireObject& serverObject = bag.SetPropBag(WP_SI_SERVER_N).SetPropBag(listElementId(1));
    // The edge lies deeper, inside the server object. Its version becomes 9 here, while the model
    // must still say 1.
    serverObject.SetPropBag(WP_SI_HOSTED_SERVICES_N).SetPropBag(listElementId(1)).SetPropLong(WP_SI_OBJ_VERSION_N, 9);

    VEMASimpleFactory2::ObjectList nodes;
    ASSERT_TRUE(server->getParentEnterpriseNodeObject(nodes));
    SWCharString name;
    nodes.at(0)->GetPropString(WP_SI_NAME_N, name);
    EXPECT_EQ(readableAnsi(name), "Node");
    VEMASimpleFactory2::PlaceholderMap placeholders;
    ASSERT_TRUE(server->getPlaceholderMap(placeholders));
    EXPECT_EQ(readableAnsi(placeholders[u"ROOT"]), "/srv/node");
    VEMASimpleFactory2::ObjectList services;
    ASSERT_TRUE(server->getParentServiceObjects(services));
    services.at(0)->GetPropString(WP_SI_NAME_N, name);
    EXPECT_EQ(readableAnsi(name), "Cache");
    const auto cacheEdge = server->getServiceEdge(kCache);
    ASSERT_TRUE(cacheEdge);
    EXPECT_EQ(longOf(*cacheEdge, WP_SI_OBJ_VERSION_N), 1);
}

TEST(ConfiguredServer, ModelObjectsAreHandedOutInTheirIdlForms) {
    const ServerFixture server;
    CWireObject bag = message(ServerObject().targeting(false));
    CWireObject wide = infoObject(kCache, u"Cache");
    // The type is cut to 16 bits in the IDL form: 65537 is 65536 + 1, so objType is expected to be
    // 1.
    wide.SetPropLong(WP_SI_OBTYPE_N, 65537);
    CWireObject noId = infoObject(103, u"Third");
    noId.RemovePropW(WP_SI_ID_N);
    bag.SetPropBag(WP_SI_SERVICES_N) = listOf({wide, infoObject(kReport, u"Report"), noId});
    respond(*server, bag);

    const CapturedDiagnostics diagnostics;
    VEMASimpleFactory2::InfoObjects services;
    // One object without an id makes the call return false, yet the other two are still handed
    // out, so a caller can get a usable list together with a failure.
    EXPECT_FALSE(server->getParentServiceObjects(services));
    ASSERT_EQ(services->length(), 2U);
    EXPECT_EQ(services[0].objType, 1);
    EXPECT_EQ(services[0].uid, std::uint32_t{kCache});
    EXPECT_EQ(services[1].name.view(), u"Report");
    // Both sides are brought to the same text form by MakeURLA, so the comparison is about
    // content.
    EXPECT_EQ(CWireObject(services[1].propBag).MakeURLA(), infoObject(kReport, u"Report").MakeURLA());
    EXPECT_THAT(diagnostics.assertions(), ElementsAre(HasSubstr("src is missing SI_ID property")));

    VEMASimpleFactory2::InfoObjects3 nodes;
    ASSERT_TRUE(server->getParentEnterpriseNodeObject(nodes));
    VEMASimpleFactory2::ObjectList nodeBags;
    server->getParentEnterpriseNodeObject(nodeBags);
    // For the node, the text in the IDL structure must equal what MakeURLA(0, 0) gives for the
    // stored bag, and the schedule and processing parts stay empty.
    EXPECT_EQ(std::string(nodes[0].propBag.view()), std::string(nodeBags.at(0)->MakeURLA(0, 0)));
    EXPECT_EQ(std::string(nodes[0].scheduleInfo.view()), "");
    EXPECT_EQ(std::string(nodes[0].processingInfo.view()), "");
}

TEST(ConfiguredServer, TheNodeOfAReleasedMessageStaysInTheModel) {
    const ServerFixture server;
    {
        // The message is destroyed at the end of this block, so the node read afterwards has to be
        // held by the model.
        const CWireObject bag = message(ServerObject().targeting(false));
        respond(*server, bag);
    }
    VEMASimpleFactory2::InfoObjects nodes;
    ASSERT_TRUE(server->getParentEnterpriseNodeObject(nodes));
    ASSERT_EQ(nodes->length(), 1U);
    EXPECT_EQ(nodes[0].uid, std::uint32_t{kNode});
    EXPECT_EQ(nodes[0].name.view(), u"Node");
}

TEST(ConfiguredServer, ListsWithAHugeTotalAreWalkedByWhatTheyHold) {
    const ServerFixture server;
    // Without these two lines the default handler would answer the declared Threads parameter with
    // a refusal of its own.
    server->onConfigChange = kNothing;
    server->onToken = kNothing;
    ServerObject object = ServerObject().targeting(false);
    object.services = listOf({edge(kCache, 1, longParams({{u"Threads", 4}}))});
    // The list holds one edge but claims 2147483647. Walking or reserving by that total would make
    // this message impractically slow or exhaust memory.
    object.services->SetPropLong(WP_SI_TOTAL_N, INT_MAX);
    respond(*server, message(object));

    // The model's list claims more edges than it has, so the next message cannot be checked against it.
    const CapturedDiagnostics diagnostics;
    // The raised version rules out an outdated server object as the reason for the null result,
    // leaving the edge list as the cause.
    object.version = 2;
    const CWireObject next = message(object);
    EXPECT_EQ(server->triggerStateChangeNotifications(&next), nullptr);
    EXPECT_THAT(diagnostics.assertions(), Contains(HasSubstr("malformed array property bag of edges")));
}

}  // namespace
}  // namespace test
