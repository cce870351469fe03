#include "orb/any.h"

#include <algorithm>
#include <array>
#include <vector>

#include "kinds.h"
#include "orb/exceptions.h"
#include "orb/ior.h"

namespace {

using OB::TypeDescription;

void checkBound(const TypeDescription& type, std::size_t length) {
    if (type.length != 0 && length > type.length) throw CORBA_MARSHAL("A string or sequence is beyond its bound");
}

template <class Char>
OBStringVar<Char> getText(const TypeDescription& type, OBInput& in) {
    OBStringVar<Char> text;
    OBUnmarshal(text, in);
    if (type.length != 0) checkBound(type, text.view().size());
    return text;
}

/// Moves a value of which only the TypeCode is known from one stream to another, which may differ in byte order,
/// alignment and character encoding.
class ValueCopier {
public:
    ValueCopier(OBInput& in, OBOutput& out) : m_in(in), m_out(out) {}

    void copy(const CORBA_TypeCode& typeCode) {
        const TypeDescription& type = typeCode._OB_unaliased()._OB_description();
        if (const std::size_t width = OB::numberWidth(type.kind)) return OB::putBits(m_out, getBits(width), width);
        switch (type.kind) {
        case CORBA_tk_null:
        case CORBA_tk_void: return;
        case CORBA_tk_wchar: return m_out.putWChar(m_in.getWChar());
        case CORBA_tk_string: return OBMarshal(getText<char>(type, m_in), m_out);
        case CORBA_tk_wstring: return OBMarshal(getText<char16_t>(type, m_in), m_out);
        case CORBA_tk_longdouble: return copyLongDouble();
        case CORBA_tk_fixed: return copyNumbers(type.length / 2 + 1, 1);
        case CORBA_tk_Principal: return void(copyAs<OBFixSeq<CORBA_Octet>>());
        case CORBA_tk_TypeCode: return void(copyAs<CORBA_TypeCode_var>());
        case CORBA_tk_objref: return void(copyAs<IOP_IOR>());
        case CORBA_tk_abstract_interface: return copyAbstractInterface();
        default: return copyNested(type);
        }
    }

private:
    std::uint64_t getBits(std::size_t width) { return OB::getBits(m_in, width); }

    template <class T>
    T copyAs() {
        T value;
        OBUnmarshal(value, m_in);
        OBMarshal(value, m_out);
        return value;
    }

    void copyNested(const TypeDescription& type) {
        const OB::Nesting nesting(m_depth);
        switch (type.kind) {
        case CORBA_tk_any: return copy(*copyAs<CORBA_TypeCode_var>());
        case CORBA_tk_except: copyAs<CORBA_String_var>(); [[fallthrough]];
        case CORBA_tk_struct: return copyMembers(type);
        case CORBA_tk_union: return copyUnion(type);
        case CORBA_tk_sequence: return copySequence(type);
        case CORBA_tk_array: return copyElements(*type.content, type.length);
        default: throw CORBA_MARSHAL("A value of a native type cannot travel");
        }
    }

    void copyMembers(const TypeDescription& type) {
        for (const OB::TypeMember& member : type.members) copy(*member.type);
    }

    void copyUnion(const TypeDescription& type) {
        const CORBA_TCKind tagKind = type.content->_OB_unaliased().kind();
        const std::uint64_t tag = OB::getLabel(m_in, tagKind);
        OB::putLabel(m_out, tag, tagKind);
        if (const auto selected = type.memberByLabel.find(tag); selected != type.memberByLabel.end()) {
            copy(*type.members[selected->second].type);
        } else if (type.defaultIndex >= 0) {
            copy(*type.members[type.defaultIndex].type);
        }
    }

    void copySequence(const TypeDescription& type) {
        const auto count = copyAs<std::uint32_t>();
        checkBound(type, count);
        copyElements(*type.content, count);
    }

    void copyElements(const CORBA_TypeCode& element, std::uint32_t count) {
        const CORBA_TypeCode& type = element._OB_unaliased();
        if (const std::size_t width = OB::numberWidth(type.kind())) return copyNumbers(count, width);
        m_in.expect(count, 1);
        while (count-- > 0) copy(type);
    }

    // Not inlined, to keep its buffer out of the frames of the recursion.
    [[gnu::noinline]] void copyNumbers(std::uint32_t count, std::size_t width) {
        m_in.expect(count, width);
        std::array<std::uint64_t, 512> buffer;
        for (std::size_t left = count, step = 0; left > 0; left -= step) {
            step = std::min(left, sizeof buffer / width);
            m_in.getArray(buffer.data(), step, width);
            m_out.putArray(buffer.data(), step, width);
        }
    }

    void copyLongDouble() {
        std::array<std::uint64_t, 2> halves;
        m_in.getArray(halves.data(), halves.size(), sizeof(std::uint64_t));
        if (m_in.swapped()) std::swap(halves[0], halves[1]);
        m_out.putArray(halves.data(), halves.size(), sizeof(std::uint64_t));
    }

    /// Either a reference, or a value, of which only nil can be carried.
    void copyAbstractInterface() {
        if (copyAs<CORBA_Boolean>()) {
            copyAs<IOP_IOR>();
        } else if (copyAs<std::uint32_t>() != 0) {
            throw CORBA_MARSHAL("A value type cannot be read");
        }
    }

    OBInput& m_in;
    OBOutput& m_out;
    int m_depth = 0;
};

/// A value as it was received, checked against its type, in the host's byte order.
class EncodedValue final : public OB::AnyValue {
public:
    EncodedValue(const CORBA_TypeCode& type, OBInput& in) {
        OBMemoryOutput out;
        ValueCopier(in, out).copy(type);
        m_octets = std::move(out).octets();
    }

    void marshal(const CORBA_TypeCode& type, OBOutput& out) const override {
        OBMemoryInput in(m_octets);
        ValueCopier(in, out).copy(type);
    }

private:
    std::vector<CORBA_Octet> m_octets;
};

CORBA_Any::Value getValue(const CORBA_TypeCode& type, OBInput& in) {
    if (const std::size_t width = OB::numberWidth(type.kind())) return OB::getBits(in, width);
    if (type.kind() == CORBA_tk_wstring) return getText<char16_t>(type._OB_description(), in);
    if (type.kind() == CORBA_tk_string) return getText<char>(type._OB_description(), in);
    if (OB::hasNoValue(type.kind())) return {};
    return CORBA_Any::Shared(new EncodedValue(type, in));
}

struct ValueWriter {
    void operator()(std::uint64_t bits) const {
        if (const std::size_t width = OB::numberWidth(type.kind())) OB::putBits(out, bits, width);
    }
    void operator()(const CORBA_String_var& text) const { OBMarshal(text, out); }
    void operator()(const CORBA_WString_var& text) const { OBMarshal(text, out); }
    void operator()(const CORBA_Any::Shared& value) const { value->marshal(type, out); }

    const CORBA_TypeCode& type;
    OBOutput& out;
};

}  // namespace

const OB::AnyValue* OB::AnyValue::append(std::unique_ptr<AnyValue> form) const {
    const AnyValue* earlier = nullptr;
    return m_next.compare_exchange_strong(earlier, form.get(), std::memory_order_acq_rel) ? form.release() : earlier;
}

void CORBA_Any::_OB_marshal(OBOutput& out) const {
    if (!m_type) return out.put32(CORBA_tk_null);
    OBMarshal(m_type, out);
    std::visit(ValueWriter{m_type->_OB_unaliased(), out}, m_value);
}

void CORBA_Any::_OB_unmarshal(OBInput& in) {
    CORBA_TypeCode_var type;
    OBUnmarshal(type, in);
    m_value = getValue(type->_OB_unaliased(), in);
    m_type = std::move(type);
}
