#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace TNLib400 {

/// Process-wide state that is never destroyed. As a function's static it is built on first use, so a program may
/// reach it from its own static constructors and destructors, and from threads that outlive main().
template <class T>
class Immortal {
public:
    template <class... Args>
    explicit Immortal(Args&&... args) : m_object(new (m_storage) T(std::forward<Args>(args)...)) {}
    Immortal(const Immortal&) = delete;
    Immortal& operator=(const Immortal&) = delete;

    T& operator*() const { return *m_object; }
    T* operator->() const { return m_object; }

private:
    alignas(T) std::byte m_storage[sizeof(T)];
    T* m_object;
};

}  // namespace TNLib400
