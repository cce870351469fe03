// A user's program, which sees only what is installed.
#include <automation/variant.h>
#include <keplibhelper/keplibhelper.h>
#include <threads/locks.h>
#include <tnlib/format.h>

int main() {
    const JTCMonitor monitor;
    const JTCLockGuard guard(monitor);
    const ScopedVariant text(makeTextVariant(TNLib400::formatText("%1", 42)));
    return bstrView(text.bstrVal) == u"42" ? 0 : 1;
}
