// The indexed bag set: a query that one bag matches, and adding many bags, each against a smaller set.
#include <cstdint>
#include <string>
#include <vector>

#include "kepframework/qbset.h"
#include "support/bars.h"
#include "tnlib/numbers.h"

namespace {

using namespace Keplibhelper400;
using TNLib400::SWCharString;
using Bag = CPropWireObject::Ptr;

// Both servers() and queryOne() index this with i % 4, so a query asks for the kind its server was
// given. The 4 is written out there and has to follow the length of this array.
constexpr const char16_t* kKinds[] = {u"pageserver", u"jobserver", u"cacheserver", u"eventserver"};

/// Servers as a handler caches them: unique names, a few kinds, one central server.
std::vector<Bag> servers(std::int32_t count) {
    std::vector<Bag> bags;
    bags.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        Bag bag = TNLib400::makeRef<CPropWireObject>();
        bag->SetProperty(WP_SI_NAME_N, u"server" + TNLib400::SWCharStringConv::ToString(i));
        bag->SetProperty(WP_SI_SERVER_KIND_N, kKinds[i % 4]);
        bag->SetProperty(WP_SI_DMR_NAME_N, u"cms.example");
        bag->SetProperty(WP_SI_SERVER_IS_ALIVE_N, std::int32_t{1});
        // Bag 5, for example, is "server5" of the kind "jobserver" (5 % 4 = 1) with the id 1005.
        bag->SetProperty(WP_SI_ID_N, i + 1000);
        bags.push_back(std::move(bag));
    }
    return bags;
}

QBSet indexedSet() {
    // The alive flag is not among these ids, though queryOne() asks for it too.
    return QBSet(TNLib400::SIArray<std::int32_t>{WP_SI_NAME_N, WP_SI_SERVER_KIND_N, WP_SI_DMR_NAME_N});
}

void queryOne(benchmark::State& state) {
    const auto count = static_cast<std::int32_t>(state.range(0));
    const std::vector<Bag> bags = servers(count);
    QBSet set = indexedSet();
    for (const Bag& bag : bags) set.add(bag);
    std::vector<TNLib400::CSmartRefCountPtr<QBQuery>> queries;
    for (std::int32_t i = 0; i < 64; ++i) {
        auto query = TNLib400::makeRef<QBQuery>();
        // 7919 shares no factor with 100 or 10000, so the 64 queries want 64 different servers,
        // spread over the set: with 100 bags they are 0, 19, 38 and so on.
        const std::int32_t wanted = (i * 7919) % count;
        // The bags hold the name in lower case, so the one result demanded below also shows that
        // names match whatever their case.
        query->addTerm(WP_SI_NAME_N, u"SERVER" + TNLib400::SWCharStringConv::ToString(wanted));
        query->addTerm(WP_SI_SERVER_KIND_N, kKinds[wanted % 4]);
        query->addTerm(WP_SI_SERVER_IS_ALIVE_N, std::int32_t{1});
        queries.push_back(std::move(query));
    }
    QBBagSet results;
    std::size_t next = 0;
    for ([[maybe_unused]] auto _ : state) {
        if (!set.query(queries[next++ % queries.size()], results) || results.size() != 1) {
            state.SkipWithError("the query did not find its one bag");
        }
    }
}

void addAll(benchmark::State& state) {
    const std::vector<Bag> bags = servers(static_cast<std::int32_t>(state.range(0)));
    for ([[maybe_unused]] auto _ : state) {
        // A new set for each iteration, as a filled one would no longer measure growth from empty.
        // Its construction and destruction are timed as well; making the bags is not.
        QBSet set = indexedSet();
        for (const Bag& bag : bags) set.add(bag);
        if (set.size() != bags.size()) state.SkipWithError("bags were refused");
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("query", queryOne)->Arg(100)->Arg(10'000);
    // Ten times the bags at a constant cost for each would give a ratio of 10, so the limit of 15
    // leaves some room above linear growth.
    benchmark::RegisterBenchmark("add", addAll)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);
    return bench::runBars(argc, argv,
                          {
                              {"location.query", "query/10000", "query/100", 3.0},
                              {"location.add", "add/10000", "add/1000", 15.0},
                          });
}
