/*
 * Creates the holder that suits a value, whether that comes as a C++ value, a text, a CORBA any, a
 * VARIANT, another holder or a pair of value and flag tokens. Where the kind is known only at run
 * time, it selects the holder class, a fill step reads the value into the new holder, and a
 * fallback deals with bags, anys and unknown kinds. The public overloads run all this inside
 * madeOrNull, so their callers get null where the functions beneath them throw.
 */
#include "holders.h"
#include "keplibhelper/typeholder.h"
#include "keplibhelper/wireob_holder.h"
#include "tnlib/name_value_pairs.h"
#include "tnlib/numbers.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {
namespace {

using namespace TNLib400;
using Ptr = TypeHolder::Ptr;
using UrlVersion = TypeHolder::UrlVersion;

/// A new holder of a number, boolean or text kind, if `fill` gives it a value. For any other kind, `otherwise()`.
Ptr filledHolder(CORBA_TCKind kind, UrlVersion version, const auto& fill, const auto& otherwise) {
    // The argument carries nothing but its type, from which T is deduced; withPlainType passes a
    // fresh zero or empty value.
    const auto make = [&]<class T>(const T&) -> Ptr {
        auto holder = makeHolder<ValueHolder<T>>(version);
        // A value that does not read gives null and does not lead to `otherwise()`, which is for
        // kinds without a plain type.
        if (!fill(*holder)) return nullptr;
        return holder;
    };
    return withPlainType(kind, make, otherwise);
}

Ptr refuseKind(CORBA_TCKind kind) {
    TN_FAIL("false",
            "%1 type is invalid - TypeHolder::CreateTypeHolder(const SWCharString& stringValue, CORBA_TCKind kind) ",
            kind);
    return nullptr;
}

template <HeldNumber T>
bool readToken(std::string_view token, ValueHolder<T>& holder) {
    // A boolean is read as an integer first and then cast, so a token that reads as 2 becomes
    // true.
    std::conditional_t<std::same_as<T, bool>, std::int32_t, T> number = 0;
    if constexpr (std::floating_point<T>) {
        if (!NeutralStringToRealIterator(token, number)) return false;
    } else {
        if (!StringConvToIntegerIterator(token, number)) return false;
    }
    holder.setValue(static_cast<T>(number));
    return true;
}

bool readToken(std::string_view token, SWCharStringHolder& holder) {
    holder.setValue(CNameValuePairs::URLStrDecode(token));
    return true;
}

CORBA_TCKind kindOfVariant(VARTYPE type) {
    switch (type) {
    case VT_I2: return CORBA_tk_short;
    case VT_I4: return CORBA_tk_long;
    case VT_R4: return CORBA_tk_float;
    case VT_R8: return CORBA_tk_double;
    case VT_BSTR: return CORBA_tk_wstring;
    case VT_BOOL: return CORBA_tk_boolean;
    case VT_UI2: return CORBA_tk_ushort;
    case VT_UI4: return CORBA_tk_ulong;
    // No plain type belongs to this kind, so filledHolder goes to its fallback.
    default: return CORBA_tk_null;
    }
}

Ptr holderFromVariant(const VARIANT& variant) {
    // VARIANT_TRUE is -1 and not 1, so the test is against VARIANT_FALSE and any other value
    // counts as true.
    if (variant.vt == VT_BOOL) return new BoolHolder(variant.boolVal != VARIANT_FALSE);
    const auto fill = [&](TypeHolder& holder) { return holder.FromVariant(variant); };
    return filledHolder(kindOfVariant(variant.vt), TypeHolder::kVersion3, fill, [] {
        TN_FAIL("false", "TypeHolder::CreateTypeHolder(const VARIANT& var) - Invalid type");
        return Ptr();
    });
}

}  // namespace

Ptr cloneHolder(const TypeHolder& source, UrlVersion version) {
    // This comes first because makeHolder picks the class by comparing version numbers, for which
    // the placeholder must have been resolved.
    if (version == TypeHolder::kSameVersion) version = source.getVersion();
    const auto clone = [&]<class T>(const T&) -> Ptr { return makeHolder<ValueHolder<T>>(version, source); };
    return withPlainType(source.getKind(), clone, [&]() -> Ptr {
        if (source.getKind() == tcPropBag) return makeHolder<WireObjectHolder>(version, source);
        if (source.getKind() == CORBA_tk_any) return new CORBA_AnyHolder(source);
        TN_FAIL("false", "TypeHolder::CreateTypeHolder(const TypeHolder& typeHolder) - Invalid type (%1)",
                source.getKind());
        return nullptr;
    });
}

Ptr makeNestedHolder(std::string_view text, UrlVersion version, int level) {
    auto holder = makeHolder<WireObjectHolder>(version);
    holder->setText(text, level);
    return holder;
}

Ptr holderFromTokens(std::string_view value, std::string_view flags, UrlVersion version, int level) {
    const std::uint32_t word = TypeHolder::Base64ToInt32u(flags);
    // The bag flag outranks the kind bits: once it is set, they are not looked at.
    const auto kind = word & kBagFlag ? tcPropBag : static_cast<CORBA_TCKind>(word & TypeHolder::BITMASK_KIND);
    const auto fill = [&](auto& holder) { return readToken(value, holder); };
    Ptr holder = filledHolder(kind, version, fill, [&]() -> Ptr {
        if (kind == tcPropBag) return makeNestedHolder(value, version, level);
        // A null kind is an expected case and gives null quietly, while other unknown kinds raise
        // the assertion in refuseKind.
        return kind == CORBA_tk_null ? nullptr : refuseKind(kind);
    });
    // The kind bits have done their work in choosing the holder, so just the remaining bits are
    // stored as its flags.
    if (holder) holder->setFlag(static_cast<std::int32_t>(word & ~TypeHolder::BITMASK_KIND));
    return holder;
}

Ptr holderFromWideText(const SWCharString& text, CORBA_TCKind kind, UrlVersion version, int level) {
    const auto fill = [&](TypeHolder& holder) { return holder.FromString(text); };
    return filledHolder(kind, version, fill, [&] {
        // A kind of -1 is taken for a bag as well as tcPropBag.
        const bool isBag = kind == tcPropBag || static_cast<std::int32_t>(kind) == -1;
        return isBag ? makeNestedHolder(SAsciiStringFromWide(text), version, level) : refuseKind(kind);
    });
}

template <HeldNumber T>
Ptr TypeHolder::CreateTypeHolder(T value, UrlVersion version) {
    return madeOrNull([&] { return makeHolder<ValueHolder<T>>(version, value); });
}

// The body of the template is in this source, so other sources can link to it just for the types
// listed here. A further number type needs a line of its own.
template Ptr TypeHolder::CreateTypeHolder(std::int16_t, UrlVersion);
template Ptr TypeHolder::CreateTypeHolder(std::int32_t, UrlVersion);
template Ptr TypeHolder::CreateTypeHolder(std::uint16_t, UrlVersion);
template Ptr TypeHolder::CreateTypeHolder(std::uint32_t, UrlVersion);
template Ptr TypeHolder::CreateTypeHolder(float, UrlVersion);
template Ptr TypeHolder::CreateTypeHolder(double, UrlVersion);
template Ptr TypeHolder::CreateTypeHolder(bool, UrlVersion);
template Ptr TypeHolder::CreateTypeHolder(std::int64_t, UrlVersion);

Ptr TypeHolder::CreateTypeHolder(const char16_t* text, UrlVersion version) {
    return madeOrNull([&] { return makeHolder<SWCharStringHolder>(version, SWCharString(text)); });
}

Ptr TypeHolder::CreateTypeHolder(const SWCharString& text, UrlVersion version) {
    return madeOrNull([&] { return makeHolder<SWCharStringHolder>(version, text); });
}

Ptr TypeHolder::CreateTypeHolder(const char* text) {
    // A null pointer gives a holder of the empty text.
    return madeOrNull([&] { return makeRef<SWCharStringHolder>(SWCharStringFromAnsi(text ? text : "")); });
}

Ptr TypeHolder::CreateTypeHolder(const TypeHolder& source, UrlVersion version) {
    return madeOrNull([&] { return cloneHolder(source, version); });
}

Ptr TypeHolder::CreateTypeHolder(const CORBA_Any& any) {
    const auto fill = [&](TypeHolder& holder) { return holder.FromAny(any); };
    const auto holdWhole = [&]() -> Ptr { return new CORBA_AnyHolder(any); };
    // An any of a plain kind is unpacked, and null results if that fails. One of another kind is
    // held whole.
    return madeOrNull([&] { return filledHolder(any.kind(), kVersion3, fill, holdWhole); });
}

Ptr TypeHolder::CreateTypeHolder(const VARIANT& variant) {
    // withoutReference returns a copy that its caller has to clear, so a ScopedVariant takes it.
    // The temporary lasts until holderFromVariant has returned.
    return madeOrNull([&] { return holderFromVariant(ScopedVariant(withoutReference(variant))); });
}

Ptr TypeHolder::CreateTypeHolder(const SAsciiString& bagText, UrlVersion version) {
    // The nesting count starts at 1. A text that exceeds the limit ends here as null.
    return madeOrNull([&] { return makeNestedHolder(bagText, version, 1); });
}

// The last version is ignored. The bag version decides the class of the holder, for plain kinds
// too.
Ptr TypeHolder::CreateTypeHolder(const SWCharString& text, CORBA_TCKind kind, UrlVersion bagVersion, UrlVersion) {
    return madeOrNull([&] { return holderFromWideText(text, kind, bagVersion, 1); });
}

Ptr TypeHolder::CreateTypeHolder(std::string_view value, std::string_view flags, UrlVersion bagVersion, UrlVersion) {
    return madeOrNull([&] { return holderFromTokens(value, flags, bagVersion, 1); });
}

}  // namespace Keplibhelper400
