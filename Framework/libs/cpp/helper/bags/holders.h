// What the sources of the bags share about holders. The makers here throw std::bad_alloc.
#pragma once

#include <cstdint>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

#include "keplibhelper/typeholder.h"
#include "keplibhelper/wireob_holder.h"

namespace Keplibhelper400 {

// Compiled once, in value_holders.cpp.
extern template class ValueHolder<std::int16_t>;
extern template class ValueHolder<std::int32_t>;
extern template class ValueHolder<std::uint16_t>;
extern template class ValueHolder<std::uint32_t>;
extern template class ValueHolder<float>;
extern template class ValueHolder<double>;
extern template class ValueHolder<bool>;
extern template class ValueHolder<CORBA_Any>;
extern template class ValueHolder<std::int64_t>;
extern template class ValueHolder<TNLib400::SWCharString>;

inline constexpr std::int32_t kBagFlag = PropOptions::flagOf(PropOptions::ePropBag);
inline constexpr std::int32_t kDateTimeFlag = PropOptions::flagOf(PropOptions::ePropDateTime);
inline constexpr std::int32_t kDeleteFlag = PropOptions::flagOf(PropOptions::ePropDelete);
inline constexpr std::int32_t kDirtyFlag = PropOptions::flagOf(PropOptions::ePropDirty);

inline bool isDeleted(const TypeHolder& holder) {
    return holder.isPropBitSet(PropOptions::ePropDelete);
}

inline bool isLent(const TypeHolder& holder) {
    const auto* nested = holder.as<WireObjectHolder>();
    return nested && nested->isLent();
}

/// Whether flags get through a filter that leaves out those in which `bit` equals `exclude`.
inline bool passesFilter(std::int32_t flags, PropOptions::EnumPropOptions bit, bool exclude) {
    return bit == PropOptions::ePropNoFilter || ((flags & PropOptions::flagOf(bit)) != 0) != exclude;
}

/// A copy, for the caller to clear, of the value that `variant` holds or refers to. VT_EMPTY when it has none.
inline VARIANT withoutReference(const VARIANT& variant) {
    VARIANT direct;
    VariantChangeType(&direct, &variant, 0, VT_VARIANT);
    return direct;
}

/// Calls `visit(T())` with the type of a number, boolean or text kind, and `otherwise()` for any other kind.
auto withPlainType(CORBA_TCKind kind, const auto& visit, const auto& otherwise) -> decltype(otherwise()) {
    switch (kind) {
    case CORBA_tk_short: return visit(std::int16_t{});
    case CORBA_tk_long: return visit(std::int32_t{});
    case CORBA_tk_ushort: return visit(std::uint16_t{});
    case CORBA_tk_ulong: return visit(std::uint32_t{});
    case CORBA_tk_float: return visit(float{});
    case CORBA_tk_double: return visit(double{});
    case CORBA_tk_boolean: return visit(bool{});
    case CORBA_tk_longlong: return visit(std::int64_t{});
    case CORBA_tk_wstring: return visit(TNLib400::SWCharString{});
    default: return otherwise();
    }
}

/// Thrown, after an assertion, by the reading of a text that nests bags more deeply than the limit. It goes no further
/// than the operation that was given the text, which refuses it.
struct NestingTooDeep {};

[[noreturn]] void refuseNesting();

/// What `make` returns, or null when memory runs out or a text nests too deeply.
auto madeOrNull(const auto& make) -> decltype(make()) {
    try {
        return make();
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const NestingTooDeep&) {
        return nullptr;
    }
}

/// A new holder in the class that `Holder` has for `version`.
template <class Holder, class... Args>
TNLib400::CSmartRefCountPtr<Holder> makeHolder(TypeHolder::UrlVersion version, Args&&... args) {
    using V2 = VersionedHolder<Holder, TypeHolder::kVersion2>;
    if (version >= TypeHolder::kVersion3) return new Holder(std::forward<Args>(args)...);
    if (version < TypeHolder::kVersion2) {
        if constexpr (Holder::kKind == tcPropBag) {
            return new WireObjectHolderV1(std::forward<Args>(args)...);
        } else if constexpr (Holder::kKind == CORBA_tk_float || Holder::kKind == CORBA_tk_double) {
            return new VersionedHolder<V2, TypeHolder::kVersion1>(std::forward<Args>(args)...);
        }
    }
    return new V2(std::forward<Args>(args)...);
}

TypeHolder::Ptr cloneHolder(const TypeHolder& source, TypeHolder::UrlVersion version = TypeHolder::kSameVersion);
/// `level` counts the bags around the new one. Throws NestingTooDeep.
TypeHolder::Ptr makeNestedHolder(std::string_view text, TypeHolder::UrlVersion version, int level);
/// From the value and the flag digits of a property in a text of version 2 or 3. Null for what does not read, and
/// NestingTooDeep for a nested bag that is too deep.
TypeHolder::Ptr holderFromTokens(std::string_view value, std::string_view flags, TypeHolder::UrlVersion version,
                                 int level);
/// From the unescaped value of a property in a text of version 1. Null for what does not read, and NestingTooDeep for
/// a nested bag that is too deep.
TypeHolder::Ptr holderFromWideText(const TNLib400::SWCharString& text, CORBA_TCKind kind,
                                   TypeHolder::UrlVersion version, int level);

}  // namespace Keplibhelper400
