// CDR, the wire encoding. Each type has an OBMarshal(value, out) and an OBUnmarshal(value, in); those of the
// constructed types stand beside the type. A read that fails raises CORBA_MARSHAL.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "orb/holders.h"
#include "tnlib/export.h"

/// Where values are written, aligned to their width and in the host's byte order.
class KEP_API OBOutput {
public:
    virtual void put8(std::uint8_t value) = 0;
    virtual void put16(std::uint16_t value) = 0;
    virtual void put32(std::uint32_t value) = 0;
    virtual void put64(std::uint64_t value) = 0;
    /// `count` numbers of `width` octets each.
    virtual void putArray(const void* numbers, std::size_t count, std::size_t width) = 0;
    virtual void putString(const char* text) = 0;
    virtual void putWString(std::u16string_view text) = 0;
    virtual void putWChar(char16_t character) = 0;

protected:
    ~OBOutput() = default;
};

/// Where values are read from. They arrive in the host's byte order, whichever the sender chose.
class KEP_API OBInput {
public:
    virtual std::uint8_t get8() = 0;
    virtual std::uint16_t get16() = 0;
    virtual std::uint32_t get32() = 0;
    virtual std::uint64_t get64() = 0;
    virtual CORBA_String_var getString() = 0;
    virtual CORBA_WString_var getWString() = 0;
    virtual char16_t getWChar() = 0;
    /// `count` numbers of `width` octets each.
    void getArray(void* numbers, std::size_t count, std::size_t width);

    /// Raises unless `count` items of at least `width` octets can follow. While fragments of a message are still to
    /// come only the message limit is known, so storage should still grow with what really arrives.
    void expect(std::uint32_t count, std::size_t width);
    /// Reads a count of items, and checks it as expect() does.
    std::uint32_t getCount(std::size_t width);
    /// Whether the sender's byte order is not the host's.
    bool swapped() const { return m_swapped; }

protected:
    explicit OBInput(bool swapped) : m_swapped(swapped) {}
    ~OBInput() = default;
    virtual void getOctets(void* octets, std::size_t size, std::size_t alignment) = 0;
    virtual bool mayHold(std::uint64_t size) = 0;

private:
    bool m_swapped;
};

/// Writes to memory, texts as UTF-8 and UTF-16. Needs no ORB.
class KEP_API OBMemoryOutput final : public OBOutput {
public:
    void put8(std::uint8_t value) override { putArray(&value, 1, sizeof value); }
    void put16(std::uint16_t value) override { putArray(&value, 1, sizeof value); }
    void put32(std::uint32_t value) override { putArray(&value, 1, sizeof value); }
    void put64(std::uint64_t value) override { putArray(&value, 1, sizeof value); }
    void putArray(const void* numbers, std::size_t count, std::size_t width) override;
    void putString(const char* text) override;
    void putWString(std::u16string_view text) override;
    void putWChar(char16_t character) override;

    /// The octet that opens an encapsulation.
    void putByteOrder() { put8(std::endian::native == std::endian::little); }
    /// Writes a length and then an encapsulation of what `writeContent()` puts into this stream.
    void putEncapsulation(const auto& writeContent) {
        const std::size_t outerOrigin = openEncapsulation();
        writeContent();
        closeEncapsulation(outerOrigin);
    }

    const std::vector<CORBA_Octet>& octets() const& { return m_octets; }
    std::vector<CORBA_Octet> octets() && { return std::move(m_octets); }

private:
    std::size_t openEncapsulation();
    void closeEncapsulation(std::size_t outerOrigin);

    std::vector<CORBA_Octet> m_octets;
    std::size_t m_origin = 0;  // where alignment is counted from
};

/// Reads from memory that must outlive it. Needs no ORB.
class KEP_API OBMemoryInput final : public OBInput {
public:
    explicit OBMemoryInput(std::span<const CORBA_Octet> octets, std::endian order = std::endian::native)
        : OBInput(order != std::endian::native), m_octets(octets) {}
    /// A stream over an encapsulation, placed after the octet that gives its byte order.
    static OBMemoryInput encapsulation(std::span<const CORBA_Octet> octets);

    std::uint8_t get8() override { return get<std::uint8_t>(); }
    std::uint16_t get16() override { return get<std::uint16_t>(); }
    std::uint32_t get32() override { return get<std::uint32_t>(); }
    std::uint64_t get64() override { return get<std::uint64_t>(); }
    CORBA_String_var getString() override;
    CORBA_WString_var getWString() override;
    char16_t getWChar() override;
    /// Reads a length, and steps over the encapsulation that follows it.
    OBMemoryInput getEncapsulation() { return encapsulation(take(get32())); }

    /// The next octet to be read.
    const CORBA_Octet* position() const { return m_octets.data() + m_used; }

private:
    template <class T>
    T get() {
        T value;
        getArray(&value, 1, sizeof value);
        return value;
    }
    std::span<const CORBA_Octet> take(std::size_t size, std::size_t alignment = 1);
    void getOctets(void* octets, std::size_t size, std::size_t alignment) override;
    bool mayHold(std::uint64_t size) override { return size <= m_octets.size() - m_used; }

    std::span<const CORBA_Octet> m_octets;
    std::size_t m_used = 0;
};

namespace OB {

/// A number or an enumeration. An enumeration is read without a check of its range.
template <class T>
concept Number = std::is_enum_v<T> ||(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>);

/// The unsigned type as wide as T.
template <class T>
using Bits = std::conditional_t<sizeof(T) == 1, std::uint8_t,
                                std::conditional_t<sizeof(T) == 2, std::uint16_t,
                                                   std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;

inline void putBits(OBOutput& out, std::uint64_t bits, std::size_t width) {
    switch (width) {
    case 1: return out.put8(static_cast<std::uint8_t>(bits));
    case 2: return out.put16(static_cast<std::uint16_t>(bits));
    case 4: return out.put32(static_cast<std::uint32_t>(bits));
    default: return out.put64(bits);
    }
}

inline std::uint64_t getBits(OBInput& in, std::size_t width) {
    switch (width) {
    case 1: return in.get8();
    case 2: return in.get16();
    case 4: return in.get32();
    default: return in.get64();
    }
}

template <Number T>
std::uint64_t toBits(T value) {
    return std::bit_cast<Bits<T>>(value);
}

template <Number T>
T fromBits(std::uint64_t bits) {
    return std::bit_cast<T>(static_cast<Bits<T>>(bits));
}

}  // namespace OB

template <OB::Number T>
void OBMarshal(T value, OBOutput& out) {
    OB::putBits(out, OB::toBits(value), sizeof(T));
}

template <OB::Number T>
void OBUnmarshal(T& value, OBInput& in) {
    value = OB::fromBits<T>(OB::getBits(in, sizeof(T)));
}

// A nil string travels as an empty one.
inline void OBMarshal(const char* text, OBOutput& out) {
    out.putString(text ? text : "");
}
inline void OBMarshal(const char16_t* text, OBOutput& out) {
    out.putWString(text ? text : u"");
}
inline void OBUnmarshal(CORBA_String_var& text, OBInput& in) {
    text = in.getString();
}
inline void OBUnmarshal(CORBA_WString_var& text, OBInput& in) {
    text = in.getWString();
}

/// The size of the encoding of `value`, from an aligned start.
template <class T>
std::size_t OBMarshalCount(const T& value) {
    OBMemoryOutput out;
    OBMarshal(value, out);
    return out.octets().size();
}

namespace OB {

void marshalAll([[maybe_unused]] OBOutput& out, const auto&... values) {
    (OBMarshal(values, out), ...);
}
void unmarshalAll([[maybe_unused]] OBInput& in, auto&... values) {
    (OBUnmarshal(values, in), ...);
}

}  // namespace OB
