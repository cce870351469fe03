// TypeCodes on the wire: the kind, then nothing, one or two numbers, or an encapsulation. Inside an encapsulation a
// type may be given as an indirection: a marker, and the distance back to the kind of an earlier or enclosing type.

#include <algorithm>
#include <forward_list>
#include <map>
#include <optional>
#include <utility>

#include "kinds.h"
#include "orb/exceptions.h"
#include "orb/sequence.h"
#include "orb/typecode.h"

namespace {

using OB::TypeDescription;
using OB::TypeMember;

constexpr std::uint32_t kIndirection = 0xFFFFFFFF;
constexpr std::uint32_t kMaxFixedDigits = 31;
/// From a kind to the start of its encapsulation: the kind and the length.
constexpr std::int64_t kHeaderSize = 8;

constexpr bool isText(CORBA_TCKind kind) {
    return kind == CORBA_tk_string || kind == CORBA_tk_wstring;
}
constexpr bool isList(CORBA_TCKind kind) {
    return kind == CORBA_tk_sequence || kind == CORBA_tk_array;
}

constexpr bool hasMembers(CORBA_TCKind kind) {
    return kind == CORBA_tk_struct || kind == CORBA_tk_union || kind == CORBA_tk_enum || kind == CORBA_tk_except;
}

constexpr bool isEncapsulated(CORBA_TCKind kind) {
    // The writer and the reader both use this to choose between the plain form and an
    // encapsulation, so a change here changes the wire format at both ends.
    return hasMembers(kind) || isList(kind) || kind == CORBA_tk_alias || kind == CORBA_tk_objref ||
           kind == CORBA_tk_native || kind == CORBA_tk_abstract_interface;
}

constexpr bool canDiscriminate(CORBA_TCKind kind) {
    return kind == CORBA_tk_wchar || (OB::numberWidth(kind) != 0 && kind != CORBA_tk_float && kind != CORBA_tk_double);
}

void require(bool condition, const char* complaint) {
    if (!condition) throw CORBA_MARSHAL(complaint);
}

void putPlainType(const TypeDescription& type, OBOutput& out) {
    out.put32(type.kind);
    if (isText(type.kind)) out.put32(type.length);
    if (type.kind == CORBA_tk_fixed) OB::marshalAll(out, static_cast<std::uint16_t>(type.length), type.scale);
}

class Writer {
public:
    std::vector<CORBA_Octet> encode(const CORBA_TypeCode& type) && {
        putType(type);
        return std::move(m_out).octets();
    }

private:
    void putType(const CORBA_TypeCode& type) {
        if (!isEncapsulated(type.kind())) return putPlainType(type._OB_description(), m_out);
        // Types are found again by address, not by equality. Two equal types that are separate
        // objects are both written in full.
        if (const auto earlier = m_written.find(&type); earlier != m_written.end())
            return putIndirection(earlier->second);

        const OB::Nesting nesting(m_depth);
        m_out.put32(type.kind());
        // The position is noted before the parameters are written, so that a type inside can point
        // back to this one; without that, a recursive type would be written without end. It is
        // computed after put32, from the end of the kind, so any padding before the kind does not
        // matter. Permanent types are not noted and are written in full each time.
        if (!type._OB_isPermanent()) m_written.emplace(&type, m_out.octets().size() - sizeof(CORBA_TCKind));
        m_out.putEncapsulation([&] { putParameters(type._OB_description()); });
    }

    void putIndirection(std::size_t target) {
        m_out.put32(kIndirection);
        // The distance counts from its own first octet, after the marker. With the target at 8 and
        // the marker at 40, the distance stands at 44 and is 8 - 44 = -36, sent as an unsigned
        // number that the reader casts back.
        m_out.put32(static_cast<std::uint32_t>(target - m_out.octets().size()));
    }

    void putParameters(const TypeDescription& type) {
        // The order of these steps is the wire order, which getParameters() follows. Sequences and
        // arrays have no id or name, and their length comes after the element type, while a
        // union's discriminator comes before its default index and its members.
        if (!isList(type.kind)) OB::marshalAll(m_out, type.id.c_str(), type.name.c_str());
        if (type.content) putType(*type.content);
        if (isList(type.kind)) m_out.put32(type.length);
        if (type.kind == CORBA_tk_union) OBMarshal(type.defaultIndex, m_out);
        if (hasMembers(type.kind)) putMembers(type);
    }

    void putMembers(const TypeDescription& type) {
        m_out.put32(static_cast<std::uint32_t>(type.members.size()));
        for (const TypeMember& member : type.members) {
            // The width of a label depends on the discriminator's kind, which may lie behind
            // aliases.
            if (type.kind == CORBA_tk_union) OB::putLabel(m_out, member.label, type.content->_OB_unaliased().kind());
            m_out.putString(member.name.c_str());
            if (member.type) putType(*member.type);
        }
    }

    OBMemoryOutput m_out;
    std::map<const CORBA_TypeCode*, std::size_t> m_written;
    int m_depth = 0;
};

/// The types that were read together.
struct TypeGraph : OBRefCount {
    // A list, because the reader keeps pointers to types while it adds more, and these must not
    // move.
    std::forward_list<CORBA_TypeCode> types;
};

/// A type without an encapsulation. `keep` makes one that has parameters.
CORBA_TypeCode* getPlainType(CORBA_TCKind kind, OBInput& in, const auto& keep) {
    // Encapsulated kinds have been taken out by the callers. An indirection marker as the
    // outermost kind is refused here, as there is no earlier type for it to lead to.
    require(kind <= CORBA_tk_fixed, "A TypeCode is a value type, an indirection to nothing, or of an unknown kind");
    if (kind == CORBA_tk_fixed) {
        const std::uint16_t digits = in.get16();
        require(digits <= kMaxFixedDigits, "A fixed-point type has too many digits");
        return keep({.kind = kind, .length = digits, .scale = static_cast<std::int16_t>(in.get16())});
    }
    const std::uint32_t bound = isText(kind) ? in.get32() : 0;
    // A bound of 0 means an unbounded string, which needs no type of its own. A string of at most
    // 16 characters gets one with length 16.
    return bound == 0 ? OB::basicType(kind) : keep({.kind = kind, .length = bound});
}

CORBA_TypeCode* keepAlone(TypeDescription description) {
    OBObjVar<TypeGraph> graph = new TypeGraph;
    return OBDuplicate(&graph->types.emplace_front(std::move(description), graph));
}

}  // namespace

/// Reads one encapsulated type with all that it holds. Whatever it accepts has values of at least one octet in every
/// member and element, so the work of reading a value is bounded by its size.
class OBTypeCodeReader {
public:
    explicit OBTypeCodeReader(std::span<const CORBA_Octet> encapsulation) : m_octets(encapsulation) {}

    CORBA_TypeCode_var decode(CORBA_TCKind kind) {
        // The outermost kind and length were read before this encapsulation, so that kind lies at
        // -8. An indirection whose distance stands at 20 and is -28 thus leads to the outermost
        // type.
        return OBDuplicate(getEncapsulatedType(kind, -kHeaderSize, OBMemoryInput::encapsulation(m_octets)));
    }

private:
    /// The offset of the four octets just read.
    std::int64_t lastOffset(const OBMemoryInput& in) const { return in.position() - m_octets.data() - 4; }

    CORBA_TypeCode* keep(TypeDescription description) {
        return &m_graph->types.emplace_front(std::move(description), m_graph);
    }

    CORBA_TypeCode* getType(OBMemoryInput& in) {
        const auto kind = static_cast<CORBA_TCKind>(in.get32());
        const std::int64_t offset = lastOffset(in);
        if (kind == kIndirection) return getIndirection(in);
        if (isEncapsulated(kind)) return getEncapsulatedType(kind, offset, in.getEncapsulation());

        // Values of these kinds take no octets, so a sequence of them could claim any number of
        // elements at no cost.
        require(!OB::hasNoValue(kind), "A type holds a null or void type");
        CORBA_TypeCode* type = getPlainType(kind, in, [this](TypeDescription plain) { return keep(std::move(plain)); });
        // Plain types are entered as well. The writer never points to them, but a peer may.
        m_byOffset.emplace(offset, Entry{type, true});
        return type;
    }

    CORBA_TypeCode* getIndirection(OBMemoryInput& in) {
        const auto distance = static_cast<std::int32_t>(in.get32());
        // Only kinds that were already read are entered, so a distance that leads forward, or into
        // the middle of a type, finds nothing.
        const auto found = m_byOffset.find(lastOffset(in) + distance);
        require(found != m_byOffset.end(), "An indirection leads to no type");
        // An unfinished type may be used only if a sequence lies between it and this place, since
        // a sequence can be empty and so end the recursion of values. A struct at -8 with a
        // sequence at 24 may be that sequence's element, as 24 >= -8. A struct at 12 inside a
        // sequence at -8 may not hold itself directly, as -8 < 12.
        require(found->second.complete || (m_innermostSequence && *m_innermostSequence >= found->first),
                "A type holds itself, and not through a sequence");
        return found->second.type;
    }

    CORBA_TypeCode* getEncapsulatedType(CORBA_TCKind kind, std::int64_t offset, OBMemoryInput in) {
        const OB::Nesting nesting(m_depth);
        // Entered as incomplete before its parameters are read, so that they can refer to it. The
        // reference stays valid while nested types are entered, because a std::map does not move
        // its elements.
        Entry& entry = m_byOffset[offset] = {keep({kind}), false};
        const auto outerSequence = m_innermostSequence;
        if (kind == CORBA_tk_sequence) m_innermostSequence = offset;
        getParameters(entry.type->m_description, in);
        // Without this, a member that follows a sequence would pass for one inside it.
        m_innermostSequence = outerSequence;
        entry.complete = true;
        return entry.type;
    }

    void getParameters(TypeDescription& type, OBMemoryInput& in) {
        if (isList(type.kind)) return getListParameters(type, in);
        type.id = in.getString().view();
        type.name = in.getString().view();
        if (type.kind == CORBA_tk_alias) getAliased(type, in);
        if (type.kind == CORBA_tk_union) getDiscriminator(type, in);
        if (hasMembers(type.kind)) getMembers(type, in);
    }

    void getListParameters(TypeDescription& type, OBMemoryInput& in) {
        type.content = getType(in);
        type.length = in.get32();
        // For a sequence, 0 means unbounded. An array of 0 elements would have values without any
        // octets.
        require(type.kind == CORBA_tk_sequence || type.length > 0, "An array has no elements");
    }

    void getAliased(TypeDescription& type, OBMemoryInput& in) {
        type.content = getType(in);
        // Called only for its limit on the length of the chain. A null result is fine here: an
        // alias may lead, through a sequence, back to one that is still being read.
        behindAliases(type.content);
    }

    void getDiscriminator(TypeDescription& type, OBMemoryInput& in) {
        type.content = getType(in);
        const CORBA_TypeCode* discriminator = behindAliases(type.content);
        // The discriminator has to be fully known by now, because the labels that follow are read
        // by its kind.
        require(discriminator && canDiscriminate(discriminator->kind()), "A union's discriminator is of a wrong kind");
        // Any negative index means no default, so -5 becomes -1, which matches no member in
        // getLabel().
        type.defaultIndex = std::max(static_cast<std::int32_t>(in.get32()), -1);
    }

    void getMembers(TypeDescription& type, OBMemoryInput& in) {
        const std::uint32_t count = in.getCount(sizeof(std::uint32_t));
        require(count > 0 || type.kind == CORBA_tk_except, "A type has no members");
        // A signed comparison by value: with 3 members, -1 to 2 pass. A plain `<` would turn -1
        // into a huge unsigned number and refuse each union without a default.
        require(std::cmp_less(type.defaultIndex, count), "A union's default is none of its members");
        for (std::uint32_t i = 0; i < count; ++i) {
            TypeMember member;
            if (type.kind == CORBA_tk_union) member.label = getLabel(type, i, in);
            member.name = in.getString().view();
            if (type.kind != CORBA_tk_enum) member.type = getType(in);
            type.members.push_back(std::move(member));
        }
    }

    /// The default member has a label too, which means nothing.
    static std::uint64_t getLabel(TypeDescription& type, std::uint32_t index, OBMemoryInput& in) {
        // Read even for the default member, as its octets have to be passed over to reach the
        // name. That member gets label 0 and no entry in memberByLabel.
        const std::uint64_t label = OB::getLabel(in, type.content->_OB_unaliased().kind());
        if (std::cmp_equal(index, type.defaultIndex)) return 0;
        type.memberByLabel.emplace(label, index);
        return label;
    }

    /// Null when the aliases lead to one that is still being read. Indirections can make a chain that is longer than
    /// the nesting that was read, so its length is checked here.
    static const CORBA_TypeCode* behindAliases(const CORBA_TypeCode* type) {
        for (int steps = 0; type && type->kind() == CORBA_tk_alias; type = type->m_description.content) {
            require(++steps <= TNLib400::kMaxNesting, "Aliases are nested too deeply");
        }
        return type;
    }

    struct Entry {
        CORBA_TypeCode* type;
        bool complete;
    };

    std::span<const CORBA_Octet> m_octets;
    OBObjVar<TypeGraph> m_graph = new TypeGraph;
    std::map<std::int64_t, Entry> m_byOffset;
    // The offset of the closest sequence around the type being read, or empty outside of any.
    std::optional<std::int64_t> m_innermostSequence;
    int m_depth = 0;
};

void OBMarshal(const CORBA_TypeCode* type, OBOutput& out) {
    if (!type) throw CORBA_BAD_PARAM("A nil TypeCode cannot be written");
    if (!isEncapsulated(type->kind())) return putPlainType(type->_OB_description(), out);

    const std::vector<CORBA_Octet> encoded = Writer().encode(*type);
    // The writer's buffer starts with the kind and length, which are written anew to `out` with
    // its own alignment. The rest is copied as it is: of 60 octets, 52 follow a length of 52.
    // Indirections stay right, because they are relative.
    const auto encapsulation = std::span(encoded).subspan(kHeaderSize);
    OB::marshalAll(out, type->kind(), static_cast<std::uint32_t>(encapsulation.size()));
    out.putArray(encapsulation.data(), encapsulation.size(), 1);
}

// `type` is assigned only after all was read, so it keeps its old value if this throws. A null or
// void type is accepted here, though not inside another type.
void OBUnmarshal(CORBA_TypeCode_var& type, OBInput& in) {
    const auto kind = static_cast<CORBA_TCKind>(in.get32());
    if (isEncapsulated(kind)) {
        OBFixSeq<CORBA_Octet> encapsulation;
        OBUnmarshal(encapsulation, in);
        type = OBTypeCodeReader(encapsulation).decode(kind);
    } else {
        type = getPlainType(kind, in, keepAlone);
    }
}
