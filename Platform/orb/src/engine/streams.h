// The engine's message buffers as the layer's streams. What the engine throws passes through them as it is.
#pragma once

#include "engine/omni.h"
#include "orb/cdr.h"
#include "tnlib/input_limits.h"

namespace OB {

/// The encoding of wide text that was agreed for the connection. It reads and writes 16-bit units.
inline omni::omniCodeSet::TCS_W& wideCodec(cdrStream& stream) {
    if (!stream.TCS_W()) throw CORBA_DATA_CONVERSION("The peer's protocol version has no wide text");
    return *stream.TCS_W();
}

class EngineOutput final : public OBOutput {
public:
    explicit EngineOutput(cdrStream& stream) : m_stream(stream) {}

    void put8(std::uint8_t value) override { m_stream.marshalOctet(value); }
    void put16(std::uint16_t value) override { m_stream.marshalUShort(value); }
    void put32(std::uint32_t value) override { m_stream.marshalULong(value); }
    void put64(std::uint64_t value) override { m_stream.marshalULongLong(value); }
    void putString(const char* text) override { m_stream.marshalString(text); }
    void putWChar(char16_t character) override { wideCodec(m_stream).marshalWChar(m_stream, character); }

    void putArray(const void* numbers, std::size_t count, std::size_t width) override {
        if (count == 0) return;
        m_stream.put_octet_array(static_cast<const CORBA::Octet*>(numbers), withinLimit(count * width),
                                 static_cast<omni::alignment_t>(width));
    }

    void putWString(std::u16string_view text) override {
        const auto* units = reinterpret_cast<const omni::omniCodeSet::UniChar*>(text.data());
        wideCodec(m_stream).marshalWString(m_stream, 0, withinLimit(text.size()), units);
    }

private:
    /// The engine counts in ints, and checks the size of a message only as it sends it.
    static int withinLimit(std::size_t size) {
        if (size > TNLib400::kMaxMessageSize) throw CORBA_MARSHAL("A value is larger than a message may be");
        return static_cast<int>(size);
    }

    cdrStream& m_stream;
};

class EngineInput final : public OBInput {
public:
    explicit EngineInput(cdrStream& stream) : OBInput(stream.unmarshal_byte_swap()), m_stream(stream) {}

    std::uint8_t get8() override { return m_stream.unmarshalOctet(); }
    std::uint16_t get16() override { return m_stream.unmarshalUShort(); }
    std::uint32_t get32() override { return m_stream.unmarshalULong(); }
    std::uint64_t get64() override { return m_stream.unmarshalULongLong(); }
    char16_t getWChar() override { return wideCodec(m_stream).unmarshalWChar(m_stream); }

    // The engine allocates texts as the layer does, with operator new[], so they are adopted.
    CORBA_String_var getString() override { return m_stream.unmarshalString(); }
    CORBA_WString_var getWString() override {
        omni::omniCodeSet::UniChar* units = nullptr;
        wideCodec(m_stream).unmarshalWString(m_stream, 0, units);
        return reinterpret_cast<char16_t*>(units);
    }

private:
    void getOctets(void* octets, std::size_t size, std::size_t alignment) override {
        m_stream.get_octet_array(static_cast<CORBA::Octet*>(octets), static_cast<int>(size),
                                 static_cast<omni::alignment_t>(alignment));
    }

    bool mayHold(std::uint64_t size) override {
        return size <= TNLib400::kMaxMessageSize && m_stream.checkInputOverrun(1, static_cast<CORBA::ULong>(size));
    }

    cdrStream& m_stream;
};

}  // namespace OB
