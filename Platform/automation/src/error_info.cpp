#include "automation/error_info.h"

#include <cstdio>
#include <utility>

#include "threads/thread_storage.h"
#include "tnlib/registry.h"

using namespace TNLib400;

namespace {

SWCharString classKey(const GUID& id) {
    char name[sizeof "CLSID\\00000000-0000-0000-0000-000000000000"];
    const auto& tail = id.Data4;
    std::snprintf(name, sizeof name, "CLSID\\%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", id.Data1, id.Data2,
                  id.Data3, tail[0], tail[1], tail[2], tail[3], tail[4], tail[5], tail[6], tail[7]);
    return SWCharStringFromAnsi(name);
}

/// Returns what the calling thread held before.
ErrorInfoPtr exchangeErrorInfo(ErrorInfoPtr info) {
    static const JTCTSS::Key slot = JTCTSS::allocate([](void* held) { static_cast<IErrorInfo*>(held)->release(); });
    ErrorInfoPtr before = static_cast<IErrorInfo*>(JTCTSS::get(slot));
    JTCTSS::set(slot, info.detach());
    return before;
}

}  // namespace

HRESULT ProgIDFromCLSID(const GUID& clsid, SWCharString& progId) {
    SWCharString name = CompanyRegistry(classKey(clsid)).ReadValue(u"ProgID");
    if (name.empty()) return REGDB_E_CLASSNOTREG;
    progId = std::move(name);
    return S_OK;
}

void SetErrorInfo(std::uint32_t /*reserved*/, ErrorInfoPtr info) {
    exchangeErrorInfo(std::move(info));
}

ErrorInfoPtr GetErrorInfo(std::uint32_t /*reserved*/) {
    return exchangeErrorInfo(nullptr);
}
