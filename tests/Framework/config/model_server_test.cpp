#include "model_messages.h"
#include "support/process.h"

namespace test {
namespace {

using testing::ElementsAre;

/// The declared parameters of the service Cache.
CWireObject cacheConfig(std::int32_t threads) {
    CWireObject set = longParams({{u"Threads", threads}});
    CWireObject& folder = set.SetPropBag(listElementId(2));
    folder.SetPropString(WP_SI_NAME_N, u"Folder");
    folder.SetPropString(WP_SI_VALUE_N, u"%InstallDir%/cache");
    set.SetPropLong(WP_SI_TOTAL_N, 2);
    return set;
}

/// The story server, told one message at a time.
class StoryServer {
public:
    /// Its answer to `bag`, up to its "end".
    std::vector<std::string> tell(const CWireObject& bag) {
        m_process.writeLine(bag.MakeURLA());
        std::vector<std::string> lines;
        for (std::string line = m_process.readLine(); line != "end"; line = m_process.readLine()) lines.push_back(line);
        return lines;
    }
    int finish() { return m_process.finish(); }

private:
    Process m_process{{MODEL_SERVER, "story"}};
};

CWireObject cacheUpdate(std::int32_t version, std::int32_t threads) {
    return message(ServerObject()
                       .at(version)
                       .withServices(listOf({edge(kCache, version, cacheConfig(threads))}))
                       .withContainers(std::nullopt)
                       .asUpdate());
}

TEST(ServerStory, ConfiguredFallsBackIgnoresTheStaleAndIsDisabledAndEnabled) {
    StoryServer server;
    EXPECT_THAT(server.tell(message(ServerObject().targeting(false).withServices(
                    listOf({edge(kCache, 1, cacheConfig(8)), edge(kReport, 1)})))),
                ElementsAre("threads 8", "folder /opt/app/cache", "enable 1", "response disabled=0 target=- Threads=8",
                            "server enabled"));

    // A value that the server refuses: it keeps the last good one, and says what it refused.
    EXPECT_THAT(server.tell(cacheUpdate(2, 500)),
                ElementsAre("threads 8", "folder /opt/app/cache",
                            "response disabled=- target=- Threads=8 refused=500/61", "server enabled"));
    EXPECT_THAT(server.tell(cacheUpdate(1, 2)), ElementsAre("ignored", "server enabled"));
    EXPECT_THAT(server.tell(cacheUpdate(3, 16)),
                ElementsAre("threads 16", "folder /opt/app/cache", "response disabled=- target=- Threads=16",
                            "server enabled"));

    // Full messages again, whose edges carry the versions that the central management server now knows.
    const CWireObject current = listOf({edge(kCache, 3), edge(kReport, 1)});
    EXPECT_THAT(server.tell(message(ServerObject().at(4).targeting(true).withServices(current))),
                ElementsAre("enable 0", "response disabled=1 target=1", "server disabled"));
    EXPECT_THAT(server.tell(message(ServerObject().at(5).targeting(false).withServices(current))),
                ElementsAre("enable 1", "response disabled=0 target=-", "server enabled"));
    EXPECT_EQ(server.finish(), 0);
}

TEST(ServerStop, TheHostingServerIsStoppedOnTheCallingThread) {
    Process server({MODEL_SERVER, "stop"});
    EXPECT_EQ(server.readLine(), "stopped on the calling thread");
    EXPECT_EQ(server.finish(), 0);
}

TEST(ServerStop, WithoutAHostThatStopsTheProcessEndsAtOnceWithItsOutputWritten) {
    for (const char* mode : {"orphan", "failing-stop"}) {
        Process server({MODEL_SERVER, mode});
        EXPECT_EQ(server.readAll(), "buffered before the end") << mode;
        EXPECT_EQ(server.finish(), 255) << mode;
    }
}

}  // namespace
}  // namespace test
