// A user's program, which sees only what is installed, and uses each of the libraries.
#include <automation/variant.h>
#include <keplibhelper/keplibhelper.h>
#include <threads/locks.h>
#include <tnlib/format.h>

/// The name-service client makes a handle even for a URI that it cannot use.
bool plugInIsFound() {
    void* handle = nullptr;
    Keplibhelper400::VEMASimpleFactoryMgr::LocateNamingService(CORBA_ORB_var(CORBA_ORB_init()), u"", handle, false);
    return handle != nullptr;
}

int main() {
    const JTCMonitor monitor;
    const JTCLockGuard guard(monitor);
    const ScopedVariant text(makeTextVariant(TNLib400::formatText("%1", 42)));

    CORBA_Any any;
    any <<= KEP_nameValuePair{u"answer", CORBA_wstring_dup(text.bstrVal)};
    const KEP_nameValuePair* pair = nullptr;
    return (any >>= pair) && pair->value.view() == u"42" && plugInIsFound() ? 0 : 1;
}
