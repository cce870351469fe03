#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "orb/cdr.h"
#include "orb/holders.h"

/// An unbounded IDL sequence. It owns its elements; indexes are not checked.
template <class T>
class OBSequence {
public:
    using value_type = T;

    OBSequence() = default;
    /// An empty sequence with room for `capacity` elements.
    explicit OBSequence(std::uint32_t capacity) { m_items.reserve(capacity); }
    OBSequence(std::initializer_list<T> items) : m_items(items) {}

    std::uint32_t length() const { return static_cast<std::uint32_t>(m_items.size()); }
    /// Drops elements, or adds empty ones.
    void length(std::uint32_t count) { m_items.resize(count); }
    std::uint32_t maximum() const { return static_cast<std::uint32_t>(m_items.capacity()); }
    void append(T item) { m_items.push_back(std::move(item)); }

    const T& operator[](std::uint32_t index) const { return m_items[index]; }
    T& operator[](std::uint32_t index) { return m_items[index]; }
    const T* begin() const { return m_items.data(); }
    const T* end() const { return m_items.data() + m_items.size(); }
    T* begin() { return m_items.data(); }
    T* end() { return m_items.data() + m_items.size(); }

private:
    std::vector<T> m_items;
};

template <class T>
using OBVarSeq = OBSequence<T>;
template <class T>
using OBFixSeq = OBSequence<T>;
template <class T>
using OBObjSeq = OBSequence<OBObjVar<T>>;
using OBStrSeq = OBSequence<CORBA_String_var>;
using OBWStrSeq = OBSequence<CORBA_WString_var>;

template <class T>
void OBMarshal(const OBSequence<T>& sequence, OBOutput& out) {
    out.put32(sequence.length());
    if constexpr (OB::Number<T>) {
        out.putArray(sequence.begin(), sequence.length(), sizeof(T));
    } else {
        for (const T& item : sequence) OBMarshal(item, out);
    }
}

/// Grows the sequence step by step, so that memory follows what has arrived and not what the count promises.
template <class T>
void OBUnmarshal(OBSequence<T>& sequence, OBInput& in) {
    constexpr std::uint32_t kFirstStep = 16384 / sizeof(T) + 1;
    const std::uint32_t count = in.getCount(OB::Number<T> ? sizeof(T) : 1);
    sequence.length(0);
    for (std::uint32_t done = 0; done < count; done = sequence.length()) {
        const std::uint32_t step = std::min(count - done, std::max(done, kFirstStep));
        sequence.length(done + step);
        if constexpr (OB::Number<T>) {
            in.getArray(&sequence[done], step, sizeof(T));
        } else {
            for (std::uint32_t i = done; i < done + step; ++i) OBUnmarshal(sequence[i], in);
        }
    }
}
