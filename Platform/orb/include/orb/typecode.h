#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "orb/cdr.h"
#include "orb/holders.h"
#include "tnlib/export.h"

// clang-format off
enum CORBA_TCKind : std::uint32_t {
    CORBA_tk_null, CORBA_tk_void, CORBA_tk_short, CORBA_tk_long, CORBA_tk_ushort, CORBA_tk_ulong, CORBA_tk_float,
    CORBA_tk_double, CORBA_tk_boolean, CORBA_tk_char, CORBA_tk_octet, CORBA_tk_any, CORBA_tk_TypeCode,
    CORBA_tk_Principal, CORBA_tk_objref, CORBA_tk_struct, CORBA_tk_union, CORBA_tk_enum, CORBA_tk_string,
    CORBA_tk_sequence, CORBA_tk_array, CORBA_tk_alias, CORBA_tk_except, CORBA_tk_longlong, CORBA_tk_ulonglong,
    CORBA_tk_longdouble, CORBA_tk_wchar, CORBA_tk_wstring, CORBA_tk_fixed, CORBA_tk_value, CORBA_tk_value_box,
    CORBA_tk_native, CORBA_tk_abstract_interface,
};
// clang-format on

class CORBA_TypeCode;

namespace OB {

struct TypeMember {
    std::string name;
    CORBA_TypeCode* type = nullptr;  ///< null for an enumerator
    std::uint64_t label = 0;         ///< in a union: the bits of the discriminator that selects it
};

/// What a TypeCode says. Each kind uses the fields that apply to it.
struct TypeDescription {
    CORBA_TCKind kind = CORBA_tk_null;
    std::string id{};
    std::string name{};
    std::vector<TypeMember> members{};
    CORBA_TypeCode* content = nullptr;  ///< what is aliased, the elements, or a union's discriminator
    std::uint32_t length = 0;           ///< a bound (0 for none), an array's length, or a fixed number's digits
    std::int16_t scale = 0;
    std::int32_t defaultIndex = -1;
    std::map<std::uint64_t, std::uint32_t> memberByLabel{};
};

}  // namespace OB

/// The description of an IDL type. Immutable once built, so safe from any thread. Needs no ORB.
///
/// Types may refer to each other in cycles, so they are not counted one by one: all that were read together share the
/// count of one owner, and those made in the process last as long as it does.
class KEP_API CORBA_TypeCode {
public:
    CORBA_TypeCode(OB::TypeDescription description, const OBRefCount* owner)
        : m_description(std::move(description)), m_owner(owner) {}
    CORBA_TypeCode(const CORBA_TypeCode&) = delete;
    CORBA_TypeCode& operator=(const CORBA_TypeCode&) = delete;

    CORBA_TCKind kind() const { return m_description.kind; }
    /// The repository id and the name, empty for a kind that has none.
    const char* id() const { return m_description.id.c_str(); }
    const char* name() const { return m_description.name.c_str(); }
    /// The bound of a string or a sequence (0 for none), or the length of an array.
    std::uint32_t length() const { return m_description.length; }

    /// The same in every detail.
    bool equal(const CORBA_TypeCode* other) const;
    /// The same but for aliases, names, and ids that one side left out: the values have one encoding and one meaning.
    bool equivalent(const CORBA_TypeCode* other) const;

    const OB::TypeDescription& _OB_description() const { return m_description; }
    /// The type behind any aliases.
    const CORBA_TypeCode& _OB_unaliased() const {
        const CORBA_TypeCode* type = this;
        while (type->kind() == CORBA_tk_alias) type = type->m_description.content;
        return *type;
    }
    bool _OB_isPermanent() const { return m_owner == nullptr; }
    void _OB_incRef() const { OBDuplicate(m_owner); }
    void _OB_decRef() const { OBRelease(m_owner); }

private:
    friend class OBTypeCodeReader;

    OB::TypeDescription m_description;
    const OBRefCount* m_owner;
};

using CORBA_TypeCode_ptr = CORBA_TypeCode*;
using CORBA_TypeCode_var = OBObjVar<CORBA_TypeCode>;

/// A type made in the process is written in full; one that was read keeps its indirections. Nil raises CORBA_BAD_PARAM.
KEP_API void OBMarshal(const CORBA_TypeCode* type, OBOutput& out);
/// Refuses value types, nesting beyond the limit, and types that IDL cannot declare, such as an empty structure.
KEP_API void OBUnmarshal(CORBA_TypeCode_var& type, OBInput& in);

/// A TypeCode that is built on first use and never freed. Usable from static constructors and destructors.
class KEP_API OBTypeCodeConst {
public:
    constexpr explicit OBTypeCodeConst(OB::TypeDescription (*describe)()) : m_describe(describe) {}

    operator CORBA_TypeCode*() const {
        CORBA_TypeCode* type = m_type.load(std::memory_order_acquire);
        return type ? type : build();
    }
    CORBA_TypeCode* operator->() const { return *this; }

private:
    CORBA_TypeCode* build() const;

    OB::TypeDescription (*m_describe)();
    mutable std::atomic<CORBA_TypeCode*> m_type{nullptr};
};

KEP_API extern const OBTypeCodeConst CORBA__tc_Object;

namespace OB {

/// The permanent type of a kind without parameters, or of an unbounded string or wide string.
KEP_API CORBA_TypeCode* basicType(CORBA_TCKind kind);

// What the TypeCode constants are made from.
using Members = std::initializer_list<TypeMember>;
KEP_API TypeDescription describeInterface(const char* id, const char* name);
KEP_API TypeDescription describeAlias(const char* id, const char* name, CORBA_TypeCode* aliased);
KEP_API TypeDescription describeSequence(CORBA_TypeCode* element);
/// A structure, an exception or an enumeration.
KEP_API TypeDescription describeMembers(CORBA_TCKind kind, const char* id, const char* name, Members members);
KEP_API TypeDescription describeUnion(const char* id, const char* name, CORBA_TypeCode* tag, Members members);

}  // namespace OB
