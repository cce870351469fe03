// A configured server's second full message, and reading its parameters, against decoding that message with every
// nested bag opened. The message: 100 services of 50 parameters each.
#include <memory>

#include "keplibhelper/config_reader.h"
#include "keplibhelper/vemafactory2.h"
#include "keplibhelper/wireob_holder.h"
#include "keplibhelper/wireobjhelper.h"
#include "orb/orb.h"
#include "support/bars.h"
#include "tnlib/numbers.h"

namespace {

using namespace Keplibhelper400;
using namespace TNLib400;
using benchmark::DoNotOptimize;

constexpr std::int32_t kServices = 100;
constexpr std::int32_t kParams = 50;
// Services get the ids 1000 to 1099, clear of the ids 5, 6, 7 and 9 that messageText gives to the
// other objects.
constexpr std::int32_t kFirstService = 1000;

CWireObject infoObject(std::int32_t id, const SWCharString& name) {
    CWireObject object;
    object.SetPropLong(WP_SI_ID_N, id);
    object.SetPropString(WP_SI_NAME_N, name);
    object.SetPropLong(WP_SI_OBTYPE_N, 16);
    object.SetPropLong(WP_SI_PARENTID_N, 4);
    object.SetPropString(WP_SI_CUID_N, u"cuid-" + name);
    return object;
}

// Packs copies of the elements into one bag, numbered from 1, with their count as the total: three
// elements get the numbers 1, 2 and 3 and a total of 3. An empty input still yields a list, with
// total 0.
CWireObject listOf(const std::vector<CWireObject>& elements) {
    CWireObject list;
    std::int32_t number = 0;
    // SetPropBag returns the new nested bag, and the assignment fills it with the element.
    for (const CWireObject& element : elements) list.SetPropBag(listElementId(++number)) = element;
    list.SetPropLong(WP_SI_TOTAL_N, number);
    return list;
}

SWCharString serviceName(std::int32_t index) {
    return u"Service" + SWCharStringConv::ToString(index);
}

/// Half long parameters, half texts, each with a default, an order and a description.
CWireObject declaredSet(std::int32_t service) {
    std::vector<CWireObject> params;
    for (std::int32_t i = 0; i < kParams; ++i) {
        CWireObject param;
        param.SetPropString(WP_SI_NAME_N, u"Param" + SWCharStringConv::ToString(i));
        if (i % 2 == 0) {
            // For service 3, parameter 4 is the long 7 with default 4, and parameter 5 is the text
            // "/opt/app/8" with default "/opt/app".
            param.SetPropLong(WP_SI_VALUE_N, service + i);
            param.SetPropLong(WP_SI_DEFAULT_VALUE_N, i);
        } else {
            param.SetPropString(WP_SI_VALUE_N, u"/opt/app/" + SWCharStringConv::ToString(service + i));
            param.SetPropString(WP_SI_DEFAULT_VALUE_N, u"/opt/app");
        }
        param.SetPropLong(WP_SI_ORDER_N, i);
        param.SetPropString(WP_SI_DESCRIPTION_N, u"what parameter " + SWCharStringConv::ToString(i) + u" does");
        params.push_back(param);
    }
    return listOf(params);
}

// Builds the full message from the inside out. Since listOf and the assignments copy, a part must
// be complete before it goes into its parent; the server, for one, gets its lists before it is
// placed in the message.
TNLib400::SAsciiString messageText() {
    std::vector<CWireObject> services;
    std::vector<CWireObject> edges;
    for (std::int32_t i = 0; i < kServices; ++i) {
        // A service appears twice: here as an object of its own, and below as an edge under the
        // server that carries its parameters. The shared id ties the two together.
        services.push_back(infoObject(kFirstService + i, serviceName(i)));
        CWireObject edge;
        edge.SetPropLong(WP_SI_ID_N, kFirstService + i);
        edge.SetPropLong(WP_SI_OBJ_VERSION_N, 1);
        edge.SetPropBag(WP_SI_CONFIG_N) = declaredSet(i);
        edges.push_back(edge);
    }
    CWireObject server = infoObject(9, u"Server");
    server.SetPropLong(WP_SI_OBJ_VERSION_N, 1);
    server.SetPropBag(WP_SI_HOSTED_SERVICES_N) = listOf(edges);
    CWireObject container = infoObject(7, u"Container");
    CWireObject containerEdge;
    // The same id as the container object above, as with the services and their edges.
    containerEdge.SetPropLong(WP_SI_ID_N, 7);
    containerEdge.SetPropLong(WP_SI_OBJ_VERSION_N, 1);
    server.SetPropBag(WP_SI_CONFIGURED_CONTAINERS_N) = listOf({containerEdge});
    CWireObject node = infoObject(5, u"Node");
    // Present but empty: the list holds nothing but its total of 0.
    node.SetPropBag(WP_SI_PLACEHOLDERS_N) = listOf({});
    CWireObject install = infoObject(6, u"Install");
    install.SetPropBag(WP_SI_PLACEHOLDERS_N) = listOf({});

    CWireObject message;
    message.SetPropString(WP_SI_TOKEN_N, u"token");
    message.SetPropBag(WP_SI_SERVER_N) = listOf({server});
    message.SetPropBag(WP_SI_SERVICES_N) = listOf(services);
    message.SetPropBag(WP_SI_SERVICECONTAINER_N) = listOf({container});
    message.SetPropBag(WP_SI_ENTERPRISENODE_N) = listOf({node});
    message.SetPropBag(WP_SI_INSTALL_N) = listOf({install});
    return message.MakeURLA();
}

const TNLib400::SAsciiString& sampleText() {
    // Built on first use and then shared, so the baseline and the server work on identical text.
    static const TNLib400::SAsciiString text = messageText();
    return text;
}

// Walks every property and goes down into each nested bag, so that none is left undecoded. Other
// kinds of property give a null pointer from as() and are passed over.
void openAll(const CWireObject& bag) {
    for (auto position = bag.GetPropertyIterator(); !position.atEnd(); position.advance()) {
        if (const auto* nested = position.holder()->as<WireObjectHolder>()) openAll(*nested->value());
    }
}

/// A server that takes its configuration in and publishes nothing.
class QuietServer : public VEMASimpleFactory2 {
public:
    QuietServer() : VEMASimpleFactory2(CORBA_ORB_init(), u"", u"bench", u"", u"", u"", u"", u"", false) {}
    void SIConfigChangeNotification() override {}
    void SIServerTokenNotification(const SWCharString&) override {}
};

/// A server that holds the first message, ended as a factory must be.
struct Configured {
    // Takes the first message in during setup, so that a benchmark's loop starts with a server
    // that is already configured.
    Configured() : server(new QuietServer) {
        const CWireObject first(sampleText());
        server->triggerStateChangeNotifications(&first);
    }
    ~Configured() { server->killServer(0); }

    OBObjVar<QuietServer> server;
};

// The baseline for both bars: decoding the message, opening every bag in it and freeing the lot.
void decodeOpened(benchmark::State& state) {
    for ([[maybe_unused]] auto _ : state) {
        const CWireObject message(sampleText());
        openAll(message);
        DoNotOptimize(message.GetCount());
    }
}

void takeInSecondFull(benchmark::State& state) {
    const Configured configured;
    for ([[maybe_unused]] auto _ : state) {
        // Decoded inside the loop, so the time covers decoding as well as taking in, as the
        // baseline's does. The server already holds the same content from the first message.
        const CWireObject message(sampleText());
        // A refused message would make the time meaningless, so it is reported as an error.
        if (!configured.server->triggerStateChangeNotifications(&message)) state.SkipWithError("message refused");
    }
}

// Reads every parameter of every service the way a server's code would: names first, then each
// value by name. Longs add their value and texts their length, so service 3 starts with 3 for the
// long and 10 for "/opt/app/4". The sum shows that values did come out.
std::int64_t readAll(SIConfigReader& reader) {
    std::int64_t sum = 0;
    SIArray<SWCharString> services;
    reader.getServiceNames(services);
    for (const SWCharString& service : services) {
        const auto set = reader.getServiceParams(service);
        SIArray<SWCharString> names;
        set->getParamList(names);
        for (const SWCharString& name : names) {
            const auto param = set->getParam(name);
            std::int32_t number = 0;
            SWCharString text;
            // Tests the type before asking for the typed view, since half of the parameters are
            // texts.
            if (param->isLong() && param->getLong()->getValue(number)) sum += number;
            if (param->isString() && param->getString()->getValue(text)) sum += static_cast<std::int64_t>(text.size());
        }
    }
    return sum;
}

void readThroughReader(benchmark::State& state) {
    const Configured configured;
    for ([[maybe_unused]] auto _ : state) {
        // A new request for the reader in each iteration, so the cost of getting it is included.
        const CSmartRefCountPtr<SIConfigReader> reader = configured.server->getConfigReader();
        // The sample holds positive values and texts that aren't empty, so a sum of 0 means that
        // no value was read.
        if (readAll(*reader) == 0) state.SkipWithError("nothing read");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The bars below find the benchmarks by these names.
    benchmark::RegisterBenchmark("decode.opened", decodeOpened)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("take_in.second_full", takeInSecondFull)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("read.all_params", readThroughReader)->Unit(benchmark::kMillisecond);
    return bench::runBars(argc, argv,
                          {
                              {"config.take_in", "take_in.second_full", "decode.opened", 2.0},
                              {"config.read", "read.all_params", "decode.opened", 5.0},
                          });
}
