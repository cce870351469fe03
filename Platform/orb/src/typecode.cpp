/*
 * Builds type descriptions and compares them. A constant type is described and built on first
 * demand, and the basic kinds come from one shared table. Comparison checks two types on the
 * surface and queues the types they hold, so equal and equivalent share one loop and differ only
 * in how strictly they look at aliases, ids and names.
 */
#include "orb/typecode.h"

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <utility>

#include "orb/object.h"
#include "tnlib/immortal.h"

namespace {

using OB::TypeDescription;
using OB::TypeMember;

enum class Match { Equal, Equivalent };

/// Compares two graphs of types. It meets each pair once and does not recurse, because a peer's types may form cycles
/// and chains of any length.
class Comparison {
public:
    explicit Comparison(Match match) : m_exact(match == Match::Equal) {}

    bool operator()(const CORBA_TypeCode* left, const CORBA_TypeCode* right) {
        // The first pair is checked without being noted in m_seen, so a cycle may bring it up once
        // more before the loop ends.
        if (!left || !right || !matchesOnTop(*left, *right)) return false;
        while (!m_pending.empty()) {
            const Pair pair = m_pending.back();
            m_pending.pop_back();
            if (!matchesOnTop(*pair.first, *pair.second)) return false;
        }
        return true;
    }

private:
    using Pair = std::pair<const CORBA_TypeCode*, const CORBA_TypeCode*>;

    const TypeDescription& describe(const CORBA_TypeCode& type) const {
        // For equivalence an alias counts as the type behind it. For equality it stays a type of
        // its own, so an alias of long differs from long.
        return (m_exact ? type : type._OB_unaliased())._OB_description();
    }

    bool sameIdentity(const TypeDescription& left, const TypeDescription& right) const {
        if (m_exact) return left.id == right.id && left.name == right.name;
        // An empty id tells nothing, so for equivalence it agrees with any other, and the
        // structure alone decides.
        return left.id == right.id || left.id.empty() || right.id.empty();
    }

    bool matchesOnTop(const CORBA_TypeCode& leftType, const CORBA_TypeCode& rightType) {
        const TypeDescription& left = describe(leftType);
        const TypeDescription& right = describe(rightType);
        if (&left == &right) return true;
        if (left.kind != right.kind || left.length != right.length || left.scale != right.scale) return false;
        if (left.defaultIndex != right.defaultIndex || !sameIdentity(left, right)) return false;

        compareLater(left.content, right.content);
        return std::ranges::equal(left.members, right.members, [this](const TypeMember& a, const TypeMember& b) {
            compareLater(a.type, b.type);
            return a.label == b.label && (!m_exact || a.name == b.name);
        });
    }

    void compareLater(const CORBA_TypeCode* left, const CORBA_TypeCode* right) {
        // A pair is noted before it is checked, which ends cycles. If S holds a sequence of S, and
        // T a sequence of T, the sequences lead back to S and T, whose sequences are then already
        // noted, and the queue runs empty. Only a mismatch ends the loop earlier.
        if (left != right && m_seen.emplace(left, right).second) m_pending.emplace_back(left, right);
    }

    bool m_exact;
    std::vector<Pair> m_pending;
    std::set<Pair> m_seen;
};

struct BasicTypes {
    BasicTypes() {
        for (std::uint32_t kind = 0; kind < byKind.size(); ++kind) {
            byKind[kind] = std::make_unique<CORBA_TypeCode>(TypeDescription{static_cast<CORBA_TCKind>(kind)}, nullptr);
        }
    }
    // Indexed by kind. The last entry is CORBA_tk_wstring, and basicType() does not check the
    // range, so its callers must.
    std::array<std::unique_ptr<CORBA_TypeCode>, CORBA_tk_wstring + 1> byKind;
};

}  // namespace

bool CORBA_TypeCode::equal(const CORBA_TypeCode* other) const {
    return Comparison(Match::Equal)(this, other);
}

bool CORBA_TypeCode::equivalent(const CORBA_TypeCode* other) const {
    return Comparison(Match::Equivalent)(this, other);
}

CORBA_TypeCode* OBTypeCodeConst::build() const {
    auto built = std::make_unique<CORBA_TypeCode>(m_describe(), nullptr);
    CORBA_TypeCode* earlier = nullptr;
    // Threads may build the same type at once. The first to store its pointer wins. The others
    // find that pointer in `earlier`, return it and let their own copy go, so that all share one
    // object.
    return m_type.compare_exchange_strong(earlier, built.get(), std::memory_order_acq_rel) ? built.release() : earlier;
}

constinit const OBTypeCodeConst CORBA__tc_Object([] { return OB::describeInterface(CORBA_Object::_OB_id, "Object"); });

namespace OB {

CORBA_TypeCode* basicType(CORBA_TCKind kind) {
    static const TNLib400::Immortal<BasicTypes> types;
    return types->byKind[kind].get();
}

TypeDescription describeInterface(const char* id, const char* name) {
    return {CORBA_tk_objref, id, name};
}

TypeDescription describeAlias(const char* id, const char* name, CORBA_TypeCode* aliased) {
    return {.kind = CORBA_tk_alias, .id = id, .name = name, .content = aliased};
}

TypeDescription describeSequence(CORBA_TypeCode* element) {
    return {.kind = CORBA_tk_sequence, .content = element};
}

TypeDescription describeMembers(CORBA_TCKind kind, const char* id, const char* name, Members members) {
    return {kind, id, name, members};
}

TypeDescription describeUnion(const char* id, const char* name, CORBA_TypeCode* tag, Members members) {
    TypeDescription type{CORBA_tk_union, id, name, members, tag};
    // Maps each label to the position of its member: labels 3 and 7 give 3 to 0 and 7 to 1.
    for (std::uint32_t i = 0; i < type.members.size(); ++i) type.memberByLabel.emplace(type.members[i].label, i);
    return type;
}

}  // namespace OB
