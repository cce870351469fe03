// The first call through a proxy after its server was killed, and the first after its central server was killed,
// against a plain call, with the servers in processes of their own. Only the call is timed: the kill before it and the
// restart after it are not.
#include <chrono>
#include <functional>
#include <optional>

#include "kepframework/framework_exception.h"
#include "kepframework/service_mgr.h"
#include "orb/corba.h"
#include "servers.h"
#include "support/bars.h"

namespace {

using namespace Keplibhelper400;
using Clock = std::chrono::steady_clock;

/// Repeats of a kill and the call after it, per repetition: each costs a start of a process.
constexpr benchmark::IterationCount kKills = 4;

/// Calls through a plain stub of the server alpha, asked for again each run: the other benchmarks restart it.
void plainCalls(benchmark::State& state, const bench::Farm* farm) {
    try {
        const KEP_KEPi_InfoStoreEx4_var store = bench::plainStore(new ServerSpec(u"alpha", bench::kKind, farm->cms(0)));
        for ([[maybe_unused]] auto _ : state) {
            if (bench::nameFound(store, bench::kServerQuery) != "alpha") state.SkipWithError("another server answered");
        }
    } catch (const CORBA_Exception& failure) {
        state.SkipWithError((std::string("a plain call failed: ") + failure.what()).c_str());
    }
}

/// Times `call`, and gives what it answered; a failure is given as a text.
std::string timed(benchmark::State& state, const std::function<std::string()>& call) {
    const Clock::time_point start = Clock::now();
    std::string answer;
    try {
        answer = call();
    } catch (const KEPFrameworkException& failure) {
        answer = "failed: " + TNLib400::readableAnsi(failure.toString());
    } catch (const CORBA_Exception& failure) {
        answer = std::string("failed: ") + failure.what();
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    return answer;
}

/// Kills the server that the service is on, times the next call, which another server must answer, and starts the
/// killed one again.
void afterServerKilled(benchmark::State& state, bench::Farm* farm, const bench::Client* client) {
    for ([[maybe_unused]] auto _ : state) {
        const std::string killed = client->serverName();
        farm->killServer(killed);
        const std::string answer = timed(state, [&] { return client->nameFound(bench::kServerQuery); });
        farm->restartServer(killed);
        if (answer == killed || answer.starts_with("failed") || answer.ends_with(" objects")) {
            state.SkipWithError(("the call after the kill gave " + answer).c_str());
            break;
        }
    }
}

std::optional<std::size_t> centralOf(const bench::Farm& farm, const bench::Client& client) {
    for (std::size_t i = 0; i < farm.centralCount(); ++i) {
        if (farm.cms(i) == client.service->getCMS()) return i;
    }
    return std::nullopt;
}

/// Kills the central server of the service's session, times the next call, and starts the killed one again.
void afterCentralKilled(benchmark::State& state, bench::Farm* farm, const bench::Client* client) {
    for ([[maybe_unused]] auto _ : state) {
        const std::optional<std::size_t> killed = centralOf(*farm, *client);
        if (!killed) {
            state.SkipWithError("the session is on no central server of the farm");
            break;
        }
        farm->killCentral(*killed);
        const std::string answer = timed(state, [&] { return client->nameFound(bench::kServiceQuery); });
        farm->restartCentral(*killed);
        if (answer != "Reports") {
            state.SkipWithError(("the call after the kill gave " + answer).c_str());
            break;
        }
    }
}

int compare(int argc, char** argv) {
    bench::Farm servers("failover-servers", 1);
    for (const char* name : {"alpha", "beta", "gamma"}) servers.addServer(name);
    const bench::Client ordinary(servers, 0, new ServerSpec(u"", bench::kKind, servers.cms(0)));
    bench::Farm centrals("failover-centrals", 3);
    const bench::Client central(centrals, 0, new ServerSpec(centrals.cms(0), ServerKinds::CMS, centrals.cms(0)));

    benchmark::RegisterBenchmark("plain", plainCalls, &servers)->UseRealTime();
    benchmark::RegisterBenchmark("server-killed", afterServerKilled, &servers, &ordinary)
        ->UseManualTime()
        ->Iterations(kKills);
    benchmark::RegisterBenchmark("central-killed", afterCentralKilled, &centrals, &central)
        ->UseManualTime()
        ->Iterations(kKills);
    return bench::runBars(
        argc, argv,
        {{"failover.server", "server-killed", "plain", 250}, {"failover.central", "central-killed", "plain", 1000}});
}

}  // namespace

int main(int argc, char** argv) {
    OBProperties::instance()->setProperty("ooc.boa.host", "127.0.0.1");
    const ServiceMgrFactoryInit manager;
    return compare(argc, argv);
}
