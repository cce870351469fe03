// What the readers and writers of TypeCodes and of untyped values share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orb/cdr.h"
#include "orb/exceptions.h"
#include "orb/typecode.h"
#include "tnlib/input_limits.h"

namespace OB {

/// The octets of a value that is one number on the wire, or 0 for any other kind.
constexpr std::size_t numberWidth(CORBA_TCKind kind) {
    switch (kind) {
    case CORBA_tk_boolean:
    case CORBA_tk_char:
    case CORBA_tk_octet: return 1;
    case CORBA_tk_short:
    case CORBA_tk_ushort: return 2;
    case CORBA_tk_long:
    case CORBA_tk_ulong:
    case CORBA_tk_float:
    case CORBA_tk_enum: return 4;
    case CORBA_tk_longlong:
    case CORBA_tk_ulonglong:
    case CORBA_tk_double: return 8;
    default: return 0;
    }
}

constexpr bool hasNoValue(CORBA_TCKind kind) {
    return kind == CORBA_tk_null || kind == CORBA_tk_void;
}

/// A union's discriminator, or one of its labels.
inline std::uint64_t getLabel(OBInput& in, CORBA_TCKind kind) {
    return kind == CORBA_tk_wchar ? in.getWChar() : getBits(in, numberWidth(kind));
}

inline void putLabel(OBOutput& out, std::uint64_t label, CORBA_TCKind kind) {
    kind == CORBA_tk_wchar ? out.putWChar(static_cast<char16_t>(label)) : putBits(out, label, numberWidth(kind));
}

/// Counts one level of nesting for as long as it lives, and refuses the one beyond the limit.
class Nesting {
public:
    explicit Nesting(int& depth) : m_depth(depth) {
        if (depth == TNLib400::kMaxNesting) throw CORBA_MARSHAL("Values or types are nested too deeply");
        ++m_depth;
    }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
    ~Nesting() { --m_depth; }

private:
    int& m_depth;
};

}  // namespace OB
