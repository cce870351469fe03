// A user's program, which sees only what is installed, and uses each of the libraries.
#include <automation/variant.h>
#include <kepframework/kepframework.h>
#include <keplibhelper/keplibhelper.h>
#include <threads/locks.h>
#include <tnlib/format.h>

/// The name-service client makes a handle even for a URI that it cannot use.
bool plugInIsFound() {
    void* handle = nullptr;
    Keplibhelper400::VEMASimpleFactoryMgr::LocateNamingService(CORBA_ORB_var(CORBA_ORB_init()), u"", handle, false);
    return handle != nullptr;
}

/// The client framework's header stands on its own, and its classes are exported.
bool serverIsFound() {
    using namespace Keplibhelper400;
    QBSet servers(TNLib400::SIArray<std::int32_t>{WP_SI_NAME_N});
    const auto server = TNLib400::makeRef<CPropWireObject>();
    server->SetProperty(WP_SI_NAME_N, u"reports");
    server->SetProperty(WP_SI_TIMESTAMP_N, TNLib400::SDateTime::GetCurrentDateTime());
    return servers.add(server) && servers.get(WP_SI_NAME_N, u"REPORTS") == server;
}

int main() {
    const JTCMonitor monitor;
    const JTCLockGuard guard(monitor);
    const ScopedVariant text(makeTextVariant(TNLib400::formatText("%1", 42)));

    CORBA_Any any;
    any <<= KEP_nameValuePair{u"answer", CORBA_wstring_dup(text.bstrVal)};
    const KEP_nameValuePair* pair = nullptr;
    return (any >>= pair) && pair->value.view() == u"42" && plugInIsFound() && serverIsFound() ? 0 : 1;
}
