// What a call through a retrying proxy costs against the same call through the plain stub, from one thread and from
// eight that share the proxy, with the servers in processes of their own.
#include "kepframework/service_mgr.h"
#include "orb/corba.h"
#include "servers.h"
#include "support/bars.h"

namespace {

using namespace Keplibhelper400;

void calls(benchmark::State& state, KEP_KEPi_InfoStoreEx4* store) {
    for ([[maybe_unused]] auto _ : state) {
        if (bench::nameFound(store, bench::kServerQuery) != "alpha") state.SkipWithError("another server answered");
    }
}

int compare(int argc, char** argv) {
    bench::Farm farm("proxy", 1);
    farm.addServer("alpha");
    const bench::Client client(farm, 0, new ServerSpec(u"", bench::kKind, farm.cms(0)));
    const KEP_KEPi_InfoStoreEx4_var stub = bench::plainStore(new ServerSpec(u"alpha", bench::kKind, farm.cms(0)));
    for (const auto& [name, store] : {std::pair{"proxy", client.proxy.in()}, std::pair{"stub", stub.in()}}) {
        benchmark::RegisterBenchmark((std::string("call/") + name).c_str(), calls, store)->UseRealTime();
        benchmark::RegisterBenchmark((std::string("threads/") + name).c_str(), calls, store)->UseRealTime()->Threads(8);
    }
    return bench::runBars(
        argc, argv,
        {{"proxy.call", "call/proxy", "call/stub", 1.05}, {"proxy.threads", "threads/proxy", "threads/stub", 1.10}});
}

}  // namespace

int main(int argc, char** argv) {
    OBProperties::instance()->setProperty("ooc.boa.host", "127.0.0.1");
    const ServiceMgrFactoryInit manager;
    return compare(argc, argv);
}
