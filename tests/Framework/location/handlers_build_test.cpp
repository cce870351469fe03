// The default handler's building side: filling the cache from a directory, pinging servers marked as failed, ageing,
// choosing a server, and the fallback of a preferred group.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "handlers_support.h"
#include "held_directory.h"
#include "kepframework/framework_exception.h"
#include "kepframework/server_controller.h"
#include "support/diagnostics.h"
#include "support/ports.h"
#include "support/process.h"
#include "support/sample_factory.h"
#include "support/waiting.h"
#include "tnlib/clock.h"
#include "tnlib/date_time.h"

namespace {

using namespace Keplibhelper400;
using test::BagSet;
using test::DirectoryBag;
using test::ListDirectory;
using test::names;
using test::spec;
using test::validity;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

/// Reaches what derived handlers may use.
class OpenHandler : public AbstractServerHandler {
public:
    using AbstractServerHandler::m_selectionCounters;
    using AbstractServerHandler::setTimeoutPolicy;
};

// Fixture for tests that fill a handler's cache from a made-up directory and read back what was
// filed. GoogleTest makes a new fixture object for each test, so every test begins with a fresh
// handler, which build(), cached() and the tests then share.
class BuildTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::startServiceManager(); }

    /// Builds from a directory that knows `bags`, as the central server cms1 of the cluster @c would.
    void build(std::vector<DirectoryBag> bags, const char16_t* cms = u"cms1", const char16_t* cluster = u"@c") {
        // The spec names no server, so the handler asks for every page server that the directory
        // lists. The kind is fixed, and only the central server and the cluster vary between
        // tests.
        TNLib400::CSmartRefCountPtr<IDirectory> directory = new ListDirectory(std::move(bags));
        handler->buildServerInfo(spec(u"", u"pageserver", cms, cluster), u"", directory);
    }
    std::vector<test::Bag> cached() {
        BagSet bags;
        handler->getServers()->bags(bags);
        return {bags.begin(), bags.end()};
    }
    // Uses EXPECT because ASSERT macros can't be used in a function that returns a value. An empty
    // cache therefore still needs the guard, which returns a null bag instead of calling front()
    // on an empty vector.
    test::Bag only() {
        const std::vector<test::Bag> bags = cached();
        EXPECT_EQ(bags.size(), 1U);
        return bags.empty() ? test::Bag() : bags.front();
    }
    /// What the cache says of a server that failed and is read again with `ior`.
    std::int32_t rebuiltAfterFailure(const std::u16string& ior) {
        // The first build only puts the server into the cache and the invalidation marks it as
        // failed. The second build then finds that mark and has to ping `ior`. Since the mark is
        // set anew each time, a test may call this several times in a row, whatever the call
        // before left behind.
        build({{u"a"}});
        handler->invalidateServer(spec(u"a"));
        build({{.name = u"a", .ior = ior}});
        return validity(only());
    }

    TNLib400::CSmartRefCountPtr<OpenHandler> handler = new OpenHandler;
};

/// A reference to a loopback port that refuses connections.
std::u16string refusedIor(const test::Port& port) {
    return TNLib400::SWCharStringFromAnsi("corbaloc:iiop:127.0.0.1:" + std::to_string(port.number) + "/Factory");
}

TEST_F(BuildTest, AServerAliveAndEnabledIsCachedValidWithoutAPing) {
    const std::int32_t before = TNLib400::STime::GetCurrentTime().GetTotalMilliseconds();
    // The test keeps the pointer of the concrete type to read the recorded queries, and passes a
    // second one of the interface type to the handler.
    TNLib400::CSmartRefCountPtr<ListDirectory> directory = new ListDirectory({{u"a"}});
    TNLib400::CSmartRefCountPtr<IDirectory> asDirectory = directory;
    handler->buildServerInfo(spec(u"", u"pageserver", u"cms1", u"@c"), u"ignored", asDirectory);

    ASSERT_EQ(directory->specs.size(), 1U);
    // The text "ignored" that was passed as the second argument leaves no trace in the URI of the
    // query.
    EXPECT_EQ(directory->uris[0], u"vema:iiop://;S2SDSCVRY=true");
    EXPECT_EQ(directory->propertyLists[0], AbstractServerHandler::DEFAULT_QUERY_IDS);
    EXPECT_EQ(directory->matchModes[0], 0);
    const test::Bag bag = only();
    EXPECT_EQ(validity(bag), AbstractServerHandler::VALID);  // the reference is no reference: a ping would fail
    EXPECT_EQ(test::text(bag, AbstractServerHandler::SERVER_NAME), u"a");
    EXPECT_EQ(test::text(bag, AbstractServerHandler::DMR_NAME), u"cms1");
    EXPECT_EQ(test::text(bag, WP_SI_CLUSTER_NAME_N), u"@c");
    // Ages are compared instead of raw stamps, so a wrap of the millisecond count between the two
    // doesn't matter. With before at 100, the stamp at 105 and the clock at 110, the ages are 5
    // and 10: the smaller age shows that the stamp was taken during the build.
    EXPECT_LE(TNLib400::millisecondsSince(test::number(bag, AbstractServerHandler::SERVER_TIMESTAMP)),
              TNLib400::millisecondsSince(before));
}

// Four references are read again after a failure: one to a live object, one to an object that is
// gone, an empty one and a nil one. Only the first may turn the failed mark back into a valid one.
TEST_F(BuildTest, AFailedServerIsPingedWhenItIsReadAgain) {
    const CORBA_Object_var live = new test::SampleFactory;
    EXPECT_EQ(rebuiltAfterFailure(TNLib400::SWCharStringFromAnsi(test::iorOf(live))), AbstractServerHandler::VALID);

    const CORBA_Object_var gone = new test::SampleFactory;
    // The text is taken before the object is disconnected, so it is a proper reference to
    // something that no longer answers.
    const std::string goneIor = test::iorOf(gone);
    test::loopbackOrb()->disconnect(gone);
    EXPECT_EQ(rebuiltAfterFailure(TNLib400::SWCharStringFromAnsi(goneIor)), AbstractServerHandler::INVALID_FAILED);

    EXPECT_EQ(rebuiltAfterFailure(u""), AbstractServerHandler::INVALID_FAILED);

    // A nil reference also has a text form, which parses without error and gives no object to
    // ping, so it is a case apart from the empty text. The String_var frees the ORB's string once
    // std::string has copied it.
    const std::string nilIor = CORBA_String_var(test::loopbackOrb()->object_to_string(nullptr)).in();
    EXPECT_EQ(rebuiltAfterFailure(TNLib400::SWCharStringFromAnsi(nilIor)), AbstractServerHandler::INVALID_FAILED);
}

TEST_F(BuildTest, AFailedServerThatCannotBeReachedStaysFailedAndIsTraced) {
    const test::Port refusing;
    const test::CapturedDiagnostics diagnostics;
    EXPECT_EQ(rebuiltAfterFailure(refusedIor(refusing)), AbstractServerHandler::INVALID_FAILED);
    // Both conditions apply to the same trace: it names the central server and the server, and
    // something follows "reason:" before the line ends.
    EXPECT_THAT(diagnostics.traces(),
                Contains(AllOf(HasSubstr("server probably has crashed, cms=cms1, name=a, reason:"),
                               Not(HasSubstr("reason:\n")))));
}

// The mark is set under cms1 and the rebuild comes through cms2. If the mark were missed, the
// server would be filed as valid without a ping, as one that never failed is, so the failed state
// proves that it was found.
TEST_F(BuildTest, AFailedMarkIsFoundUnderAnotherCentralServerOfTheCluster) {
    const test::Port refusing;
    build({{u"a"}}, u"cms1");
    handler->invalidateServer(spec(u"a"));
    build({{.name = u"a", .ior = refusedIor(refusing)}}, u"cms2");
    BagSet current;
    // False asks for bags of any validity; with true, the failed one would be left out and the set
    // would be empty.
    handler->queryServer(spec(u"a", u"pageserver", u"cms2"), false, current);
    ASSERT_EQ(current.size(), 1U);
    EXPECT_EQ(validity(*current.begin()), AbstractServerHandler::INVALID_FAILED);
}

// The server is marked as failed first, since only then would a build ping it. A ping of the
// refusing port would leave INVALID_FAILED and a crash trace, so plain INVALID and no such trace
// show that the directory's own word was enough.
TEST_F(BuildTest, AServerNotAliveOrDisabledIsInvalidWithoutAPing) {
    const test::Port refusing;
    for (const DirectoryBag& row : {DirectoryBag{.name = u"a", .alive = 0, .ior = refusedIor(refusing)},
                                    DirectoryBag{.name = u"a", .disabled = true, .ior = refusedIor(refusing)}}) {
        build({{u"a"}});
        handler->invalidateServer(spec(u"a"));
        // Made anew in each round, after the invalidation, so that it holds the traces of this one
        // build.
        const test::CapturedDiagnostics diagnostics;
        build({row});
        EXPECT_EQ(validity(only()), AbstractServerHandler::INVALID);
        EXPECT_THAT(diagnostics.traces(), Not(Contains(HasSubstr("probably has crashed"))));
    }
}

// The second directory no longer lists b, yet b stays cached: a build replaces what it was told
// about and removes nothing else.
TEST_F(BuildTest, ARebuildReplacesTheServersBagsAndKeepsTheOthers) {
    build({{u"a"}, {u"b"}});
    // Holding the old bags keeps them alive through the rebuild, so the new bag of a can't take an
    // old one's address and pass for it.
    const std::vector<test::Bag> first = cached();
    build({{u"a"}});
    const std::vector<test::Bag> second = cached();
    ASSERT_EQ(second.size(), 2U);
    BagSet a;
    handler->queryServer(spec(u"a"), false, a);
    ASSERT_EQ(a.size(), 1U);
    EXPECT_THAT(first, Not(Contains(*a.begin())));
}

TEST_F(BuildTest, BuildClusterInfoAsksForEveryServerOfTheKind) {
    TNLib400::CSmartRefCountPtr<ListDirectory> directory = new ListDirectory({{u"a"}});
    TNLib400::CSmartRefCountPtr<IDirectory> asDirectory = directory;
    // The spec names server a, but the query must go out with an empty name and the same cluster.
    handler->buildClusterInfo(spec(u"a", u"pageserver", u"cms1", u"@c"), u"", asDirectory);
    ASSERT_EQ(directory->specs.size(), 1U);
    EXPECT_EQ(directory->specs[0]->getName(), u"");
    EXPECT_EQ(directory->specs[0]->getCluster(), u"@c");
}

/// The IOR that the process's service manager looks up for the spec, or "code N" for its failure.
std::u16string lookUpIor(ServerSpecPtr asked) {
    // Look-ups run on plain threads here, where an escaping exception would end the process. The
    // failure becomes a text instead, "code 3" for an error code of 3, which a comparison of
    // results then shows.
    try {
        return ServiceMgrFactory::getServiceMgr()->getVEMAFactoryIOR(asked, u"");
    } catch (const KEPFrameworkException& failure) {
        return u"code " + TNLib400::SWCharStringFromAnsi(std::to_string(static_cast<int>(failure.errCode())));
    }
}

// Empty fields of the spec widen the clear: without a central server it covers the kind
// everywhere, and without a kind as well it covers everything.
void clearCache(ServerSpecPtr cleared) {
    ServiceMgrFactory::getServiceMgr()->clearServerInfo(cleared);
}

void use(const TNLib400::CSmartRefCountPtr<IDirectory>& directory) {
    ServiceMgrFactory::getServiceMgr()->setDirectory(directory);
}

// Counts all such traces that the capture holds, including those of waits that have ended. A test
// that needs the number of new waits must subtract a count taken before.
std::size_t waitingBuilds(const test::CapturedDiagnostics& diagnostics) {
    const std::vector<std::string> traces = diagnostics.traces();
    return static_cast<std::size_t>(std::count_if(traces.begin(), traces.end(), [](const std::string& trace) {
        return trace.find("waiting for another thread's build") != std::string::npos;
    }));
}

/// The process's service manager asks the directory for the test's length, with nothing cached before.
class ManagerBuildTest : public BuildTest {
protected:
    // The service manager belongs to the process, so its cache outlives each test and has to be
    // emptied before the next one.
    void SetUp() override { clearCache(spec(u"", u"")); }
    void TearDown() override { use(nullptr); }
};

/// A look-up's build waits long for its directory's answer. Meanwhile gamma dies and is listed dead, and another thread
/// clears the cache and looks up again. When the held answer comes, it must not make gamma valid again over the newer
/// answer: gamma is handed out no more. A clear of the kind at every central server, or of everything, spans the
/// held build's servers, and holds as well as one of just them.
TEST_F(BuildTest, AnAnswerHeldBackIsNotFiledOverANewerOne) {
    const auto lookUp = [] { return lookUpIor(spec(u"", u"pageserver", u"cms1", u"@held")); };
    for (const test::Spec& cleared :
         {spec(u"", u"pageserver", u"cms1", u"@held"), spec(u"", u"pageserver"), spec(u"", u"")}) {
        // The rounds look up the same servers, so what the previous round cached would otherwise
        // answer and no build would be held.
        clearCache(spec(u"", u""));
        const TNLib400::CSmartRefCountPtr<test::HeldDirectory> directory =
            new test::HeldDirectory({{.name = u"alpha", .ior = u"IOR:alpha"},
                                     {.name = u"beta", .ior = u"IOR:beta"},
                                     {.name = u"gamma", .ior = u"IOR:gamma"}});
        use(directory);
        const test::CapturedDiagnostics diagnostics;
        std::thread held(lookUp);
        // Gamma may be listed dead only after the first query is being held, or the held answer
        // wouldn't be the older one. The check is an EXPECT because an ASSERT would leave the
        // function with a running thread still joinable, and that ends the process.
        EXPECT_TRUE(test::eventually([&] { return directory->hold().holding(); }));
        directory->listDead(u"gamma");
        std::atomic<bool> lookedUpAgain{false};
        std::thread again([&] {
            clearCache(cleared);
            lookUp();
            lookedUpAgain = true;
        });
        // Either outcome will do: the second thread got through by itself, or it waits for the
        // held build. Releasing the answer before one of these is seen could let the first build
        // end before the clear, and nothing would overlap.
        EXPECT_TRUE(test::eventually([&] { return lookedUpAgain || waitingBuilds(diagnostics) > 0; }));
        directory->hold().letGo();
        held.join();
        again.join();
        std::set<std::u16string> handedOut;
        // Valid servers are handed out in turn, so six look-ups go twice round three servers. Had
        // gamma become valid again, it would show up among them.
        for (int i = 0; i < 6; ++i) handedOut.insert(lookUp());
        EXPECT_THAT(handedOut, ElementsAre(u"IOR:alpha", u"IOR:beta"))
            << "after a clear of " << TNLib400::SAnsiStringFromWide(cleared->toString());
    }
    // This test uses the plain fixture, which has no TearDown that takes the directory away from
    // the process's manager.
    use(nullptr);
}

/// While a build of the parameter's kind at near1 waits for its answer, what fills other entries of the cache goes on:
/// other kinds at near1, and the same kind at near2, each cleared first or built for the first time. What would have
/// to file over the held answer, or clear it, waits for it: a look-up of the same servers after their clear, and a
/// clear of the kind everywhere. Page servers have the default handler, and "vuz" servers a handler of their own.
class HeldBuild : public ManagerBuildTest, public ::testing::WithParamInterface<const char16_t*> {};

TEST_P(HeldBuild, WaitsOnlyForTheBuildsAndClearsOfTheServersThatItFills) {
    const TNLib400::CSmartRefCountPtr<test::HeldDirectory> directory =
        new test::HeldDirectory({{.name = u"pages", .ior = u"IOR:pages"},
                                 {.name = u"vuzes", .kind = u"vuz", .ior = u"IOR:vuz"},
                                 {.name = u"files", .kind = u"fileserver", .ior = u"IOR:files"},
                                 {.name = u"events", .kind = u"eventserver", .ior = u"IOR:events"}});
    use(directory);
    const char16_t* const heldKind = GetParam();
    // This compares pointers and not texts. It works because the parameter list passes
    // ServerKinds::VUZ itself; a separate literal with the same letters need not match.
    const char16_t* const ior = heldKind == ServerKinds::VUZ ? u"IOR:vuz" : u"IOR:pages";
    const auto at = [](const char16_t* kind, const char16_t* cms) { return spec(u"", kind, cms, u"@near"); };
    const test::CapturedDiagnostics diagnostics;
    std::thread held([&] { lookUpIor(at(heldKind, u"near1")); });
    EXPECT_TRUE(test::eventually([&] { return directory->hold().holding(); }));

    struct Row {
        const char16_t* kind;
        const char16_t* cms;
        bool clears;
        bool looksUp;
        const char16_t* expected;
        // Rows that only clear keep this value, which is also what they expect.
        std::u16string found = u"none";
    };
    // The threads work on references to these rows, so neither vector may grow or shrink once the
    // first thread has started.
    std::vector<Row> going = {{u"fileserver", u"near1", true, true, u"IOR:files"},
                              {u"eventserver", u"near1", false, true, u"IOR:events"},
                              {heldKind, u"near2", true, true, ior},
                              {u"eventserver", u"near2", false, true, u"IOR:events"},
                              {u"eventserver", u"near2", true, false, u"none"}};
    // The first row clears and reads again the very servers that the held build fills; the second
    // has an empty central server, so its clear spans near1 too.
    std::vector<Row> waiting = {{heldKind, u"near1", true, true, ior}, {heldKind, u"", true, false, u"none"}};
    std::atomic<std::size_t> ended{0};
    const auto run = [&](Row& row) {
        if (row.clears) clearCache(at(row.kind, row.cms));
        if (row.looksUp) row.found = lookUpIor(at(row.kind, row.cms));
        // Counted last, so a row is counted only when both its clear and its look-up are over.
        ++ended;
    };
    std::vector<std::thread> threads;
    for (Row& row : going) threads.emplace_back(run, std::ref(row));
    // The answer at near1 is still held here, so all five rows can end only if none of them waits
    // for that build.
    EXPECT_TRUE(test::eventually([&] { return ended == going.size(); }))
        << ended << " of " << going.size() << " ended while the build at near1 waited";
    // Rows that went on may have waited briefly for each other, so the traces so far are taken as
    // the base.
    const std::size_t waitedBefore = waitingBuilds(diagnostics);
    for (Row& row : waiting) {
        threads.emplace_back(run, std::ref(row));
        // The threads are started one by one, and each must be seen waiting before the next
        // starts. With five rows in `going`, the first gives 6 - 5 = 1 new wait and the second 7 -
        // 5 = 2.
        const std::size_t queued = threads.size() - going.size();
        EXPECT_TRUE(test::eventually([&] { return waitingBuilds(diagnostics) == waitedBefore + queued; }));
    }
    EXPECT_TRUE(directory->hold().holding());
    EXPECT_EQ(ended, going.size()) << "a look-up or clear of the held build's servers went ahead of it";
    // Must come before the joins, since the held thread and the waiting ones can't end without the
    // answer.
    directory->hold().letGo();
    held.join();
    for (std::thread& thread : threads) thread.join();
    // All threads are joined by now, so the results can be read without a lock.
    for (const std::vector<Row>* rows : {&going, &waiting}) {
        for (const Row& row : *rows) {
            EXPECT_EQ(row.found, row.expected)
                << TNLib400::SAnsiStringFromWide(row.kind) << " at " << TNLib400::SAnsiStringFromWide(row.cms);
        }
    }
}

// The kind becomes part of the test's name, where GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(ManagerBuildTest, HeldBuild, ::testing::Values(u"pageserver", ServerKinds::VUZ),
                         [](const auto& row) { return TNLib400::SAnsiStringFromWide(row.param); });

/// A validation of server a that may take no other waits for a build that reads only server b again. Once that build
/// is in, the validation asks for a itself, as it would have had it not waited: a, failed before, lives again.
TEST_F(ManagerBuildTest, AValidationThatWaitedTakesOnlyTheServerThatItNames) {
    const CORBA_Object_var live = new test::SampleFactory;
    const std::u16string liveIor = TNLib400::SWCharStringFromAnsi(test::iorOf(live));
    // Server b can do without a real reference: it never fails in this test, so no build pings it.
    // Server a needs a live one, because its failed mark must be lifted by a ping.
    const std::vector<DirectoryBag> servers = {{.name = u"a", .ior = liveIor}, {.name = u"b", .ior = u"IOR:b"}};
    use(new ListDirectory(servers));
    // Fills the cache with both servers, so that the invalidation below finds a to mark.
    EXPECT_EQ(lookUpIor(spec(u"a", u"pageserver", u"cms1", u"@named")), liveIor);
    const TNLib400::CSmartRefCountPtr<IServiceMgr> manager = ServiceMgrFactory::getServiceMgr();
    ServerController& controller = *ServerController::of(manager.get());
    controller.invalidate(spec(u"a", u"pageserver", u"cms1", u"@named"));

    const TNLib400::CSmartRefCountPtr<test::HeldDirectory> directory = new test::HeldDirectory(servers);
    use(directory);
    const test::CapturedDiagnostics diagnostics;
    std::thread rereading([&] {
        // Clearing b alone makes the held build one for b alone, and a keeps its failed mark
        // meanwhile.
        clearCache(spec(u"b", u"pageserver", u"cms1", u"@named"));
        lookUpIor(spec(u"b", u"pageserver", u"cms1", u"@named"));
    });
    EXPECT_TRUE(test::eventually([&] { return directory->hold().holding(); }));
    std::u16string validated;
    std::thread validating([&] {
        ServerSpecPtr named = new ServerSpec(u"a", u"pageserver", u"cms1", u"@named", false);
        try {
            validated = controller.validateServer(named, u"");
        } catch (const KEPFrameworkException& failure) {
            validated = u"code " + TNLib400::SWCharStringFromAnsi(std::to_string(static_cast<int>(failure.errCode())));
        }
    });
    // The answer is released only once the validation is seen waiting; otherwise it might run
    // after the build and never wait.
    EXPECT_TRUE(test::eventually([&] { return waitingBuilds(diagnostics) == 1; }));
    directory->hold().letGo();
    rereading.join();
    validating.join();
    // A validation returns the server's name, unlike a look-up, which returns its IOR.
    EXPECT_EQ(validated, u"a");
}

/// A directory that the program replaces while a look-up's build waits for its answer lives until that answer is in.
TEST_F(BuildTest, ADirectoryReplacedWhileABuildAsksItIsFreedOnlyOnceItHasAnswered) {
    const TNLib400::CSmartRefCountPtr<IServiceMgr> manager = ServiceMgrFactory::getServiceMgr();
    // The hold is shared with the test because it must still be there to ask after the directory
    // itself has been freed.
    const auto hold = std::make_shared<test::DirectoryHold>();
    // The test keeps no reference of its own to the directory. After the replacement below, only
    // the running build can keep it alive.
    manager->setDirectory(new test::HeldDirectory({{.name = u"alpha", .ior = u"IOR:alpha"}}, hold));
    std::u16string found;
    std::thread lookUp([&] {
        ServerSpecPtr asked = spec(u"", u"pageserver", u"cms1", u"@replaced");
        found = manager->getVEMAFactoryIOR(asked, u"");
    });
    EXPECT_TRUE(test::eventually([&] { return hold->holding(); }));
    manager->setDirectory(nullptr);
    hold->letGo();
    lookUp.join();
    EXPECT_FALSE(hold->freedWhileHeld());
    EXPECT_EQ(found, u"IOR:alpha");
}

TEST_F(BuildTest, ManageCacheAgesValidBagsOnly) {
    build({{u"a"}, {u"b"}, {u"c"}});
    handler->invalidateServer(spec(u"b"));
    // The bag is reached through a query and changed in place. The query for valid servers below
    // then leaves c out, so the set holds the cached bag itself and not a copy.
    BagSet c;
    handler->queryServer(spec(u"c"), false, c);
    (*c.begin())->SetProperty(AbstractServerHandler::SERVER_VALID, AbstractServerHandler::INVALID);

    // The real clock goes on too, so the bound is met with a second to spare.
    TNLib400::MonotonicClock::advance(std::chrono::milliseconds(59000));
    handler->manageCache();
    BagSet valid;
    handler->queryServer(spec(u""), true, valid);
    EXPECT_THAT(names(valid), ElementsAre(u"a"));

    // The two steps add up to 60001 ms, just past the bound of one minute. Server a turns from
    // valid to invalid (1), while the failed b keeps its 2 and c its 1.
    TNLib400::MonotonicClock::advance(std::chrono::milliseconds(1001));
    handler->manageCache();
    BagSet all;
    handler->queryServer(spec(u""), false, all);
    std::map<std::u16string, std::int32_t> marks;
    for (const test::Bag& bag : all) marks[test::text(bag, AbstractServerHandler::SERVER_NAME)] = validity(bag);
    EXPECT_EQ(marks, (std::map<std::u16string, std::int32_t>{{u"a", 1}, {u"b", 2}, {u"c", 1}}));
}

TEST_F(BuildTest, AgeingGoesOnAcrossTheWrapOfTheClock) {
    // The first value is where a signed 32-bit count turns negative, the second where the unsigned
    // count returns to zero.
    for (const std::uint32_t wrap : {0x80000000U, 0U}) {
        // Unsigned arithmetic makes the difference below the forward distance to 70 seconds before
        // the wrap, even when the wrap is 0. With the clock at 1000 and the wrap at 2147483648,
        // the advance is 2147412648 ms.
        const auto now = static_cast<std::uint32_t>(TNLib400::STime::GetCurrentTime().GetTotalMilliseconds());
        // Built before the wrap, checked after it, when the stamp plus the bound has not wrapped yet.
        TNLib400::MonotonicClock::advance(std::chrono::milliseconds(wrap - 70000U - now));
        build({{u"a"}});
        // Now the clock stands 10 seconds past the wrap and the stamp is 80 seconds old. At the
        // first wrap the signed count is negative while the stamp plus 60000 is still a large
        // positive number, so comparing those two would take the old bag for a fresh one.
        TNLib400::MonotonicClock::advance(std::chrono::milliseconds(80000));
        handler->manageCache();
        EXPECT_EQ(validity(only()), AbstractServerHandler::INVALID) << "across " << wrap;
    }
}

class SelectTest : public BuildTest {
protected:
    // Each pick queries the valid servers afresh. The position in the rotation is kept by the
    // handler, so a later call goes on where the one before stopped.
    std::vector<std::u16string> picks(int count) {
        std::vector<std::u16string> result;
        for (int i = 0; i < count; ++i) {
            BagSet bags;
            handler->queryServer(spec(u""), true, bags);
            result.push_back(test::text(handler->selectServer(bags), AbstractServerHandler::SERVER_NAME));
        }
        return result;
    }
};

/// Each pick is the one after the one before, in the order a, b, c.
void expectRoundRobin(const std::vector<std::u16string>& picks) {
    const std::vector<std::u16string> order = {u"a", u"b", u"c"};
    // Begins at the second pick, as the first may be any server. The remainder closes the circle:
    // after c, at index 2, comes (2 + 1) % 3 = 0, which is a.
    for (std::size_t i = 1; i < picks.size(); ++i) {
        const auto previous = std::find(order.begin(), order.end(), picks[i - 1]) - order.begin();
        EXPECT_EQ(picks[i], order[(previous + 1) % order.size()]) << "pick " << i;
    }
}

TEST_F(SelectTest, TheFirstChoiceIsAnyServerAndTheNextOnesFollowInTurn) {
    build({{u"a"}, {u"b"}, {u"c"}});
    expectRoundRobin(picks(7));
}

/// Processes started at once, so within a millisecond or two and with neighbouring ids, each draw their first choice
/// apart: every one of three servers is some process's first choice.
TEST(FirstChoice, ProcessesStartedTogetherSpreadTheirFirstPicksOverTheServers) {
    // With independent, even draws, the chance that 30 processes miss one of three servers is
    // about 3 * (2/3)^30, or fewer than two in 100,000 runs.
    constexpr int kProcesses = 30;
    std::vector<std::unique_ptr<test::Process>> processes(kProcesses);
    for (auto& process : processes)
        process = std::make_unique<test::Process>(std::vector<std::string>{FIRST_PICK_PROBE});
    std::map<std::string, int> firstPicks;
    // Results are read in a second loop, after all processes have been started. Reading each one
    // right after its start would run them one after another.
    for (const auto& process : processes) ++firstPicks[process->readLine()];
    EXPECT_EQ(firstPicks.size(), 3U) << "alpha " << firstPicks["alpha"] << ", beta " << firstPicks["beta"] << ", gamma "
                                     << firstPicks["gamma"];
}

TEST_F(SelectTest, TheRotationHoldsWhileTheCacheIsRebuilt) {
    std::map<std::u16string, int> counts;
    std::vector<std::u16string> sequence;
    for (int round = 0; round < 30; ++round) {
        // The directory lists the servers in another order than the expected one and each round
        // files new bags, so the rotation can depend neither on the listing nor on the bags'
        // identity.
        build({{u"c"}, {u"a"}, {u"b"}});
        sequence.push_back(picks(1).front());
        ++counts[sequence.back()];
    }
    expectRoundRobin(sequence);
    EXPECT_EQ(counts, (std::map<std::u16string, int>{{u"a", 10}, {u"b", 10}, {u"c", 10}}));
}

// The generator is seeded, its next number is noted, and it is seeded again. If a handler called
// rand() or srand() for its first choice, the number drawn after the loop would differ.
TEST_F(SelectTest, FirstChoicesAreDrawnApartAndLeaveTheProcesssGeneratorAlone) {
    std::srand(7);
    const int expected = std::rand();
    std::srand(7);
    std::set<std::u16string> firsts;
    for (int i = 0; i < 40; ++i) {
        // A rotation's start is drawn once for each handler, so a new handler is needed for every
        // sample.
        handler = new OpenHandler;
        build({{u"a"}, {u"b"}, {u"c"}});
        firsts.insert(picks(1).front());
    }
    EXPECT_EQ(std::rand(), expected);
    EXPECT_GT(firsts.size(), 1U);
}

TEST_F(SelectTest, ThreadsThatSelectTogetherShareTheRotation) {
    build({{u"a"}, {u"b"}, {u"c"}});
    BagSet bags;
    handler->queryServer(spec(u""), true, bags);
    // Each thread counts into a map of its own, and the vector has its full size before the
    // threads start, so counting needs no lock.
    std::vector<std::map<std::u16string, int>> counts(4);
    std::vector<std::thread> threads;
    for (auto& mine : counts) {
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i)
                ++mine[test::text(handler->selectServer(bags), AbstractServerHandler::SERVER_NAME)];
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::map<std::u16string, int> total;
    for (const auto& mine : counts) {
        for (const auto& [name, count] : mine) total[name] += count;
    }
    // Four threads with 300 picks make 1200, exactly 400 for each server. A position that two
    // threads took at once, or that was skipped, would upset these counts.
    EXPECT_EQ(total, (std::map<std::u16string, int>{{u"a", 400}, {u"b", 400}, {u"c", 400}}));
}

TEST_F(SelectTest, AStoredPositionIsReducedModuloTheCandidates) {
    build({{u"b"}, {u"a"}});
    // With two candidates, 5 % 2 = 1 picks the second by name, which is b although the directory
    // lists it first. What is stored afterwards is the reduced position plus one, 2 and not 6.
    handler->m_selectionCounters[u"pageserver"] = 5;
    EXPECT_THAT(picks(1), ElementsAre(u"b"));
    EXPECT_EQ(handler->m_selectionCounters[u"pageserver"], 2);
}

TEST_F(SelectTest, OneServerIsTheChoiceAndNoneIsReported) {
    build({{u"a"}});
    EXPECT_THAT(picks(2), ElementsAre(u"a", u"a"));
    const test::CapturedDiagnostics diagnostics;
    // An empty set gives a null bag and a reported assertion, and the caller goes on.
    EXPECT_FALSE(handler->selectServer(BagSet()));
    EXPECT_THAT(diagnostics.assertions(), ElementsAre(HasSubstr("the server count should greater than 0")));
}

TEST(GroupFallbackTest, OnlyAPreferredGroupFallsBack) {
    const TNLib400::CSmartRefCountPtr<AbstractServerHandler> handler = new AbstractServerHandler;
    for (const int mode : {ServerSpec::GROUP_UNSPECIFIED, ServerSpec::GROUP_PREFERRED, ServerSpec::GROUP_FORCED}) {
        const test::Spec grouped = spec(u"", u"pageserver", u"cms1", u"@c");
        grouped->setGroup(9);
        grouped->setGroupMode(mode);
        grouped->setCriteria(u"SI_NAME = a");
        TNLib400::SIArray<test::Spec> specs;
        // The directory is null, so the fallback spec has to come from the given spec alone.
        const bool fallsBack = handler->serversSpec(grouped, u"", nullptr, specs);
        EXPECT_EQ(fallsBack, mode == ServerSpec::GROUP_PREFERRED) << "group mode " << mode;
        if (!fallsBack) {
            EXPECT_TRUE(specs.IsEmpty());
            continue;
        }
        ASSERT_EQ(specs.GetSize(), 1U);
        EXPECT_EQ(specs[0]->getGroupMode(), ServerSpec::GROUP_UNSPECIFIED);
        // The fallback differs from the original only in its group mode: with the mode put back,
        // equals() holds. It is also a separate object, so changing it here leaves the caller's
        // spec as it was.
        specs[0]->setGroupMode(ServerSpec::GROUP_PREFERRED);
        EXPECT_TRUE(specs[0]->equals(*grouped));
        EXPECT_NE(specs[0].get(), grouped.get());
    }
}

TEST(ServerIorTest, IsTheBagsOwnOrReported) {
    const TNLib400::CSmartRefCountPtr<AbstractServerHandler> handler = new AbstractServerHandler;
    TNLib400::SWCharString ior;
    EXPECT_TRUE(handler->getServerIOR(test::cachedBag(u"a"), spec(u"a"), ior));
    EXPECT_EQ(ior, u"IOR:not-a-reference");
    const test::CapturedDiagnostics diagnostics;
    // This bag has no properties at all, so there is no IOR to return: the result is false and the
    // failure is reported.
    EXPECT_FALSE(handler->getServerIOR(new CPropWireObject, spec(u"a"), ior));
    EXPECT_THAT(diagnostics.assertions(), ElementsAre(HasSubstr("Failed to get the server IOR")));
}

TEST_F(BuildTest, ATimeOutBoundsTheLaterCallsThroughTheReference) {
    const test::Listener silent;  // takes connections and never answers
    const std::string url = "corbaloc:iiop:127.0.0.1:" + std::to_string(silent.number) + "/Factory";
    CORBA_Object_var object = test::loopbackOrb()->string_to_object(url.c_str());

    CORBA_Object_var unchanged = object;
    // A time-out of 0 sets no policy, and the variable keeps the very same reference. A nil
    // reference likewise stays nil.
    OpenHandler::setTimeoutPolicy(0, unchanged);
    EXPECT_EQ(unchanged.in(), object.in());
    CORBA_Object_var nil;
    OpenHandler::setTimeoutPolicy(300, nil);
    EXPECT_FALSE(nil);

    OpenHandler::setTimeoutPolicy(300, object);
    // The listener accepts the connection, so connecting succeeds and only the reply is missing.
    // Without the time-out set above, this call could wait without end.
    EXPECT_THROW(object->_non_existent(), CORBA_NO_RESPONSE);
}

}  // namespace
