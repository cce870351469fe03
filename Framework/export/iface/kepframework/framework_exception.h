// The one exception of the client framework.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <new>
#include <utility>

#include "orb/exceptions.h"
#include "tnlib/containers.h"
#include "tnlib/export.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

/// A failure of the client framework: a code, a details text for traces, the id of the user's message and the texts
/// of that message's %1, %2, ... It is no std::exception; throw it by value and catch it by reference.
class KEP_API KEPFrameworkException {
public:
    /// The numbers 4, 7, 8 and 14 are not used.
    enum ErrorCodes : std::int32_t {
        SERVER_ERROR = 0,
        SESSION_EXPIRED = 1,
        SERVER_NOT_FOUND = 2,
        INVALID_CMS_PORT = 3,
        CONNECTION_FAILURE = 5,
        ADMIN_CONNECTION_FAILURE = 6,
        ALL_SERVERS_DOWN = 9,
        CORBA_SYSTEM_ERROR = 10,
        SERVER_GROUP_NOT_FOUND = 11,
        NARROW_FAILED = 12,
        OUT_OF_MEMORY = 13,
        MANUAL_RETRY_NEEDED = 15,
        RECONNECT_FAILED = 16,
        IRRECOVERABLE_CORBA_ERROR = 17,
        NO_SERVER_SATISFIES_CRITERIA = 18,
        SERVICE_SERVERS_DOWN = 19,
    };

    /// The message of an allocation that failed.
    static constexpr std::uint32_t OUT_OF_MEMORY_RESOURCE = 42502;

    /// Takes the leading parameters that are not null; the first null one ends the list. A null `details` is empty.
    KEPFrameworkException(ErrorCodes code, const char16_t* details, std::uint32_t resourceId,
                          const char16_t* p1 = nullptr, const char16_t* p2 = nullptr, const char16_t* p3 = nullptr,
                          const char16_t* p4 = nullptr, const char16_t* p5 = nullptr, const char16_t* p6 = nullptr,
                          const char16_t* p7 = nullptr, const char16_t* p8 = nullptr);
    KEPFrameworkException(ErrorCodes code, const char16_t* details, std::uint32_t resourceId,
                          const TNLib400::SIArray<TNLib400::SWCharString>& parameters);
    /// The first parameter is the reason text of `exception`, as the client exception gives it; the leading non-null
    /// ones of p1 to p3 follow.
    KEPFrameworkException(ErrorCodes code, const char16_t* details, std::uint32_t resourceId,
                          const CORBA_Exception& exception, const char16_t* p1 = nullptr, const char16_t* p2 = nullptr,
                          const char16_t* p3 = nullptr);

    KEPFrameworkException(const KEPFrameworkException&) = default;
    KEPFrameworkException& operator=(const KEPFrameworkException&) = default;
    ~KEPFrameworkException() = default;

    TNLib400::SWCharString details() const { return m_details; }
    ErrorCodes errCode() const { return m_code; }
    std::uint32_t getResId() const { return m_resourceId; }
    const TNLib400::SIArray<TNLib400::SWCharString>& getSubstParam() const { return m_parameters; }

    /// The user's message with its placeholders filled. The details take no part.
    TNLib400::SWCharString toString() const;

private:
    void addLeading(std::initializer_list<const char16_t*> parameters);

    std::uint32_t m_resourceId;
    ErrorCodes m_code;
    TNLib400::SWCharString m_details;
    TNLib400::SIArray<TNLib400::SWCharString> m_parameters;
};

/// Throws code 13, "Out of memory", with its message.
[[noreturn]] KEP_API void throwFrameworkOutOfMemory();

/// Runs `step` and gives its result; a std::bad_alloc from it becomes the framework's out-of-memory exception. This
/// is the one place where the framework translates a failed allocation.
template <class Step>
decltype(auto) withFrameworkMemory(Step&& step) {
    try {
        return std::forward<Step>(step)();
    } catch (const std::bad_alloc&) {
        throwFrameworkOutOfMemory();
    }
}

}  // namespace Keplibhelper400
