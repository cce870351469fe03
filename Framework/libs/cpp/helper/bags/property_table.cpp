/*
 * Keeps holders sorted by id in runs of at most 128 entries, so that an insertion or removal
 * shifts few of them. The last run is stored apart from the earlier ones; runFor picks a run by
 * its highest id, and the caller then searches inside it. Entries are raw pointers that own one
 * reference each, so a holder that enters or leaves must hand its reference over exactly once.
 * Earlier runs are never empty, because runFor reads their last entries.
 */
#include "keplibhelper/property_table.h"

#include <algorithm>
#include <utility>

namespace Keplibhelper400::detail {
namespace {

constexpr std::size_t kLongestRun = 128;

/// The number of items whose id is below `id`. It has no branch that depends on the ids, which no processor predicts.
template <class Item>
std::size_t countBelow(const std::vector<Item>& items, std::int32_t id, const auto& idOf) {
    if (items.empty()) return 0;
    std::size_t first = 0;
    // The number of rounds depends on the size alone: 5 items shrink to 3, 2 and 1. The one that
    // is left is compared after the loop.
    for (std::size_t count = items.size(); count > 1; count -= count / 2) {
        first += idOf(items[first + count / 2]) < id ? count / 2 : 0;
    }
    return first + (idOf(items[first]) < id ? 1 : 0);
}

std::size_t positionIn(const std::vector<PropertyTable::Entry>& run, std::int32_t id) {
    return countBelow(run, id, [](const PropertyTable::Entry& entry) { return entry.id; });
}

/// The same, for ids that mostly come in order.
std::size_t placeFor(const std::vector<PropertyTable::Entry>& run, std::int32_t id) {
    if (run.empty() || run.back().id < id) return run.size();
    return id < run.front().id ? 0 : positionIn(run, id);
}

}  // namespace

PropertyTable::PropertyTable(const PropertyTable& other)
    : m_earlier(other.m_earlier), m_last(other.m_last), m_size(other.m_size) {
    // Copying the runs copied bare pointers, so each holder needs a reference for this table.
    for (const Entry entry : *this) entry.holder->addRef();
}

PropertyTable::PropertyTable(PropertyTable&& other) noexcept
    : m_earlier(std::move(other.m_earlier)), m_last(std::move(other.m_last)), m_size(std::exchange(other.m_size, 0)) {}

PropertyTable::~PropertyTable() {
    for (const Entry entry : *this) entry.holder->release();
}

std::size_t PropertyTable::runFor(std::int32_t id) const {
    if (m_earlier.empty() || m_earlier.back().back().id < id) return m_earlier.size();
    if (id <= m_earlier.front().back().id) return 0;
    return countBelow(m_earlier, id, [](const Run& earlier) { return earlier.back().id; });
}

const PropertyTable::Entry* PropertyTable::seek(std::int32_t id) const {
    // The entry found may have a higher id than the one asked for, so the caller has to compare.
    const Run& entries = run(runFor(id));
    const std::size_t at = positionIn(entries, id);
    return at < entries.size() ? &entries[at] : nullptr;
}

TypeHolder::Ptr PropertyTable::put(std::int32_t id, TypeHolder::Ptr holder) {
    const std::size_t index = runFor(id);
    Run& entries = run(index);
    const std::size_t at = placeFor(entries, id);
    // The reference of the old holder passes to the caller through the returned pointer.
    if (at < entries.size() && entries[at].id == id) return std::exchange(entries[at].holder, holder.detach());
    if (entries.size() == kLongestRun) {
        split(index);
        // This repeats at most once, since both halves have 64 entries. The search starts over
        // because `entries` may no longer refer to the right run.
        return put(id, std::move(holder));
    }
    // The entry goes in before the holder is detached, so that `holder` still releases its
    // reference if the vector cannot grow.
    entries.emplace(entries.begin() + at, Entry{id, nullptr})->holder = holder.get();
    holder.detach();
    ++m_size;
    return nullptr;
}

void PropertyTable::split(std::size_t index) {
    m_earlier.insert(m_earlier.begin() + index, Run(run(index).begin(), run(index).begin() + kLongestRun / 2));
    // The lower half now stands at `index`, which pushes the old run one place on. It is fetched
    // anew, as the insertion can move the runs.
    Run& rest = run(index + 1);
    rest.erase(rest.begin(), rest.begin() + kLongestRun / 2);
}

TypeHolder::Ptr PropertyTable::take(std::int32_t id) {
    const std::size_t index = runFor(id);
    Run& entries = run(index);
    const auto entry = entries.begin() + positionIn(entries, id);
    if (entry == entries.end() || entry->id != id) return nullptr;
    TypeHolder::Ptr holder = entry->holder;
    entries.erase(entry);
    --m_size;
    // An empty last run may stay, but an empty earlier one may not.
    if (entries.empty() && index < m_earlier.size()) m_earlier.erase(m_earlier.begin() + index);
    return holder;
}

void PropertyTable::reserve(std::size_t count) {
    m_last.reserve(std::min(count, kLongestRun));
}

}  // namespace Keplibhelper400::detail
