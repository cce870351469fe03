// What a thread tells its automation caller about the failure that it returns.
#pragma once

#include <array>
#include <cstdint>

#include "automation/hresult.h"
#include "tnlib/export.h"
#include "tnlib/ref_count.h"
#include "tnlib/strings.h"

struct GUID {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::array<std::uint8_t, 8> Data4 = {};

    bool operator==(const GUID&) const = default;
};

/// The name of the class `clsid`: the value ProgID of the CompanyRegistry key
/// CLSID\0000002a-0000-0000-c000-000000000046. Without one it gives REGDB_E_CLASSNOTREG and leaves `progId` alone.
KEP_API HRESULT ProgIDFromCLSID(const GUID& clsid, TNLib400::SWCharString& progId);

/// What SetErrorInfo() keeps for the calling thread. Shared by counted references; fill it before handing it over.
struct KEP_API IErrorInfo : TNLib400::CRefCount {
    /// The interface whose call failed.
    GUID guid;
    /// The name of the class that failed, or empty.
    TNLib400::SWCharString source;
    TNLib400::SWCharString description;
};

using ErrorInfoPtr = TNLib400::CSmartRefCountPtr<IErrorInfo>;

inline ErrorInfoPtr CreateErrorInfo() {
    return TNLib400::makeRef<IErrorInfo>();
}

/// Replaces the calling thread's error information. `info` may be null.
KEP_API void SetErrorInfo(std::uint32_t reserved, ErrorInfoPtr info);
/// Takes the calling thread's error information away. Null when it has none.
KEP_API ErrorInfoPtr GetErrorInfo(std::uint32_t reserved);
