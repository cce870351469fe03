#pragma once

#include <utility>

#include "tnlib/export.h"

namespace TNLib400 {

/// Owns the descriptor of a file or a socket, and closes it. -1 is none.
class KEP_API ScopedDescriptor {
public:
    explicit ScopedDescriptor(int adopted = -1) noexcept : m_descriptor(adopted) {}
    ScopedDescriptor(ScopedDescriptor&& other) noexcept : m_descriptor(other.detach()) {}
    ~ScopedDescriptor();

    ScopedDescriptor& operator=(ScopedDescriptor other) noexcept {
        std::swap(m_descriptor, other.m_descriptor);
        return *this;
    }

    int get() const { return m_descriptor; }
    explicit operator bool() const { return m_descriptor >= 0; }
    /// Hands the descriptor to the caller.
    int detach() noexcept { return std::exchange(m_descriptor, -1); }

private:
    int m_descriptor;
};

}  // namespace TNLib400
