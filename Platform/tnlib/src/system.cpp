/*
 * Answers questions about the host, the process and its environment through POSIX and the standard
 * library. Environment names and values must convert exactly to narrow text first.
 */
#include "tnlib/system.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "posix.h"

namespace TNLib400 {

std::uint32_t SSystem::NumberOfCPUs() {
    // The library may report 0 when it can't tell, so callers get at least 1.
    static const std::uint32_t count = std::max(1U, std::thread::hardware_concurrency());
    return count;
}

std::uint32_t CSIProcess::GetCurrentProcessID() {
    return static_cast<std::uint32_t>(::getpid());
}

std::uint32_t CSIProcess::GetCurrentThreadID() {
    thread_local const auto id = static_cast<std::uint32_t>(::gettid());
    return id;
}

SWCharString SEnvironment::get(std::u16string_view name) {
    const auto exactName = posix::exactText(name);
    // An unset variable, an inexact name and an empty value read alike.
    const char* value = exactName ? std::getenv(exactName->c_str()) : nullptr;
    return readableWide(value ? value : "");
}

bool SEnvironment::set(std::u16string_view name, std::u16string_view value) {
    const auto exactName = posix::exactText(name);
    const auto exactValue = posix::exactText(value);
    return exactName && exactValue && ::setenv(exactName->c_str(), exactValue->c_str(), 1) == 0;
}

}  // namespace TNLib400
