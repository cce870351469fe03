/*
 * Checks how TypeCodes are read from octets, compared and written back. The fixture's helpers
 * append to one output, and each takes a callback that writes what lies inside its encapsulation.
 * The positions they return serve as targets for indirections, which is how recursive and shared
 * types are made; they hold only until take() empties the output. A test then decodes the octets,
 * which gives a type to compare or throws CORBA_MARSHAL. The last two tests do without the fixture
 * and use literal octets or types described in memory.
 */
#include "orb/typecode.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/octets.h"
#include "tnlib/input_limits.h"

namespace {

using test::decoded;
using test::encoded;
using test::Octets;
using test::octets;

/// Writes TypeCodes by hand, also those that no IDL declares.
class Types : public testing::Test {
protected:
    using Step = std::function<void()>;

    /// Returns where the type starts.
    std::size_t open(CORBA_TCKind kind, const Step& parameters) {
        m_out.put32(kind);
        // Measured after the kind is written, because put32 may pad first; the kind itself takes
        // the last four octets.
        const std::size_t start = m_out.octets().size() - 4;
        m_out.putEncapsulation(parameters);
        return start;
    }
    std::size_t named(CORBA_TCKind kind, const Step& rest) {
        return open(kind, [&] { OB::marshalAll(m_out, "", "T"), rest(); });
    }
    // Each member is a name followed by its type. With a count of 0 the callback is never called
    // and may be empty.
    std::size_t structure(std::uint32_t count, const std::function<void(std::uint32_t)>& member) {
        return named(CORBA_tk_struct, [&] {
            m_out.put32(count);
            for (std::uint32_t i = 0; i < count; ++i) m_out.putString("m"), member(i);
        });
    }
    // Sequences and arrays have the same layout; the length is a sequence's bound, with 0 for
    // none, or an array's number of elements.
    void list(CORBA_TCKind kind, const Step& element, std::uint32_t length = 0) {
        open(kind, [&] { element(), m_out.put32(length); });
    }
    void sequences(int levels) {
        levels == 0 ? m_out.put32(CORBA_tk_long) : list(CORBA_tk_sequence, [&] { sequences(levels - 1); });
    }
    // Writes the marker and then the distance from the distance field itself back to the target.
    // The subtraction wraps, and its low 32 bits are the negative offset: with target 0 and the
    // field at 20, it writes -20, or 0xffffffec.
    void indirection(std::size_t target) {
        m_out.put32(~0U);
        m_out.put32(static_cast<std::uint32_t>(target - m_out.octets().size()));
    }
    Step plain(CORBA_TCKind kind) {
        return [this, kind] { m_out.put32(kind); };
    }

    Octets take() { return std::exchange(m_out, {}).octets(); }

    OBMemoryOutput m_out;
};

TEST_F(Types, ARecursiveTypeIsReadComparedAndWrittenBack) {
    // A structure of a long and a sequence of that same structure; the indirection leads back to
    // position 0, where the structure starts.
    structure(2, [&](std::uint32_t i) {
        i == 0 ? m_out.put32(CORBA_tk_long) : list(CORBA_tk_sequence, [&] { indirection(0); });
    });
    const Octets node = take();
    const auto type = decoded<CORBA_TypeCode_var>(node);
    EXPECT_EQ(encoded(type), node);
    EXPECT_TRUE(type->equal(decoded<CORBA_TypeCode_var>(node)));

    // A part keeps the whole alive, and can be written by itself.
    const CORBA_TypeCode_var children =
        OBDuplicate(decoded<CORBA_TypeCode_var>(node)->_OB_description().members[1].type);
    // Written by itself, the sequence comes first, so offsets that were right within the whole
    // cannot be reused.
    EXPECT_TRUE(children->equal(decoded<CORBA_TypeCode_var>(encoded(children))));
    EXPECT_FALSE(children->equivalent(type));
}

TEST_F(Types, SharedPartsAreNotUnfolded) {
    // Each member is a pair of the one before it: 2^2000 leaves, and a chain far longer than the nesting.
    std::size_t previous = 0;
    structure(2000, [&](std::uint32_t i) {
        // `previous` is assigned only after the inner structure is complete, so both indirections
        // of a pair still see the member before it. A comparison that visited each leaf would
        // never finish.
        previous = structure(2, [&](std::uint32_t) { i == 0 ? m_out.put32(CORBA_tk_long) : indirection(previous); });
    });
    const Octets doubling = take();
    const auto type = decoded<CORBA_TypeCode_var>(doubling);
    EXPECT_EQ(encoded(type), doubling);
    EXPECT_TRUE(type->equivalent(decoded<CORBA_TypeCode_var>(doubling)));
}

TEST_F(Types, NestingIsAcceptedUpToTheLimit) {
    // Only the sequences count towards the limit, not the long at the bottom.
    sequences(TNLib400::kMaxNesting);
    EXPECT_NO_THROW(decoded<CORBA_TypeCode_var>(take()));
    sequences(TNLib400::kMaxNesting + 1);
    EXPECT_THROW(decoded<CORBA_TypeCode_var>(take()), CORBA_MARSHAL);
}

TEST_F(Types, WhatIdlCannotDeclareIsRefused) {
    // A union with a single member, labelled 0. The default index refers to that member if it is
    // 0, and -1 means that there is no default.
    const auto unionOf = [&](CORBA_TCKind tag, std::int32_t defaultIndex) {
        named(CORBA_tk_union, [&] { OB::marshalAll(m_out, tag, defaultIndex, 1, 0, "m", CORBA_tk_long); });
    };
    std::size_t alias = 0;
    // Each alias points back to the one before, so the chain grows to 1000 while the octets stay
    // shallow; the nesting limit on encapsulations alone would not catch it.
    const auto longerAlias = [&](std::uint32_t i) {
        alias = named(CORBA_tk_alias, [&] { i == 0 ? m_out.put32(CORBA_tk_long) : indirection(alias); });
    };
    // The steps run later, in the loop, each into an empty output. Position 4 in "indirection to
    // no type" is the length of the sequence's encapsulation. A structure may contain itself
    // through a sequence, but not directly as a member.
    const std::pair<const char*, Step> cases[] = {
        {"value type", [&] { named(CORBA_tk_value, [] {}); }},
        {"value box", [&] { named(CORBA_tk_value_box, plain(CORBA_tk_long)); }},
        {"unknown kind", [&] { m_out.put32(99); }},
        {"indirection on top", [&] { indirection(0); }},
        {"indirection to no type", [&] { list(CORBA_tk_sequence, [&] { indirection(4); }); }},
        {"alias of itself", [&] { named(CORBA_tk_alias, [&] { indirection(0); }); }},
        {"structure in itself", [&] { structure(1, [&](std::uint32_t) { indirection(0); }); }},
        {"endless aliases", [&] { structure(1000, longerAlias); }},
        {"empty structure", [&] { structure(0, {}); }},
        {"sequence of nothing", [&] { list(CORBA_tk_sequence, plain(CORBA_tk_void)); }},
        {"empty array", [&] { list(CORBA_tk_array, plain(CORBA_tk_long), 0); }},
        {"members that are not there", [&] { named(CORBA_tk_enum, [&] { m_out.put32(~0U); }); }},
        {"floating discriminator", [&] { unionOf(CORBA_tk_float, -1); }},
        {"default beyond the members", [&] { unionOf(CORBA_tk_long, 1); }},
    };
    // The same helper with a valid index must succeed, which shows that the union cases below fail
    // for the reason they name.
    unionOf(CORBA_tk_long, 0);
    EXPECT_NO_THROW(decoded<CORBA_TypeCode_var>(take()));
    for (const auto& [name, write] : cases) {
        write();
        EXPECT_THROW(decoded<CORBA_TypeCode_var>(take()), CORBA_MARSHAL) << name;
    }
}

TEST(TypeCode, EachEncapsulationHasItsOwnByteOrder) {
    // The outermost kind and length are little-endian, the outer encapsulation is big-endian and
    // the inner one little-endian again. After the inner one ends, 00000009 must be read as
    // big-endian once more. The four octets after it still belong to the encapsulation and are
    // passed over.
    const auto mixed = decoded<CORBA_TypeCode_var>(
        octets("13000000 20000000  00000000 00000013 0000000c  01000000 03000000 07000000  00000009 00000000"));
    EXPECT_EQ(mixed->length(), 9U);
    EXPECT_EQ(mixed->_OB_description().content->length(), 7U);
    EXPECT_EQ(mixed->_OB_description().content->_OB_description().content->kind(), CORBA_tk_long);
}

TEST(TypeCode, EquivalenceIgnoresAliasesAndNamesButNotIdsOrShape) {
    CORBA_TypeCode* const number = OB::basicType(CORBA_tk_long);
    CORBA_TypeCode alias(OB::describeAlias("IDL:A:1.0", "A", number), nullptr);
    const auto record = [](const char* id, const char* member, CORBA_TypeCode* type) {
        return CORBA_TypeCode(OB::describeMembers(CORBA_tk_struct, id, "S", {{member, type}}), nullptr);
    };
    // Every row is compared with the first, itself included. An empty ID leaves equivalence to the
    // shape, while two different IDs rule it out even if the shape is the same.
    const struct {
        CORBA_TypeCode other;
        bool equal, equivalent;
    } cases[] = {
        {record("IDL:S:1.0", "m", number), true, true},
        {record("IDL:S:1.0", "n", number), false, true},
        {record("IDL:S:1.0", "m", &alias), false, true},
        {record("", "m", number), false, true},
        {record("IDL:S:1.1", "m", number), false, false},
        {record("IDL:S:1.0", "m", OB::basicType(CORBA_tk_ulong)), false, false},
    };
    for (const auto& [other, equal, equivalent] : cases) {
        EXPECT_EQ(cases[0].other.equal(&other), equal) << &other;
        EXPECT_EQ(cases[0].other.equivalent(&other), equivalent) << &other;
    }
}

}  // namespace
