// The machine, the process and its environment.
#pragma once

#include <cstdint>
#include <string_view>

#include "tnlib/export.h"
#include "tnlib/strings.h"

namespace TNLib400 {

struct KEP_API SSystem {
    /// At least 1.
    static std::uint32_t NumberOfCPUs();
};

/// The ids of this process and of the calling thread. Safe from any thread.
struct KEP_API CSIProcess {
    /// Never 0.
    static std::uint32_t GetCurrentProcessID();
    /// Never 0. The id of a thread that has ended may be given to a new one.
    static std::uint32_t GetCurrentThreadID();
};

struct KEP_API SEnvironment {
    /// The empty text for a variable that is not set.
    static SWCharString get(std::u16string_view name);
    /// False for a name or value that the environment cannot hold. No other thread may use the environment meanwhile.
    static bool set(std::u16string_view name, std::u16string_view value);
};

}  // namespace TNLib400
