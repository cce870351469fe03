// What a call through the ORB layer costs, with client and server in two processes.
#include <map>
#include <string_view>

#include "contestants.h"
#include "support/bars.h"
#include "support/process.h"
#include "tnlib/format.h"

namespace bench {

// Also the number that propertiesCalls expects back.
constexpr std::int32_t kPropertyCount = 40;

std::vector<Property> sampleProperties() {
    std::vector<Property> all;
    for (std::int32_t i = 0; i < kPropertyCount; ++i) {
        Property property{TNLib400::formatText("SI_PROPERTY_%1", i), i * 1000};
        // Later conditions overwrite earlier ones: 0 to 15 stay longs, 16 to 21 become booleans,
        // 22 to 25 doubles and 26 to 39 texts.
        if (i >= 16) property.value = i % 2 == 0;
        if (i >= 22) property.value = i / 3.0;
        // Lengths grow from 8 at i = 26 to 8 + 13 * 32 / 13 = 40 at i = 39.
        if (i >= 26) property.value = std::u16string(8 + (i - 26) * 32 / 13, u'x');
        all.push_back(property);
    }
    return all;
}

namespace {

void emptyCalls(benchmark::State& state, const Client& client) {
    for (auto _ : state) client.emptyCall();
}

void propertiesCalls(benchmark::State& state, const Client& client) {
    for (auto _ : state) {
        if (client.propertiesCall() != kPropertyCount) state.SkipWithError("properties were lost");
    }
}

void registerOrbCalls(const std::string& name, const Client& client) {
    // Wall time, because the client spends much of a call waiting for the other process, which its
    // CPU time wouldn't show.
    benchmark::RegisterBenchmark(("empty/" + name).c_str(), emptyCalls, client)->UseRealTime();
    benchmark::RegisterBenchmark(("properties/" + name).c_str(), propertiesCalls, client)->UseRealTime();
    benchmark::RegisterBenchmark(("threads/" + name).c_str(), emptyCalls, client)->UseRealTime()->Threads(8);
}

int compare(int argc, char** argv) {
    // Runs this same program once for each server. The processes are locals, so they live until
    // runBars returns.
    test::Process ours({argv[0], "serve-ours"}), stock({argv[0], "serve-stock"}), tcp({argv[0], "serve-tcp"});
    // Waits for the address the server prints. Our side connects first, since the stock client
    // uses the engine it has started.
    registerOrbCalls("ours", connectOurs(ours.readLine()));
    registerOrbCalls("stock", connectStock(stock.readLine()));
    // Just the empty call, as this client's other function is empty.
    benchmark::RegisterBenchmark("empty/tcp", emptyCalls, connectTcp(tcp.readLine()))->UseRealTime();
    return runBars(argc, argv,
                   {{"call.empty.stock", "empty/ours", "empty/stock", 1.10},
                    {"call.empty.tcp", "empty/ours", "empty/tcp", 1.40},
                    {"call.properties.stock", "properties/ours", "properties/stock", 0.70},
                    {"call.threads.stock", "threads/ours", "threads/stock", 1.10}});
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    const std::map<std::string_view, void (*)()> servers = {
        {"serve-ours", bench::serveOurs}, {"serve-stock", bench::serveStock}, {"serve-tcp", bench::serveTcp}};
    // Any other arguments go on to the benchmark runner.
    if (argc != 2 || !servers.contains(argv[1])) return bench::compare(argc, argv);
    servers.at(argv[1])();
}
