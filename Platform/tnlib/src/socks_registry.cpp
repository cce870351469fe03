#include "tnlib/socks_registry.h"

#include "tnlib/format.h"
#include "tnlib/numbers.h"
#include "tnlib/strings.h"

namespace TNLib400 {
namespace {

/// White space around a value does not count, and blanks alone are no value.
template <class T>
T numberIn(std::u16string_view text, T whenEmpty) {
    text = trimmed(text);
    T number = text.empty() ? whenEmpty : 0;
    SWCharStringConv::FromString(text, number);
    return number;
}

Registry_SocksServer serverAt(std::uint32_t position, Registry::Values& values) {
    const auto value = [&](const char* name) { return values[formatText("%1%2", name, position)]; };
    return {.version = numberIn<std::int32_t>(value("Version"), 5),
            .host = SWCharString(trimmed(value("Host"))),
            .port = numberIn<std::uint16_t>(value("Port"), 1080),
            .authenticates = !value("UserName").empty(),
            .userName = value("UserName"),
            .password = value("Password")};
}

}  // namespace

SocksServerRegistry::SocksServerRegistry(std::u16string_view subKey) : CompanyRegistry(u"Enterprise\\SocksServers") {
    appendKey(subKey);
}

bool SocksServerRegistry::Get(Registry_SocksServers& servers) const {
    Values values = ReadValues();
    servers.RemoveAll();
    for (auto next = serverAt(1, values); !next.host.empty(); next = serverAt(servers.GetSize() + 1, values)) {
        servers.Add(next);
    }
    return !servers.IsEmpty();
}

}  // namespace TNLib400
