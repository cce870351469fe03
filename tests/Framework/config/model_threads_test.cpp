#include <atomic>
#include <set>
#include <thread>

#include "model_messages.h"
#include "model_readers.h"
#include "support/diagnostics.h"

namespace test {
namespace {

constexpr int kRounds = 60;

/// A server that checks its declared parameters and publishes them back as its actual configuration.
void publishWhatIsDeclared(RecordingServer& server) {
    const CSmartRefCountPtr<SIConfigReader> reader = server.getConfigReader();
    StackSIConfigActualBuilder services(server, SIConfigHelper::eServiceEdges);
    StackSIConfigActualBuilder containers(server, SIConfigHelper::eContainerEdges);
    std::int32_t threads = 0;
    const auto set = reader->getServiceParams(kCache);
    const auto param = set ? set->getParam(u"Threads") : nullptr;
    if (param && param->getLong() && param->getLong()->getValue(threads))
        services.setParamSet(u"Cache").setLongParam(u"Threads", threads);
    server.publishConfiguration(services, containers, true);
}

CWireObject messageOfVersion(std::int32_t version) {
    return message(ServerObject()
                       .at(version)
                       .targeting(version % 3 == 0)
                       .withServices(listOf(
                           {edge(kCache, version, longParams({{u"Threads", version}})), edge(kReport, version)})));
}

TEST(ModelThreads, MessagesReadersAndPublishersShareTheModel) {
    const CapturedDiagnostics diagnostics(u"-trace off");
    const ServerFixture server;
    server->onConfigChange = publishWhatIsDeclared;
    server->onToken = kNothing;
    respond(*server, messageOfVersion(1));

    std::atomic<std::int32_t> nextVersion{2};
    std::mutex responsesMutex;
    std::vector<CSmartRefCountPtr<const CWireObject>> responses;
    std::atomic<std::uint32_t> valuesRead{0};
    std::vector<std::thread> threads;
    for (int sender = 0; sender < 2; ++sender) {
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                const CWireObject bag = messageOfVersion(nextVersion++);
                auto response = server->triggerStateChangeNotifications(&bag);
                const std::lock_guard lock(responsesMutex);
                if (response) responses.push_back(std::move(response));
            }
        });
    }
    for (int readerThread = 0; readerThread < 3; ++readerThread) {
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                valuesRead += readEverything(*server);
                const auto edgeBag = server->getServiceEdge(kCache);
                EXPECT_TRUE(edgeBag);
                VEMASimpleFactory2::PlaceholderMap placeholders;
                server->getPlaceholderMap(placeholders);
            }
        });
    }
    for (int publisher = 0; publisher < 3; ++publisher) {
        threads.emplace_back([&, publisher] {
            for (int round = 0; round < kRounds; ++round) {
                if (publisher == 0) {
                    server->publishServerEnabledStatus(round % 2 == 0);
                } else if (publisher == 1) {
                    server->publishServerDisabledWithError(round);
                } else {
                    publishWhatIsDeclared(*server);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    // Each response is handed back once: a publication never stores again one that a message has returned.
    std::set<const CWireObject*> distinct;
    for (const auto& response : responses) distinct.insert(response.get());
    EXPECT_EQ(distinct.size(), responses.size());
    EXPECT_GT(responses.size(), 0U);
    EXPECT_GT(valuesRead.load(), 0U);
}

}  // namespace
}  // namespace test
