// Who owns what: the ORB's strings and counted references, and the holders that free them.
// A holder adopts a plain pointer, except a pointer to constant text, which it copies.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include "tnlib/export.h"

/// One octet, passed on as it comes: a peer's 2 stays 2.
using CORBA_Boolean = std::uint8_t;
using CORBA_Octet = std::uint8_t;

namespace OB {

/// Room for `length` characters, and the terminator after them.
template <class Char>
Char* allocateString(std::size_t length) {
    auto* text = static_cast<Char*>(::operator new[]((length + 1) * sizeof(Char)));
    text[length] = Char();
    return text;
}

template <class Char>
Char* copyString(std::basic_string_view<Char> text) {
    Char* copy = allocateString<Char>(text.size());
    text.copy(copy, text.size());
    return copy;
}

template <class Char>
Char* copyString(const Char* text) {
    return text ? copyString(std::basic_string_view<Char>(text)) : nullptr;
}

}  // namespace OB

// A string that changes hands in a call is made and freed by these, or by a holder. Nil stays nil.
inline char* CORBA_string_dup(const char* text) {
    return OB::copyString(text);
}
inline char16_t* CORBA_wstring_dup(const char16_t* text) {
    return OB::copyString(text);
}
inline void CORBA_string_free(char* text) {
    ::operator delete[](text);
}
inline void CORBA_wstring_free(char16_t* text) {
    ::operator delete[](text);
}

template <class Char>
class OBStringVar {
public:
    OBStringVar() = default;
    OBStringVar(Char* adopted) noexcept : m_text(adopted) {}
    OBStringVar(const Char* text) : m_text(OB::copyString(text)) {}
    OBStringVar(const OBStringVar& other) : OBStringVar(other.in()) {}
    OBStringVar(OBStringVar&& other) noexcept : m_text(other._retn()) {}
    ~OBStringVar() { ::operator delete[](m_text); }

    OBStringVar& operator=(OBStringVar other) noexcept {
        std::swap(m_text, other.m_text);
        return *this;
    }

    operator const Char*() const { return m_text; }
    const Char* in() const { return m_text; }
    /// The text, empty when the holder is nil.
    std::basic_string_view<Char> view() const { return m_text ? m_text : std::basic_string_view<Char>(); }
    /// Frees the text, and lends the holder as an out-argument.
    Char*& out() { return (*this = OBStringVar()).m_text; }
    /// Hands the text to the caller.
    Char* _retn() noexcept { return std::exchange(m_text, nullptr); }

    /// By the texts, so that holders can be sorted and be keys.
    friend bool operator<(const OBStringVar& left, const OBStringVar& right) { return left.view() < right.view(); }

private:
    Char* m_text = nullptr;
};

using CORBA_String_var = OBStringVar<char>;
using CORBA_WString_var = OBStringVar<char16_t>;

/// Base of the ORB's counted objects. A new object has one reference; OBRelease() of the last deletes it.
class KEP_API OBRefCount {
public:
    OBRefCount(const OBRefCount&) = delete;
    OBRefCount& operator=(const OBRefCount&) = delete;

    std::uint32_t _OB_getRef() const { return m_count.load(std::memory_order_relaxed); }
    void _OB_incRef() const { m_count.fetch_add(1, std::memory_order_relaxed); }
    void _OB_decRef() const {
        if (m_count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

protected:
    OBRefCount() = default;
    virtual ~OBRefCount() = default;

private:
    mutable std::atomic<std::uint32_t> m_count{1};
};

/// Adds a reference, unless `object` is nil, and returns it.
template <class T>
T* OBDuplicate(T* object) {
    if (object) object->_OB_incRef();
    return object;
}

template <class T>
void OBRelease(T* object) {
    if (object) object->_OB_decRef();
}

inline bool CORBA_is_nil(const void* object) {
    return object == nullptr;
}

/// Holds one reference to an object or a TypeCode.
template <class T>
class OBObjVar {
public:
    OBObjVar() = default;
    OBObjVar(T* adopted) noexcept : m_object(adopted) {}
    OBObjVar(const OBObjVar& other) : m_object(OBDuplicate(other.m_object)) {}
    OBObjVar(OBObjVar&& other) noexcept : m_object(other._retn()) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    OBObjVar(OBObjVar<U> other) noexcept : m_object(other._retn()) {}
    ~OBObjVar() { OBRelease(m_object); }

    OBObjVar& operator=(OBObjVar other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }

    operator T*() const { return m_object; }
    T* operator->() const { return m_object; }
    T* in() const { return m_object; }
    /// Releases the reference, and lends the holder as an out-argument.
    T*& out() { return (*this = OBObjVar()).m_object; }
    /// Hands the reference to the caller.
    T* _retn() noexcept { return std::exchange(m_object, nullptr); }

private:
    T* m_object = nullptr;
};

/// Owns a sequence, or any other value that a call returns on the heap. A copy of the holder copies the value.
template <class T>
class OBSeqVar {
public:
    OBSeqVar() = default;
    OBSeqVar(T* adopted) noexcept : m_value(adopted) {}
    OBSeqVar(const OBSeqVar& other) : m_value(other.m_value ? new T(*other.m_value) : nullptr) {}
    OBSeqVar(OBSeqVar&& other) noexcept : m_value(other._retn()) {}
    ~OBSeqVar() { delete m_value; }

    OBSeqVar& operator=(OBSeqVar other) noexcept {
        std::swap(m_value, other.m_value);
        return *this;
    }

    explicit operator bool() const { return m_value != nullptr; }
    T* operator->() const { return m_value; }
    T& operator*() const { return *m_value; }
    auto& operator[](std::uint32_t index) const { return (*m_value)[index]; }
    /// Deletes the value, and lends the holder as an out-argument.
    T*& out() { return (*this = OBSeqVar()).m_value; }
    /// Hands the value to the caller.
    T* _retn() noexcept { return std::exchange(m_value, nullptr); }

private:
    T* m_value = nullptr;
};
