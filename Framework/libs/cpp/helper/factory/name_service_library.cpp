/*
 * Loads the name-service client library on first use and wraps the calls whose results need care:
 * errors, the end of a session and found items. instance() comes first, since the entry points are
 * looked up in the loaded library when the object is built. FoundItems then owns what one search
 * returned.
 */
#include "name_service_library.h"

#include <array>

#include "keplibhelper/factory_exception.h"
#include "tnlib/socks_helpers.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

using namespace TNLib400;

namespace {

NameServiceLibrary load() {
    TN_TRACE("Loading the name-service client library %1", NameServiceLibrary::fileName());
    // Must come before the return: building the object looks up each entry point in m_nsLibrary.
    NameServiceLibrary::m_nsLibrary.LoadLibraryW(NameServiceLibrary::fileName());
    return {};
}

}  // namespace

const NameServiceLibrary& NameServiceLibrary::instance(const SWCharString& nameServer) {
    try {
        static const NameServiceLibrary library = load();
        return library;
    } catch (const CSharedLibraryException& error) {
        TN_FAIL("false", "The name-service client library could not be loaded: %1. %2", fileName(), error.toString());
        throw VEMASimpleFactoryException(VEMASimpleFactoryException::ERR_NamingService,
                                         SocksHelpers::masked(nameServer), u"");
    }
}

SWCharString NameServiceLibrary::fileName() {
    return CSharedLibrary::DllName2FileName(kNameServiceLibrary);
}

NameServiceError NameServiceLibrary::lastError(void* handle) const {
    // The code stands if the call below does not set one, and the zeroed buffer then reads as an
    // empty text.
    NS_ErrorCode code = NS_Failed;
    std::array<char16_t, 2048> text{};
    m_fn_NS_GetLastError(handle, &code, text.data(), text.size());
    return {code, text.data()};
}

void NameServiceLibrary::end(void*& handle) const {
    if (!m_fn_NS_TermNameService(&handle)) TN_FAIL("m_fn_NS_TermNameService ( &m_hNameServer )");
}

// m_succeeded is declared last, so m_items and m_count already have their initial values when the
// call fills them. Declared earlier, it would have its results overwritten.
FoundItems::FoundItems(void* handle, const ID_Kind_Struct& context, const ID_Kind_Struct& pattern)
    : m_succeeded(m_library.m_fn_NS_FindNSItems(handle, context, pattern, &m_items, &m_count) != 0) {}

FoundItems::~FoundItems() {
    if (m_items) m_library.m_fn_NS_Release(&m_items);
}

}  // namespace Keplibhelper400
