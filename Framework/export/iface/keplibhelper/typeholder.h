// The typed values that bags hold. docs/bags.md describes their text and CORBA forms.
#pragma once

#include <concepts>
#include <cstdint>
#include <iosfwd>
#include <string_view>
#include <type_traits>
#include <utility>

#include "automation/variant.h"
#include "orb/any.h"
#include "tnlib/export.h"
#include "tnlib/ref_count.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

/// The kind of a nested bag. Every other kind is the ORB's.
inline constexpr auto tcPropBag = static_cast<CORBA_TCKind>(63);

/// The flags of a property. CWireObject inherits these names.
struct PropOptions {
    /// Bit numbers, not masks.
    enum EnumPropOptions : std::int16_t {
        /// As a filter: every property passes.
        ePropNoFilter = 16,
        ePropNoCopyButCommit = 19,
        ePropWasDeleted,
        ePropIdList,
        ePropBinary,
        ePropEncrypted,
        ePropHidden,
        ePropNoCopy,
        ePropDelete,
        ePropBag,
        ePropDateTime,
        ePropDirty,
        ePropIndex,
        ePropReadOnly,
    };

    /// The flag word that has only `bit`.
    static constexpr std::int32_t flagOf(EnumPropOptions bit) { return std::int32_t{1} << (bit & 31); }
};

/// The kind of the values of a C++ type.
template <class T>
inline constexpr CORBA_TCKind kKindOf = std::same_as<T, std::int16_t>             ? CORBA_tk_short
                                        : std::same_as<T, std::int32_t>           ? CORBA_tk_long
                                        : std::same_as<T, std::uint16_t>          ? CORBA_tk_ushort
                                        : std::same_as<T, std::uint32_t>          ? CORBA_tk_ulong
                                        : std::same_as<T, float>                  ? CORBA_tk_float
                                        : std::same_as<T, double>                 ? CORBA_tk_double
                                        : std::same_as<T, bool>                   ? CORBA_tk_boolean
                                        : std::same_as<T, CORBA_Any>              ? CORBA_tk_any
                                        : std::same_as<T, std::int64_t>           ? CORBA_tk_longlong
                                        : std::same_as<T, TNLib400::SWCharString> ? CORBA_tk_wstring
                                                                                  : CORBA_tk_null;

template <class T>
concept HeldNumber = std::is_arithmetic_v<T> && kKindOf<T>
!= CORBA_tk_null;

/// One value, and a word with its kind, version delta and flags. The kind never changes and tells the class: a
/// ValueHolder or a WireObjectHolder. Any number of threads may read a holder that nobody writes.
///
/// A conversion that fails returns false and leaves the value alone. A factory that fails returns null.
class KEP_API TypeHolder : public TNLib400::CRefCount {
public:
    using Ptr = TNLib400::CSmartRefCountPtr<TypeHolder>;
    using ConstPtr = TNLib400::CSmartRefCountPtr<const TypeHolder>;

    /// The version of the text form. A copy made in kSameVersion keeps that of its source.
    enum UrlVersion : std::int32_t { kSameVersion, kVersion1, kVersion2, kVersion3 };

    static constexpr std::uint32_t BITMASK_KIND = 0x3F;
    static constexpr std::uint32_t BITMASK_VERSIONDELTA = 0xFC0;
    static constexpr std::uint32_t BITMASK_UNUSED = 0xF000;
    static constexpr std::uint32_t BITMASK_PROPFLAGS = 0xFFFF0000;
    static constexpr std::uint32_t BITMASK_NOTVERSIONDELTA = ~BITMASK_VERSIONDELTA;
    static constexpr int STARTBIT_VERSIONDELTA = 6;
    static constexpr int STARTBIT_PROPFLAGS = 16;

    template <HeldNumber T>
    static Ptr CreateTypeHolder(T value, UrlVersion version);
    static Ptr CreateTypeHolder(const char16_t* text, UrlVersion version);
    static Ptr CreateTypeHolder(const TNLib400::SWCharString& text, UrlVersion version);
    static Ptr CreateTypeHolder(const char* text);
    static Ptr CreateTypeHolder(const TypeHolder& source, UrlVersion version);
    /// An Any of a type that has no holder of its own is held whole.
    static Ptr CreateTypeHolder(const CORBA_Any& any);
    static Ptr CreateTypeHolder(const VARIANT& variant);
    /// A nested bag.
    static Ptr CreateTypeHolder(const TNLib400::SAsciiString& bagText, UrlVersion version);
    /// Reads `text` as a value of `kind`. Numbers read alike in every text version.
    static Ptr CreateTypeHolder(const TNLib400::SWCharString& text, CORBA_TCKind kind, UrlVersion bagVersion,
                                UrlVersion textVersion);
    /// One property of a text of version 2 or 3, from its value and its flag digits.
    static Ptr CreateTypeHolder(std::string_view value, std::string_view flags, UrlVersion bagVersion,
                                UrlVersion textVersion);

    // Final, so that the bags, which count holders all the time, do it without a call.
    void addRef() const final { CRefCount::addRef(); }
    void release() const final {
        if (refCount() == 1) {
            delete this;
        } else {
            CRefCount::release();
        }
    }

    /// Appends the flags and the kind as a text of version 1 has them.
    virtual void AppendStringFlagKind(TNLib400::SWCharString& text, std::uint32_t mask) const;
    virtual void AppendStringFlagKind(TNLib400::SWCharString& text) const;
    /// `version` is that in which a nested bag is written.
    virtual bool ToAny(CORBA_Any& any, UrlVersion version) const = 0;
    virtual bool ToVariant(VARIANT& variant) const = 0;
    virtual bool ToString(TNLib400::SWCharString& text) const = 0;
    /// Appends a whole property in the form of this holder's version, with the word (own | orFlags) & mask.
    virtual void EncodeAndAppendToString(TNLib400::SAsciiString& text, std::int32_t id, std::uint32_t mask,
                                         std::uint32_t orFlags) const;
    virtual void EncodeAndAppendToString(TNLib400::SAsciiString& text, std::int32_t id) const;
    /// These two take only a value of the holder's own type.
    virtual bool FromAny(const CORBA_Any& any) = 0;
    virtual bool FromVariant(const VARIANT& variant) = 0;
    virtual bool FromString(const TNLib400::SWCharString& text) = 0;
    /// Takes the value and the flags of a holder of the same kind. Any other changes nothing.
    virtual TypeHolder& operator=(const TypeHolder& other) = 0;
    /// Below, equal to or above zero; -1 for a holder of another kind.
    virtual int compare(const TypeHolder* other) const;
    virtual int compareNoCase(const TypeHolder* other) const { return compare(other); }
    /// An estimate of the memory held, in bytes.
    virtual std::uint32_t getSize() const { return 16; }
    virtual UrlVersion getVersion() const { return kVersion3; }

    bool operator==(const TypeHolder& other) const { return compare(&other) == 0; }
    std::strong_ordering operator<=>(const TypeHolder& other) const { return compare(&other) <=> 0; }

    CORBA_TCKind getKind() const { return static_cast<CORBA_TCKind>(m_word & BITMASK_KIND); }
    /// This holder as its own class, or null when that is not `Holder`.
    template <class Holder>
    const Holder* as() const {
        return getKind() == Holder::kKind ? static_cast<const Holder*>(this) : nullptr;
    }
    template <class Holder>
    Holder* as() {
        return getKind() == Holder::kKind ? static_cast<Holder*>(this) : nullptr;
    }

    /// The word without its kind, and `forWire` also without its version delta.
    std::int32_t getFlag(bool forWire = false) const {
        return static_cast<std::int32_t>(m_word & (forWire ? BITMASK_PROPFLAGS | BITMASK_UNUSED : ~BITMASK_KIND));
    }
    /// Replaces all of the word but the kind. Here and below, a nested bag keeps ePropBag whatever is asked.
    void setFlag(std::int32_t newFlag);
    void clearFlag() { setFlag(0); }
    /// `bit` is one of EnumPropOptions.
    void setPropBit(std::int16_t bit) { setFlag(getFlag() | checkedFlag(bit)); }
    void unsetPropBit(std::int16_t bit) { setFlag(getFlag() & ~checkedFlag(bit)); }
    bool isPropBitSet(std::int16_t bit) const { return (getFlag() & checkedFlag(bit)) != 0; }
    std::uint16_t getVersionDelta() const { return (m_word & BITMASK_VERSIONDELTA) >> STARTBIT_VERSIONDELTA; }
    void setVersionDelta(std::uint16_t newVersionDelta);

    /// Appends "&", the id as version 3 writes it and, when asked, "=". Returns `withEquals`.
    static bool EncodePropertyId(TNLib400::SAsciiString& text, std::int32_t id, bool withEquals);
    /// Appends "&", the escaped name and "=".
    static void EncodePropertyId_V2(TNLib400::SAsciiString& text, std::int32_t id);
    /// Negative for digits that are cut short, or that give neither a fixed nor a numbered id.
    static std::int32_t DecodePropertyId(std::string_view token, UrlVersion version);
    /// Appends "," and the digits of a word.
    static void Int32uToBase64(TNLib400::SAsciiString& text, std::uint32_t word);
    /// 0 for more digits than a word has.
    static std::uint32_t Base64ToInt32u(std::string_view digits);

protected:
    explicit TypeHolder(CORBA_TCKind kind) : m_word(kind) {}
    TypeHolder(const TypeHolder&) = default;

    void setKind(CORBA_TCKind type);
    void FlagsToBase64(TNLib400::SAsciiString& text, std::uint32_t mask, std::uint32_t orFlags) const;

private:
    /// No flag at all for a number that is not a flag's.
    static std::int32_t checkedFlag(std::int16_t bit) {
        return bit >= STARTBIT_PROPFLAGS && bit < 32 ? std::int32_t{1} << bit : refuseBit();
    }
    static std::int32_t refuseBit();

    std::uint32_t m_word;
};

/// The holder of a number, a boolean, a wide text or an Any. A date-time is a double with ePropDateTime.
template <class T>
class KEP_API ValueHolder : public TypeHolder {
public:
    static constexpr CORBA_TCKind kKind = kKindOf<T>;

    ValueHolder() : TypeHolder(kKind) {}
    explicit ValueHolder(T value) : TypeHolder(kKind), m_value(std::move(value)) {}
    ValueHolder(const ValueHolder&) = default;
    explicit ValueHolder(const TypeHolder& other) : ValueHolder() { ValueHolder::operator=(other); }

    const T& value() const { return m_value; }
    void setValue(T value) { m_value = std::move(value); }

    bool ToAny(CORBA_Any& any, UrlVersion version) const override;
    bool ToVariant(VARIANT& variant) const override;
    bool ToString(TNLib400::SWCharString& text) const override;
    bool FromAny(const CORBA_Any& any) override;
    bool FromVariant(const VARIANT& variant) override;
    bool FromString(const TNLib400::SWCharString& text) override;
    TypeHolder& operator=(const TypeHolder& other) override;
    TypeHolder& operator=(const ValueHolder& other) { return *this = static_cast<const TypeHolder&>(other); }
    int compare(const TypeHolder* other) const override;
    int compareNoCase(const TypeHolder* other) const override;
    std::uint32_t getSize() const override;

private:
    T m_value{};
};

/// A `Base` that writes itself in an older version of the text form.
template <class Base, TypeHolder::UrlVersion kVersion>
class KEP_API VersionedHolder : public Base {
public:
    VersionedHolder() = default;
    VersionedHolder(const VersionedHolder& other) : Base() { *this = other; }
    /// From a holder or a value. It is taken in once the object is whole, because the version may bear on it.
    template <class Source>
    explicit VersionedHolder(Source source) requires(!std::derived_from<Source, TypeHolder>) {
        this->setValue(std::move(source));
    }
    explicit VersionedHolder(const TypeHolder& other) { *this = other; }

    using Base::operator=;
    TypeHolder& operator=(const VersionedHolder& other) { return *this = static_cast<const TypeHolder&>(other); }
    TypeHolder::UrlVersion getVersion() const override { return kVersion; }
};

using ShortHolder = ValueHolder<std::int16_t>;
using LongHolder = ValueHolder<std::int32_t>;
using UShortHolder = ValueHolder<std::uint16_t>;
using ULongHolder = ValueHolder<std::uint32_t>;
using FloatHolder = ValueHolder<float>;
using DoubleHolder = ValueHolder<double>;
using BoolHolder = ValueHolder<bool>;
using CORBA_AnyHolder = ValueHolder<CORBA_Any>;
using LongLongHolder = ValueHolder<std::int64_t>;
using SWCharStringHolder = ValueHolder<TNLib400::SWCharString>;

using ShortHolderV2 = VersionedHolder<ShortHolder, TypeHolder::kVersion2>;
using LongHolderV2 = VersionedHolder<LongHolder, TypeHolder::kVersion2>;
using UShortHolderV2 = VersionedHolder<UShortHolder, TypeHolder::kVersion2>;
using ULongHolderV2 = VersionedHolder<ULongHolder, TypeHolder::kVersion2>;
using FloatHolderV2 = VersionedHolder<FloatHolder, TypeHolder::kVersion2>;
using DoubleHolderV2 = VersionedHolder<DoubleHolder, TypeHolder::kVersion2>;
using BoolHolderV2 = VersionedHolder<BoolHolder, TypeHolder::kVersion2>;
using LongLongHolderV2 = VersionedHolder<LongLongHolder, TypeHolder::kVersion2>;
using SWCharStringHolderV2 = VersionedHolder<SWCharStringHolder, TypeHolder::kVersion2>;
using FloatHolderV1 = VersionedHolder<FloatHolderV2, TypeHolder::kVersion1>;
using DoubleHolderV1 = VersionedHolder<DoubleHolderV2, TypeHolder::kVersion1>;

/// Estimates of the memory that a text holds, in bytes.
KEP_API std::uint32_t GetStringAllocSize(const TNLib400::SWCharString& text);
KEP_API std::uint32_t GetStringAllocSize(const TNLib400::SAsciiString& text);

/// Prints as " (read-only dirty)".
struct PrintPair {
    std::int32_t flags;
    CORBA_TCKind kind;
};
KEP_API std::ostream& operator<<(std::ostream& out, PrintPair pair);

}  // namespace Keplibhelper400
