#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <list>
#include <mutex>

#include "keplibhelper/registry_keys.h"
#include "servers.h"
#include "support/diagnostics.h"
#include "support/name_server.h"
#include "support/process.h"
#include "support/scratch.h"
#include "support/waiting.h"

namespace {

using namespace Keplibhelper400;
using namespace TNLib400;
using namespace std::literals;
using namespace test;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using Texts = std::vector<std::string>;

/// Notes "+name" and "-name".
class Recorder : public VEMASimpleFactoryMgrListener {
public:
    bool NotifyServerChange(const char16_t* serverName, ImplServ_VEMAFactory* factory, bool down) override {
        EXPECT_NE(factory, nullptr);
        {
            const std::lock_guard lock(m_mutex);
            m_changes.push_back((down ? '-' : '+') + readableAnsi(serverName));
        }
        return decide();
    }

    Texts changes() const {
        const std::lock_guard lock(m_mutex);
        return m_changes;
    }

    std::function<bool()> decide = [] { return true; };

private:
    mutable std::mutex m_mutex;
    Texts m_changes;
};

struct Discovery : testing::Test {
    /// Keeps the monitor thread busy until the listener has been told just this.
    bool isTold(const Texts& changes) {
        return eventually([&] {
            manager.RefreshServers();
            return recorder->changes() == changes;
        });
    }

    std::ptrdiff_t cycles() const {
        return std::ranges::count(diagnostics.traces(), "VEMASimpleFactoryMgrThread::run: SendPingToAllServers");
    }

    const CapturedDiagnostics diagnostics;
    const ScratchRegistry registry;
    NameServer nameServer;
    const Port port;
    const CSmartRefCountPtr<Recorder> recorder = makeRef<Recorder>();
    VEMASimpleFactoryMgr manager{loopbackOrb(), u"Report", nameServer.uri(), u"SALES", u"test"};
};

TEST_F(Discovery, AServerThatIsKilledIsReportedDownAndUpAgainAfterItsRestart) {
    HostedServer first("Alpha", nameServer.uri(), interfaceOf(port));
    EXPECT_EQ(nameAt(port), "Alpha");
    manager.Start(recorder);
    EXPECT_THAT(recorder->changes(), ElementsAre("+sales.Alpha"));

    first.kill();
    HostedServer second("Alpha", nameServer.uri(), interfaceOf(port));
    EXPECT_EQ(nameAt(port), "Alpha");
    EXPECT_TRUE(isTold({"+sales.Alpha", "-sales.Alpha", "+sales.Alpha"}));
    second.kill();
    EXPECT_TRUE(isTold({"+sales.Alpha", "-sales.Alpha", "+sales.Alpha", "-sales.Alpha"}));
    EXPECT_EQ(manager.GetNumKnownServers(), 0);
}

TEST_F(Discovery, TheNameServerMayStartLateAndRestart) {
    nameServer.kill();
    manager.Start(recorder);
    nameServer.start();
    const HostedServer alpha("Alpha", nameServer.uri());
    EXPECT_TRUE(isTold({"+sales.Alpha"}));

    nameServer.kill();
    nameServer.start();
    const HostedServer beta("Beta", nameServer.uri());
    EXPECT_TRUE(isTold({"+sales.Alpha", "+sales.Beta"}));
}

TEST_F(Discovery, AFactoryOfThisProcessIsReportedDownAndStaysDown) {
    const LocalFactory factory(u"Alpha", nameServer.uri());
    factory->startServer();
    manager.Start(recorder);
    factory->killServer(0);
    EXPECT_TRUE(isTold({"+sales.Alpha", "-sales.Alpha"}));
    EXPECT_TRUE(factory->_non_existent());
}

TEST_F(Discovery, AServerFoundTwiceInAPassIsOfferedOnceAndAVetoLastsOnePass) {
    HostedServer server("Alpha", nameServer.uri(), interfaceOf(port));
    manager.SetMachPorts({{u"127.0.0.1", {port.number}}, {u"localhost", {port.number}}});
    std::atomic<bool> agrees = false;
    recorder->decide = [&] { return agrees.load(); };
    manager.Start(recorder);
    manager.SyncServers();
    EXPECT_TRUE(eventually([&] { return recorder->changes() == Texts(2 + cycles(), "+sales.Alpha"); }));
    EXPECT_TRUE(manager.AddServer(u"Other", server.factory()));
    EXPECT_EQ(manager.GetNumKnownServers(), 0);

    agrees = true;
    manager.SyncServers();
    manager.SendPingToNewServers(false);
    EXPECT_EQ(manager.GetNumKnownServers(), 1);

    agrees = false;
    server.kill();
    manager.SyncServers();
    EXPECT_EQ(recorder->changes().back(), "-sales.Alpha");
    EXPECT_EQ(manager.GetNumKnownServers(), 1);
    manager.Stop();
}

TEST_F(Discovery, OnlyALiveUnknownServerCanBeAddedByHand) {
    HostedServer server("Alpha", nameServer.uri());
    EXPECT_FALSE(manager.AddServer(u"One", nullptr));
    EXPECT_TRUE(manager.AddServer(u"One", server.factory()));
    EXPECT_FALSE(manager.AddServer(u"ONE", server.factory()));
    EXPECT_TRUE(manager.AddServer(u"Two", server.factory()));
    server.kill();
    EXPECT_FALSE(manager.AddServer(u"Three", server.factory()));
    manager.SendPingToAllServers(false);
    EXPECT_EQ(manager.GetNumKnownServers(), 0);
}

TEST_F(Discovery, AMalformedSocksHostFailsOnlyItsOwnEntry) {
    const HostedServer server("Alpha", u"", interfaceOf(port));
    manager.SetMachPorts(u"SOCKS://5;me:secret@gate/host", {1});
    manager.SetMachPorts(u"localhost", {port.number});
    manager.Start(recorder);
    EXPECT_THAT(recorder->changes(), ElementsAre("+Alpha"));
    EXPECT_THAT(diagnostics.traces(), Contains(HasSubstr("Invalid socks URI")));
    EXPECT_THAT(diagnostics.traces(), testing::Each(testing::Not(HasSubstr("secret"))));
}

TEST_F(Discovery, EndpointsThatDoNotAnswerCostOneTimeOutTogether) {
    OptionsRegistry().WriteValue(u"PingServerTimeout", u"1");
    std::list<HostedServer> live;
    for (int i = 0; i < 20; ++i) live.emplace_back("Live" + std::to_string(i), nameServer.uri());
    const SilentPort silent;
    const NameServiceHandle handle(nameServer.uri());
    for (int i = 0; i < 200; ++i) {
        const SWCharString name = formatText("Silent%1", i);
        const SAnsiString url = readableAnsi(formatText("corbaloc::%1/%2", interfaceOf(silent), name));
        const auto factory =
            referenceFrom<ImplServ_VEMAFactory>(iorOf(CORBA_Object_var(loopbackOrb()->string_to_object(url.c_str()))));
        VEMASimpleFactory::BindFactory(handle.value, false, name.c_str(), u"report", u"sales", factory);
    }

    // One after the other, the silent ones would outlast the test's time limit.
    manager.Start(recorder);
    EXPECT_THAT(recorder->changes(), testing::AllOf(testing::SizeIs(20), testing::Each(HasSubstr("Live"))));
    EXPECT_THAT(diagnostics.traces(), Contains(HasSubstr("220 servers to ping, each with timeout 1 seconds")));
}

TEST_F(Discovery, AListenerMayUseTheManagerWhileItIsBeingStopped) {
    recorder->decide = [&] {
        EXPECT_TRUE(
            eventually([&] { return testing::Value(diagnostics.traces(), Contains(HasSubstr("to terminate"))); }));
        manager.RefreshServers();
        manager.SetRefreshServerTimer(1);
        return true;
    };
    manager.Start(recorder);
    const HostedServer server("Alpha", nameServer.uri());
    EXPECT_TRUE(isTold({"+sales.Alpha"}));
    manager.Stop();
    EXPECT_EQ(manager.GetNumKnownServers(), 1);
    EXPECT_EQ(recorder->refCount(), 1);
}

/// As a settings file written elsewhere may hold them.
TEST_F(Discovery, ThePingTimeOutIsReadWithWhiteSpaceAroundIt) {
    for (const char16_t* seconds : {u" 3\r\n", u"\t3 "}) {
        OptionsRegistry().WriteValue(u"PingServerTimeout", seconds);
        manager.Start(nullptr);
        manager.Stop();
        EXPECT_THAT(diagnostics.traces(), Contains(HasSubstr("non_existent timeout is 3"))) << readableAnsi(seconds);
    }
}

TEST_F(Discovery, ANewIntervalAppliesToTheWaitInProgress) {
    const HostedServer server("Alpha", nameServer.uri());
    OptionsRegistry().WriteValue(u"PingServerInterval", u"3600");
    manager.Start(recorder);
    EXPECT_TRUE(eventually([&] {
        manager.RefreshServers();
        return cycles() >= 2;
    }));
    manager.SetRefreshServerTimer(1);
    EXPECT_TRUE(eventually([&] { return cycles() >= 20; }));
}

TEST_F(Discovery, NoIntervalMakesTheThreadSpin) {
    const HostedServer server("Alpha", nameServer.uri());
    // Times 1000, the last two would wrap to a negative number and to 8.
    for (const char16_t* seconds : {u"0", u"-1", u"2147484", u"115964117"}) {
        OptionsRegistry().WriteValue(u"PingServerInterval", seconds);
        const std::ptrdiff_t before = cycles();
        const auto begin = std::chrono::steady_clock::now();
        manager.Start(nullptr);
        EXPECT_TRUE(eventually([&] { return cycles() > before; }));
        for (int i = 0; i < 10; ++i) nameServer.nameclt({"list"});
        manager.Stop();
        EXPECT_LE(cycles() - before, 1 + (std::chrono::steady_clock::now() - begin) / 1s) << readableAnsi(seconds);
    }
}

TEST_F(Discovery, TheQuickStartEndsAfterTwelveWaits) {
    OptionsRegistry().WriteValue(u"PingServerInterval", u"2000000");
    manager.Start(nullptr);
    const auto letFiveSecondsPass = [&] {
        MonotonicClock::advance(5s);
        manager.SetRefreshServerTimer(2'000'000'000);
    };
    EXPECT_TRUE(eventually([&] { return letFiveSecondsPass(), cycles() == 13; }));
    for (int i = 0; i < 10; ++i) letFiveSecondsPass(), nameServer.nameclt({"list"});
    EXPECT_EQ(cycles(), 13);
}

TEST_F(Discovery, StartingAndStoppingLeaksNoThreadOrDescriptor) {
    const HostedServer remote("Remote", nameServer.uri());
    const Port closed;
    const auto round = [&] {
        const LocalFactory registered(u"Local", nameServer.uri(), interfaceOf(port));
        const LocalFactory retrying(u"Retrying", interfaceOf(closed));
        registered->startServer();
        retrying->startServer();
        VEMASimpleFactoryMgr other(loopbackOrb(), u"report", nameServer.uri(), u"sales", u"other");
        other.SetMachPorts(u"127.0.0.1", {port.number});
        other.Start(nullptr);
        manager.Start(recorder);
        manager.Start(recorder);
        EXPECT_EQ(other.GetNumKnownServers(), 2);
        manager.Stop();
    };
    round();
    const std::ptrdiff_t threads = threadsOf(), descriptors = descriptorsOf();
    for (int i = 0; i < 30; ++i) round();

    // The ORB keeps a connection to each peer for each thread that has called it at the same time.
    constexpr int kPooled = 4;
    EXPECT_TRUE(eventually([&] { return threadsOf() <= threads; }));
    EXPECT_LE(descriptorsOf(), descriptors + kPooled);
    EXPECT_EQ(diagnostics.assertions(), Texts(31, "!m_hThread"));
}

TEST(FactoryIndex, IgnoresLetterCaseAndKeepsTheFirstSpelling) {
    VEMAFactoryIndex index;
    for (const char16_t* name : {u"beta", u"Gamma", u"BETA", u"alpha"}) index.Insert(name, {nullptr, name});
    SIArray<SWCharString> names{u"old"};
    index.GetServers(names);
    EXPECT_THAT(names, ElementsAre(u"alpha", u"beta", u"Gamma"));

    VEMAFactoryIndex::ServDesc desc;
    EXPECT_TRUE(index.Lookup(u"Beta", desc));
    EXPECT_EQ(desc.name, u"BETA");
    EXPECT_TRUE(index.RemoveKey(u"GAMMA"));
    EXPECT_FALSE(index.RemoveKey(u"Gamma"));
}

}  // namespace
