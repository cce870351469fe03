#pragma once

#include <cstdint>

/// The element of the lists of ids and codes: a number that starts at zero.
class PLong {
public:
    PLong() = default;
    PLong(std::int32_t value) : m_value(value) {}

    operator std::int32_t() const { return m_value; }

private:
    std::int32_t m_value = 0;
};
