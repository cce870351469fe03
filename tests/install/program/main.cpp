// A user's program, which sees only what is installed, and uses each of the libraries.
#include <automation/variant.h>
#include <keplibhelper/keplibhelper.h>
#include <threads/locks.h>
#include <tnlib/format.h>

int main() {
    const JTCMonitor monitor;
    const JTCLockGuard guard(monitor);
    const ScopedVariant text(makeTextVariant(TNLib400::formatText("%1", 42)));

    CORBA_Any any;
    any <<= KEP_nameValuePair{u"answer", CORBA_wstring_dup(text.bstrVal)};
    const KEP_nameValuePair* pair = nullptr;
    return (any >>= pair) && pair->value.view() == u"42" ? 0 : 1;
}
