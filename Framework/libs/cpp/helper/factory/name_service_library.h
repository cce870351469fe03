// The name-service client, as factories and managers use it.
#pragma once

#include <cstdint>
#include <span>

#include "cosnaming/nskey.h"
#include "tnlib/shared_library.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

struct NameServiceError {
    NS_ErrorCode code;
    TNLib400::SWCharString text;
};

/// The plug-in's entry points.
class NameServiceLibrary {
public:
    /// Loads the plug-in once. A failure is reported and thrown as ERR_NamingService, with `nameServer` as its subject,
    /// and the next call tries again.
    static const NameServiceLibrary& instance(const TNLib400::SWCharString& nameServer = {});
    static TNLib400::SWCharString fileName();

    NameServiceError lastError(void* handle) const;
    /// Reports a failure.
    void end(void*& handle) const;

    /// Loaded by instance().
    static inline constinit TNLib400::CSharedLibrary m_nsLibrary;

#define KEP_ENTRY_POINT(name) decltype(name)* const m_fn_##name = m_nsLibrary.GetFunction<decltype(name)>(#name)
    KEP_ENTRY_POINT(NS_DuplicateNameService);
    KEP_ENTRY_POINT(NS_InitNameService);
    KEP_ENTRY_POINT(NS_GetLastError);
    KEP_ENTRY_POINT(NS_TermNameService);
    KEP_ENTRY_POINT(NS_ReleaseNameService);
    KEP_ENTRY_POINT(NS_Register);
    KEP_ENTRY_POINT(NS_Unregister);
    KEP_ENTRY_POINT(NS_Reconnect);
    KEP_ENTRY_POINT(NS_Release);
    KEP_ENTRY_POINT(NS_FindNSItems);
    KEP_ENTRY_POINT(NS_CheckValidity);
#undef KEP_ENTRY_POINT
};

/// Owns the result of one NS_FindNSItems().
class FoundItems {
public:
    FoundItems(void* handle, const ID_Kind_Struct& context, const ID_Kind_Struct& pattern);
    FoundItems(const FoundItems&) = delete;
    FoundItems& operator=(const FoundItems&) = delete;
    ~FoundItems();

    bool failed() const { return !m_succeeded || !m_items; }
    std::span<const Naming_Context_Info> items() const { return {m_items, failed() ? 0 : m_count}; }

private:
    const NameServiceLibrary& m_library = NameServiceLibrary::instance();
    Naming_Context_Info* m_items = nullptr;
    std::uint32_t m_count = 0;
    bool m_succeeded;
};

inline ID_Kind_Struct keyOf(const TNLib400::SWCharString& id, const TNLib400::SWCharString& kind = {}) {
    ID_Kind_Struct key{};
    nskey(id.c_str(), kind.c_str(), key);
    return key;
}

}  // namespace Keplibhelper400
