// A central server's factory, asked for on the server's own port.
#include <cstdint>
#include <new>
#include <string>

#include "kepframework/directory.h"
#include "kepframework/framework_exception.h"
#include "kepframework/server_spec.h"
#include "keplibhelper/get_ior.h"
#include "tnlib/format.h"
#include "tnlib/numbers.h"
#include "tnlib/socket.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

using namespace TNLib400;

namespace {

constexpr unsigned kFirstSize = 1024;
constexpr unsigned kSizeLimit = 131072;

struct Address {
    SWCharString host;
    std::uint16_t port = ServerSpec::DEFAULT_PORT;
};

/// "host" or "host:port"; a port that is not a number from 1 to 65535 is refused.
Address addressOf(const SWCharString& cms) {
    Address address{cms};
    const std::size_t delimiter = cms.find(ServerSpec::PORT_DELIMITER);
    if (delimiter == cms.npos) return address;
    address.host = cms.substr(0, delimiter);
    std::uint32_t port = 0;
    const std::u16string_view text = std::u16string_view(cms).substr(delimiter + 1);
    const bool digitsOnly = !text.empty() && text.find_first_not_of(u"0123456789") == text.npos;
    if (!digitsOnly || !SWCharStringConv::FromString(text, port) || port < 1 || port > 65535) {
        throw KEPFrameworkException(KEPFrameworkException::INVALID_CMS_PORT, u"Invalid cms port number", 61308,
                                    cms.c_str());
    }
    address.port = static_cast<std::uint16_t>(port);
    return address;
}

/// Cuts a host name to its first label. False for a numeric address, or a name that has no domain.
bool shortenHost(SWCharString& host) {
    const std::size_t dot = host.find(u'.');
    if (dot == host.npos || CSISocket::isValidIPAddrString(host)) return false;
    host.resize(dot);
    return true;
}

struct Reply {
    int result = kGetIORFailure;
    SAnsiString ior;
};

/// A buffer that cannot be had ends the asking, as a failure of the request.
constexpr int kNoBuffer = -1;

Reply askOnce(const SWCharString& host, std::uint16_t port, const SAnsiString& kind, unsigned size) {
    Reply reply;
    try {
        std::string ior(size, '\0'), name(size, '\0');
        unsigned iorSize = size, nameSize = size;
        reply.result =
            GetIOR(SAnsiStringFromWide(host).c_str(), port, kind.c_str(), ior.data(), &iorSize, name.data(), &nameSize);
        if (reply.result == kGetIORSuccess) reply.ior = ior.c_str();
    } catch (const std::bad_alloc&) {
        reply.result = kNoBuffer;
    }
    return reply;
}

/// Grows the buffers while the reply does not fit, and drops the domain of a host that is not found.
Reply ask(Address address, const SAnsiString& kind) {
    for (unsigned size = kFirstSize;;) {
        Reply reply = askOnce(address.host, address.port, kind, size);
        const bool notFound = reply.result == kGetIORFailure || reply.result == kGetIORHostNotFound;
        if (reply.result == kGetIORBufferTooSmall) {
            size *= 2;
            if (size >= kSizeLimit) return reply;
        } else if (!notFound || !shortenHost(address.host)) {
            return reply;
        }
    }
}

}  // namespace

void RawSocketDirectory::find(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& /*sessionUri*/,
                              const SWCharString& /*properties*/, int /*matchMode*/, ServerBags& servers) {
    servers.RemoveAll();
    const SWCharString cms = spec->getCMS();
    const Address address = addressOf(cms);
    const Reply reply = ask(address, SAnsiStringFromWide(spec->getKind()));
    if (reply.result != kGetIORSuccess) {
        TN_TRACE("Failed to get IOR for server: %1, error code:%2", cms, reply.result);
        // A spec keeps no default port, so the message names the port that was asked.
        const SWCharString asked = formatText("%1:%2", address.host, address.port);
        throw KEPFrameworkException(KEPFrameworkException::SERVER_NOT_FOUND, u"Failed to get IOR", 61303,
                                    asked.c_str());
    }
    withFrameworkMemory([&] {
        CSmartRefCountPtr<CPropWireObject> bag = makeRef<CPropWireObject>();
        bag->AddProperty(WP_SI_SERVER_IOR_N, SWCharStringFromAnsi(reply.ior), 0);
        servers.Add(bag);
    });
}

}  // namespace Keplibhelper400
