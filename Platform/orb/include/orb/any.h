// An Any is filled with `any <<= value` and read with `any >>= target`. Extraction ignores aliases; for another type it
// answers false and leaves the target alone. A pointer or reference that it hands out stays the Any's, and is good
// until the Any is changed or destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "orb/cdr.h"
#include "orb/holders.h"
#include "orb/info.h"
#include "orb/typecode.h"
#include "tnlib/export.h"

namespace OB {

/// A value that is neither a number nor a text, shared by the copies of an Any. It never changes, but gathers further
/// forms of itself as they are asked for: what came as encoded bytes is decoded once.
class KEP_API AnyValue : public OBRefCount {
public:
    ~AnyValue() override { delete m_next.load(std::memory_order_relaxed); }
    virtual void marshal(const CORBA_TypeCode& type, OBOutput& out) const = 0;

    /// The value as a T, for which `type` must be equivalent to T's own.
    template <class T>
    const T& as(const CORBA_TypeCode& type) const;

private:
    /// Returns the form that follows this one: `form`, unless another thread was first.
    const AnyValue* append(std::unique_ptr<AnyValue> form) const;

    mutable std::atomic<const AnyValue*> m_next{nullptr};
};

template <class T>
class TypedValue final : public AnyValue {
public:
    explicit TypedValue(std::unique_ptr<T> value) : m_value(std::move(value)) {}
    void marshal(const CORBA_TypeCode&, OBOutput& out) const override { OBMarshal(*m_value, out); }
    const T& value() const { return *m_value; }

    static std::unique_ptr<AnyValue> decode(const AnyValue& source, const CORBA_TypeCode& type) {
        OBMemoryOutput encoded;
        source.marshal(type, encoded);
        OBMemoryInput in(encoded.octets());
        auto value = std::make_unique<T>();
        OBUnmarshal(*value, in);
        return std::make_unique<TypedValue>(std::move(value));
    }

private:
    std::unique_ptr<T> m_value;
};

template <class T>
const T& AnyValue::as(const CORBA_TypeCode& type) const {
    for (const AnyValue* form = this;;) {
        if (const auto* typed = dynamic_cast<const TypedValue<T>*>(form)) return typed->value();
        const AnyValue* next = form->m_next.load(std::memory_order_acquire);
        form = next ? next : form->append(TypedValue<T>::decode(*this, type));
    }
}

}  // namespace OB

/// A value of any IDL type but a value type, with its TypeCode; of the null type at first. It needs no ORB, and passes
/// on unchanged what it has received. Copies are independent, and any number of threads may read one Any.
class KEP_API CORBA_Any {
public:
    // A boolean and an octet are one C++ type, so each says what it is.
    struct from_boolean {
        CORBA_Boolean value;
    };
    struct to_boolean {
        CORBA_Boolean& value;
    };
    struct from_octet {
        CORBA_Octet value;
    };
    struct to_octet {
        CORBA_Octet& value;
    };

    CORBA_Any() = default;
    CORBA_Any(const CORBA_Any&) = default;
    CORBA_Any(CORBA_Any&&) noexcept = default;
    /// `other` may be a part of this Any's own value.
    CORBA_Any& operator=(CORBA_Any other) noexcept {
        std::swap(m_type, other.m_type);
        m_value.swap(other.m_value);
        return *this;
    }

    CORBA_TypeCode_var type() const { return m_type ? m_type : CORBA_TypeCode_var(OB::basicType(CORBA_tk_null)); }
    CORBA_TCKind kind() const { return m_type ? m_type->kind() : CORBA_tk_null; }

    void _OB_marshal(OBOutput& out) const;
    void _OB_unmarshal(OBInput& in);

    /// Numbers as their bits, texts, and everything else.
    using Shared = OBObjVar<const OB::AnyValue>;
    using Value = std::variant<std::uint64_t, CORBA_String_var, CORBA_WString_var, Shared>;

    void _OB_set(CORBA_TypeCode_var type, Value value) {
        m_value = std::move(value);
        m_type = std::move(type);
    }
    /// The value, when it is of the type `wanted` and kept as a Form.
    template <class Form>
    const Form* _OB_get(const CORBA_TypeCode* wanted) const {
        return m_type == wanted || (m_type && m_type->equivalent(wanted)) ? std::get_if<Form>(&m_value) : nullptr;
    }
    /// The text, whatever its bound.
    template <class Char>
    const OBStringVar<Char>* _OB_text() const {
        return m_type ? std::get_if<OBStringVar<Char>>(&m_value) : nullptr;
    }

private:
    CORBA_TypeCode_var m_type;
    Value m_value;
};

inline void OBMarshal(const CORBA_Any& any, OBOutput& out) {
    any._OB_marshal(out);
}
inline void OBUnmarshal(CORBA_Any& any, OBInput& in) {
    any._OB_unmarshal(in);
}

namespace OB {

template <class T>
concept Supported = requires {
    OBInfo<T>::type();
};

template <class T>
concept AnyNumber = Supported<T> && Number<T> && !std::is_same_v<T, CORBA_Boolean>;

/// An interface, or CORBA_TypeCode.
template <class T>
concept AnyReference = Supported<OBObjVar<T>>;

/// A structure, union, exception, sequence or Any: not a number, and not the holder of a text or a reference.
template <class T>
concept AnyConstructed = Supported<T> && !Number<T> && !requires(T holder) {
    holder._retn();
};

template <class T>
void insert(CORBA_Any& any, std::unique_ptr<T> value) {
    any._OB_set(OBInfo<T>::type(), CORBA_Any::Shared(new TypedValue<T>(std::move(value))));
}

template <class T>
const T* extract(const CORBA_Any& any) {
    const CORBA_Any::Shared* shared = any._OB_get<CORBA_Any::Shared>(OBInfo<T>::type());
    return shared ? &(*shared)->as<T>(*any.type()) : nullptr;
}

template <class Char>
void insertText(CORBA_Any& any, const Char* text) {
    constexpr Char kEmpty[1]{};
    any._OB_set(OBInfo<OBStringVar<Char>>::type(), OBStringVar<Char>(text ? text : kEmpty));
}

}  // namespace OB

template <OB::AnyNumber T>
void operator<<=(CORBA_Any& any, T value) {
    any._OB_set(OBInfo<T>::type(), OB::toBits(value));
}

template <OB::AnyNumber T>
bool operator>>=(const CORBA_Any& any, T& value) {
    const auto* bits = any._OB_get<std::uint64_t>(OBInfo<T>::type());
    if (bits) value = OB::fromBits<T>(*bits);
    return bits != nullptr;
}

inline void operator<<=(CORBA_Any& any, CORBA_Any::from_boolean source) {
    any._OB_set(OB::basicType(CORBA_tk_boolean), OB::toBits(source.value));
}

inline bool operator>>=(const CORBA_Any& any, CORBA_Any::to_boolean target) {
    const auto* bits = any._OB_get<std::uint64_t>(OB::basicType(CORBA_tk_boolean));
    if (bits) target.value = OB::fromBits<CORBA_Boolean>(*bits);
    return bits != nullptr;
}

inline void operator<<=(CORBA_Any& any, CORBA_Any::from_octet source) {
    any._OB_set(OB::basicType(CORBA_tk_octet), OB::toBits(source.value));
}

inline bool operator>>=(const CORBA_Any& any, CORBA_Any::to_octet target) {
    const auto* bits = any._OB_get<std::uint64_t>(OB::basicType(CORBA_tk_octet));
    if (bits) target.value = OB::fromBits<CORBA_Octet>(*bits);
    return bits != nullptr;
}

/// Copies the text; nil becomes empty.
inline void operator<<=(CORBA_Any& any, const char* text) {
    OB::insertText(any, text);
}
inline void operator<<=(CORBA_Any& any, const char16_t* text) {
    OB::insertText(any, text);
}

template <class Char, class = std::enable_if_t<OB::Supported<OBStringVar<Char>>>>
bool operator>>=(const CORBA_Any& any, const Char*& text) {
    const OBStringVar<Char>* held = any._OB_text<Char>();
    if (held) text = held->in();
    return held != nullptr;
}

/// Copies the value.
template <OB::AnyConstructed T>
void operator<<=(CORBA_Any& any, const T& value) {
    OB::insert(any, std::make_unique<T>(value));
}

/// Adopts the value.
template <OB::AnyConstructed T>
void operator<<=(CORBA_Any& any, T* value) {
    OB::insert(any, std::unique_ptr<T>(value));
}

template <OB::AnyConstructed T>
bool operator>>=(const CORBA_Any& any, const T*& value) {
    const T* held = OB::extract<T>(any);
    if (held) value = held;
    return held != nullptr;
}

/// Duplicates the reference.
template <OB::AnyReference T>
void operator<<=(CORBA_Any& any, T* reference) {
    OB::insert(any, std::make_unique<OBObjVar<T>>(OBDuplicate(reference)));
}

/// Adopts the reference, and makes the caller's nil.
template <OB::AnyReference T>
void operator<<=(CORBA_Any& any, T** reference) {
    OB::insert(any, std::make_unique<OBObjVar<T>>(std::exchange(*reference, nullptr)));
}

template <OB::AnyReference T>
bool operator>>=(const CORBA_Any& any, T*& reference) {
    const OBObjVar<T>* held = OB::extract<OBObjVar<T>>(any);
    if (held) reference = held->in();
    return held != nullptr;
}
