#pragma once

#include <cstdint>

#include "orb/holders.h"
#include "orb/object.h"
#include "orb/sequence.h"
#include "orb/typecode.h"

class CORBA_Any;

/// Type support: OBInfo<T>::type() is the TypeCode of the C++ type T. Together with OBMarshal() and OBUnmarshal() it
/// is all that T needs to travel in an Any.
template <class T>
struct OBInfo {};

template <const OBTypeCodeConst& kType>
struct OBConstructedInfo {
    static CORBA_TypeCode* type() { return kType; }
};

template <CORBA_TCKind kKind>
struct OBBasicInfo {
    static CORBA_TypeCode* type() { return OB::basicType(kKind); }
};

/// The anonymous sequence of the type that Element supports.
template <class Element>
struct OBSequenceInfo {
    static CORBA_TypeCode* type() {
        static constinit const OBTypeCodeConst kType([] { return OB::describeSequence(Element::type()); });
        return kType;
    }
};

// clang-format off
template <> struct OBInfo<CORBA_Octet> : OBBasicInfo<CORBA_tk_octet> {};
template <> struct OBInfo<std::int16_t> : OBBasicInfo<CORBA_tk_short> {};
template <> struct OBInfo<std::uint16_t> : OBBasicInfo<CORBA_tk_ushort> {};
template <> struct OBInfo<std::int32_t> : OBBasicInfo<CORBA_tk_long> {};
template <> struct OBInfo<std::uint32_t> : OBBasicInfo<CORBA_tk_ulong> {};
template <> struct OBInfo<std::int64_t> : OBBasicInfo<CORBA_tk_longlong> {};
template <> struct OBInfo<std::uint64_t> : OBBasicInfo<CORBA_tk_ulonglong> {};
template <> struct OBInfo<float> : OBBasicInfo<CORBA_tk_float> {};
template <> struct OBInfo<double> : OBBasicInfo<CORBA_tk_double> {};
template <> struct OBInfo<CORBA_String_var> : OBBasicInfo<CORBA_tk_string> {};
template <> struct OBInfo<CORBA_WString_var> : OBBasicInfo<CORBA_tk_wstring> {};
template <> struct OBInfo<CORBA_Any> : OBBasicInfo<CORBA_tk_any> {};
template <> struct OBInfo<CORBA_TypeCode_var> : OBBasicInfo<CORBA_tk_TypeCode> {};
template <> struct OBInfo<CORBA_Object_var> : OBConstructedInfo<CORBA__tc_Object> {};
template <class T> struct OBInfo<OBSequence<T>> : OBSequenceInfo<OBInfo<T>> {};
// clang-format on
