// Locks and atomic values. None needs code to run at load or at exit, so each may be a static of any class.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "tnlib/export.h"

namespace TNLib400 {

/// A lock that its holder may take again. A copy is a lock of its own, so a class that has one stays copyable.
class CS_Wrapper : public std::recursive_mutex {
public:
    CS_Wrapper() = default;
    CS_Wrapper(const CS_Wrapper&) noexcept : std::recursive_mutex() {}
    CS_Wrapper& operator=(const CS_Wrapper&) noexcept { return *this; }
};

using CS_WrapperLock = std::lock_guard<CS_Wrapper>;

/// A lock of one word, for short holds. It is not recursive. Hold it with std::lock_guard.
class KEP_API SSpinLock {
public:
    void lock() noexcept {
        while (m_word.exchange(1, std::memory_order_acquire) != 0) spinOrYield();
    }
    void unlock() noexcept { m_word.store(0, std::memory_order_release); }

private:
    void spinOrYield() const noexcept;

    std::atomic<std::uint32_t> m_word{0};
};

using SInterlockedInt32s = std::atomic<std::int32_t>;

template <class Pointer>
using SInterlockedPtr = std::atomic<Pointer>;

}  // namespace TNLib400
