#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <vector>

#include "keplibhelper/typeholder.h"

namespace Keplibhelper400::detail {

/// A bag's holders by ascending id, with one reference to each. Most bags are a single sorted array. A large one is cut
/// into runs, so that an insertion or a removal moves few entries in whatever order the ids come.
class PropertyTable {
public:
    struct Entry {
        std::int32_t id;
        TypeHolder* holder;
    };

    /// Good until an entry is added or taken.
    class Iterator {
    public:
        explicit Iterator(const PropertyTable& table) : m_table(&table), m_rest(table.run(0)) {}

        Entry operator*() const { return m_rest.front(); }
        void operator++() {
            m_rest = m_rest.subspan(1);
            if (m_rest.empty() && m_run < m_table->m_earlier.size()) m_rest = m_table->run(++m_run);
        }
        bool operator==(std::default_sentinel_t) const { return m_rest.empty(); }

    private:
        const PropertyTable* m_table;
        std::size_t m_run = 0;
        std::span<const Entry> m_rest;
    };

    PropertyTable() = default;
    PropertyTable(const PropertyTable& other);
    PropertyTable(PropertyTable&& other) noexcept;
    PropertyTable& operator=(const PropertyTable&) = delete;
    ~PropertyTable();

    std::uint32_t size() const { return m_size; }
    Iterator begin() const { return Iterator(*this); }
    std::default_sentinel_t end() const { return {}; }

    /// The first entry whose id is not below `id`, or null.
    const Entry* seek(std::int32_t id) const;
    TypeHolder* find(std::int32_t id) const {
        const Entry* entry = seek(id);
        return entry && entry->id == id ? entry->holder : nullptr;
    }

    /// Each returns the holder that the id had, or null.
    TypeHolder::Ptr put(std::int32_t id, TypeHolder::Ptr holder);
    TypeHolder::Ptr take(std::int32_t id);
    void reserve(std::size_t count);

private:
    using Run = std::vector<Entry>;

    const Run& run(std::size_t index) const { return index < m_earlier.size() ? m_earlier[index] : m_last; }
    Run& run(std::size_t index) { return index < m_earlier.size() ? m_earlier[index] : m_last; }
    std::size_t runFor(std::int32_t id) const;
    void split(std::size_t index);

    /// None of these is empty.
    std::vector<Run> m_earlier;
    Run m_last;
    std::uint32_t m_size = 0;
};

}  // namespace Keplibhelper400::detail
