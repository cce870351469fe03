/*
 * Keeps named CORBA values in one map, guarded by the bag's own lock. Only GetAt(), SetAt() and
 * GetNames() take the lock and touch the map; the typed getters and setters go through the first
 * two, and pack or unpack the Any outside it.
 */
#include "keplibhelper/sync_prop_bag.h"

#include <memory>

namespace Keplibhelper400 {

using namespace TNLib400;

namespace {

template <class T>
CORBA_Any anyOf(T value) {
    CORBA_Any any;
    any <<= value;
    return any;
}

// An Any of another type yields zero, and so does a missing name, for which GetAt() gives a nil
// object.
template <class T>
T valueOrZero(const CORBA_Any& any) {
    T value{};
    any >>= value;
    return value;
}

}  // namespace

CORBA_Any CSyncPropBag::GetAt(const SWCharString& name) const {
    const JTCLockGuard guard(*this);
    const auto found = m_values.find(name);
    return found != m_values.end() ? found->second : anyOf(CORBA_Object::_nil());
}

SWCharString CSyncPropBag::GetStringAt(const SWCharString& name) const {
    // The pointer belongs to the Any from GetAt(), which lives until the result is built.
    return valueOrZero<const char16_t*>(GetAt(name));
}

std::int16_t CSyncPropBag::GetShortAt(const SWCharString& name) const {
    return valueOrZero<std::int16_t>(GetAt(name));
}

std::int32_t CSyncPropBag::GetLongAt(const SWCharString& name) const {
    return valueOrZero<std::int32_t>(GetAt(name));
}

// The caller owns the sequence.
OBWStrSeq* CSyncPropBag::GetNames() const {
    auto names = std::make_unique<OBWStrSeq>();
    const JTCLockGuard guard(*this);
    for (const auto& [name, value] : m_values) names->append(name.c_str());
    return names.release();
}

void CSyncPropBag::SetAt(const SWCharString& name, const CORBA_Any& value) {
    const JTCLockGuard guard(*this);
    m_values.insert_or_assign(name, value);
}

void CSyncPropBag::SetStringAt(const SWCharString& name, const SWCharString& text) {
    SetAt(name, anyOf(text.c_str()));
}

void CSyncPropBag::SetShortAt(const SWCharString& name, std::int16_t value) {
    SetAt(name, anyOf(value));
}

void CSyncPropBag::SetLongAt(const SWCharString& name, std::int32_t value) {
    SetAt(name, anyOf(value));
}

}  // namespace Keplibhelper400
