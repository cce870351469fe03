#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace TNLib400 {

/// Ordered by the key's own comparison, so SWCharStringCI keys ignore letter case.
template <class Key, class Value>
using SIMap = std::map<Key, Value, std::less<>>;

template <class Key>
using SISet = std::set<Key, std::less<>>;

/// A growable array in contiguous storage. Indexes are not checked.
template <class T>
class SIArray {
public:
    SIArray() = default;
    SIArray(std::initializer_list<T> items) : m_items(items) {}
    SIArray(const SIArray&) = default;
    SIArray(SIArray&&) noexcept = default;
    SIArray& operator=(const SIArray&) = default;
    SIArray& operator=(SIArray&&) noexcept = default;
    virtual ~SIArray() = default;

    std::uint32_t GetSize() const { return static_cast<std::uint32_t>(m_items.size()); }
    bool IsEmpty() const { return m_items.empty(); }
    /// Cuts the array, or appends default values. The storage grows geometrically, whatever the second argument.
    void SetSize(std::uint32_t size, std::uint32_t /*growBy*/ = ~0U) { m_items.resize(size); }

    const T& operator[](std::uint32_t index) const { return m_items[index]; }
    T& operator[](std::uint32_t index) { return m_items[index]; }
    T GetAt(std::uint32_t index) const { return m_items[index]; }
    T& ElementAt(std::uint32_t index) { return m_items[index]; }
    void SetAt(std::uint32_t index, T value) { m_items[index] = std::move(value); }

    /// Returns the index of the new element.
    std::uint32_t Add(T value) {
        m_items.push_back(std::move(value));
        return GetSize() - 1;
    }
    /// Returns the index of the first new element. `other` may be this array.
    std::uint32_t Append(const SIArray& other) {
        const std::uint32_t first = GetSize();
        for (std::uint32_t i = 0, count = other.GetSize(); i < count; ++i) m_items.push_back(other[i]);
        return first;
    }
    void InsertAt(std::uint32_t index, const T& value, std::uint32_t count = 1) {
        m_items.insert(m_items.begin() + index, count, value);
    }
    void RemoveAt(std::uint32_t index, std::uint32_t count = 1) {
        m_items.erase(m_items.begin() + index, m_items.begin() + index + count);
    }
    void RemoveAll() { m_items.clear(); }
    void Copy(const SIArray& other) { m_items = other.m_items; }

    const T* Begin() const { return m_items.data(); }
    const T* End() const { return m_items.data() + m_items.size(); }
    T* Begin() { return m_items.data(); }
    T* End() { return m_items.data() + m_items.size(); }

    // For range-for and the standard algorithms.
    using value_type = T;
    const T* begin() const { return Begin(); }
    const T* end() const { return End(); }
    T* begin() { return Begin(); }
    T* end() { return End(); }

    bool operator==(const SIArray& other) const { return m_items == other.m_items; }

private:
    std::vector<T> m_items;
};

}  // namespace TNLib400
