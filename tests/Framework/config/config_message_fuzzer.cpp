// Configuration messages from outside: each line of the input is the text of one message, handed to a configured
// server in turn, whose hooks and whose caller then read every parameter.
#include <cstdint>
#include <new>
#include <string_view>

#include "model_readers.h"
#include "support/orb.h"
#include "tnlib/log.h"

namespace {

using namespace test;

class FuzzedServer : public VEMASimpleFactory2 {
public:
    FuzzedServer() : VEMASimpleFactory2(loopbackOrb(), u"", u"report", u"", u"Sales", u"", u"", u"", false) {}

    /// Reads what came, then publishes as a server without parameters of its own does.
    void SIConfigChangeNotification() override {
        readEverything(*this);
        VEMASimpleFactory2::SIConfigChangeNotification();
    }
    void SIServerTokenNotification(const SWCharString& /*token*/) override { publishServerEnabledStatus(true); }
};

void deliver(FuzzedServer& server, std::string_view text) {
    const CWireObject bag{SAsciiString(text)};
    try {
        server.triggerStateChangeNotifications(&bag);
    } catch (const VEMASimpleFactory2::STATE_ERROR) {
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SLogger::setSink([](const Report&) {});
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const OBObjVar<FuzzedServer> server = new FuzzedServer;
    for (int messages = 0; messages < 4 && !input.empty(); ++messages) {
        const std::size_t end = input.find('\n');
        deliver(*server, input.substr(0, end));
        input.remove_prefix(end == input.npos ? input.size() : end + 1);
    }
    readEverything(*server);
    VEMASimpleFactory2::PlaceholderMap placeholders;
    server->getPlaceholderMap(placeholders);
    server->killServer(0);
    return 0;
}
