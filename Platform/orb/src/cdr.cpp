#include "orb/cdr.h"

#include <algorithm>
#include <cstring>

#include "orb/exceptions.h"

namespace {

constexpr char16_t kByteOrderMark = 0xFEFF;

std::size_t paddingAt(std::size_t offset, std::size_t alignment) {
    return -offset & (alignment - 1);
}

[[noreturn]] void failPastTheEnd() {
    throw CORBA_MARSHAL("A value runs past the end of the data");
}

/// UTF-16 as GIOP 1.2 has it: big-endian, unless a byte-order mark says otherwise.
class WideText {
public:
    WideText(std::span<const CORBA_Octet> octets, bool mayBeMarked) : m_octets(octets) {
        if (octets.size() % 2 != 0) throw CORBA_MARSHAL("A wide text has an odd number of octets");
        if (!mayBeMarked || octets.empty()) return;
        m_littleEndian = octets[0] == 0xFF && octets[1] == 0xFE;
        if ((*this)[0] == kByteOrderMark) m_octets = octets.subspan(2);
    }

    std::size_t size() const { return m_octets.size() / 2; }
    char16_t operator[](std::size_t index) const {
        return static_cast<char16_t>(m_octets[2 * index + m_littleEndian] << 8 | m_octets[2 * index + !m_littleEndian]);
    }

private:
    std::span<const CORBA_Octet> m_octets;
    bool m_littleEndian = false;
};

}  // namespace

void OBInput::getArray(void* numbers, std::size_t count, std::size_t width) {
    if (count == 0) return;
    getOctets(numbers, count * width, width);
    if (!m_swapped) return;
    for (auto* number = static_cast<CORBA_Octet*>(numbers); count-- > 0; number += width) {
        std::reverse(number, number + width);
    }
}

void OBInput::expect(std::uint32_t count, std::size_t width) {
    if (!mayHold(std::uint64_t{count} * width)) failPastTheEnd();
}

std::uint32_t OBInput::getCount(std::size_t width) {
    const std::uint32_t count = get32();
    expect(count, width);
    return count;
}

void OBMemoryOutput::putArray(const void* numbers, std::size_t count, std::size_t width) {
    if (count == 0) return;
    const std::size_t start = m_octets.size() + paddingAt(m_octets.size() - m_origin, width);
    m_octets.resize(start + count * width);
    std::memcpy(&m_octets[start], numbers, count * width);
}

void OBMemoryOutput::putString(const char* text) {
    const std::size_t size = std::strlen(text) + 1;
    put32(static_cast<std::uint32_t>(size));
    putArray(text, size, 1);
}

void OBMemoryOutput::putWString(std::u16string_view text) {
    if (text.empty()) return put32(0);
    put32(static_cast<std::uint32_t>(2 * text.size() + 2));
    put16(kByteOrderMark);
    putArray(text.data(), text.size(), 2);
}

void OBMemoryOutput::putWChar(char16_t character) {
    const CORBA_Octet octets[] = {2, static_cast<CORBA_Octet>(character >> 8), static_cast<CORBA_Octet>(character)};
    putArray(octets, sizeof octets, 1);
}

std::size_t OBMemoryOutput::openEncapsulation() {
    put32(0);
    const std::size_t outerOrigin = std::exchange(m_origin, m_octets.size());
    putByteOrder();
    return outerOrigin;
}

void OBMemoryOutput::closeEncapsulation(std::size_t outerOrigin) {
    const auto length = static_cast<std::uint32_t>(m_octets.size() - m_origin);
    std::memcpy(&m_octets[m_origin - sizeof length], &length, sizeof length);
    m_origin = outerOrigin;
}

OBMemoryInput OBMemoryInput::encapsulation(std::span<const CORBA_Octet> octets) {
    if (octets.empty()) failPastTheEnd();
    OBMemoryInput in(octets, octets[0] == 1 ? std::endian::little : std::endian::big);
    in.get8();
    return in;
}

CORBA_String_var OBMemoryInput::getString() {
    const auto octets = take(get32());
    if (octets.empty() || octets.back() != 0) throw CORBA_MARSHAL("A string has no terminator");
    return reinterpret_cast<const char*>(octets.data());
}

CORBA_WString_var OBMemoryInput::getWString() {
    const WideText source(take(get32()), true);
    char16_t* text = OB::allocateString<char16_t>(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) text[i] = source[i];
    return text;
}

char16_t OBMemoryInput::getWChar() {
    const std::size_t size = get8();
    const WideText source(take(size), size > 2);
    if (source.size() != 1) throw CORBA_MARSHAL("A wide character is not one 16-bit unit");
    return source[0];
}

std::span<const CORBA_Octet> OBMemoryInput::take(std::size_t size, std::size_t alignment) {
    const std::size_t padding = paddingAt(m_used, alignment);
    if (!mayHold(std::uint64_t{padding} + size)) failPastTheEnd();
    m_used += padding + size;
    return m_octets.subspan(m_used - size, size);
}

void OBMemoryInput::getOctets(void* octets, std::size_t size, std::size_t alignment) {
    std::memcpy(octets, take(size, alignment).data(), size);
}
