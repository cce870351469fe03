#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "orb/corba.h"

namespace test {

using Octets = std::vector<std::uint8_t>;

/// Pairs of hexadecimal digits, and 'quoted' ASCII. Blanks between them are for the reader.
inline Octets octets(std::string_view text) {
    Octets result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\'') {
            while (text[++i] != '\'') result.push_back(text[i]);
        } else if (text[i] != ' ') {
            result.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i++, 2)), nullptr, 16)));
        }
    }
    return result;
}

template <class T>
Octets encoded(const T& value) {
    OBMemoryOutput out;
    OBMarshal(value, out);
    return out.octets();
}

template <class T>
T decoded(const Octets& encoding, std::endian order = std::endian::little) {
    OBMemoryInput in(encoding, order);
    T value{};
    OBUnmarshal(value, in);
    return value;
}

}  // namespace test
