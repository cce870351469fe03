#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "orb/socks.h"

namespace {

std::string textOf(const SOCKS::URI& uri) {
    std::string text(SOCKS::kScheme);
    for (const SOCKS::Server& server : uri.mechanisms()) {
        text += std::to_string(server.version) + ';';
        if (!server.user.empty()) text += SOCKS::escape(server.user) + ':' + SOCKS::escape(server.password) + '@';
        text += server.host + ':' + std::to_string(server.port) + '&';
    }
    text.back() = '/';
    return text + uri.targetHost();
}

}  // namespace

/// What is accepted must mean the same when it is written out and read again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SOCKS::URI uri;
    try {
        uri.parse({reinterpret_cast<const char*>(data), size});
    } catch (const SOCKS::URI::SyntaxError&) {
        return 0;
    }
    if (!uri.usesSocks()) return 0;
    SOCKS::URI again;
    again.parse(textOf(uri));
    if (again.mechanisms() != uri.mechanisms() || again.targetHost() != uri.targetHost()) std::abort();
    return 0;
}
