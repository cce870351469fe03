/*
 * Checks the form in which a bag travels over CORBA, as a sequence of named properties with values
 * and flags. The tests write bags as texts, export them with Get, and often rebuild a bag from the
 * sequence to compare texts.
 */
#include "bags.h"
#include "tnlib/input_limits.h"

namespace test {
namespace {

using Properties = OBVarSeq<KEP_property>;

std::string namesIn(const Properties& properties) {
    std::string names;
    for (const KEP_property& property : properties) names += readableAnsi(property.name.view()) + ' ';
    return names;
}

TEST(CorbaForm, CarriesNamesValuesAndFlags) {
    const CWireObject bag("3&2=5,U00z3&w={3&3=x,0P},2z&027,0P");
    Properties properties;
    ASSERT_EQ(bag.Get(properties), 3);
    // An id without a known name travels as its number between # signs.
    EXPECT_EQ(namesIn(properties), "SI_ID #60# SI_FILE7 ");
    EXPECT_EQ(properties[0].flag, kReadOnly);
    EXPECT_EQ(properties[1].flag, kBag);
    // A nested bag travels as one wide text, not as a sequence of its own.
    const char16_t* nested = nullptr;
    ASSERT_TRUE(properties[1].value >>= nested);
    EXPECT_EQ(readableAnsi(nested), "2:SI_NAME=x,0P");
}

TEST(CorbaForm, FiltersByFlag) {
    const CWireObject bag("3&1,03&2,U3&3,83&4,0043");
    Properties properties;
    std::uint32_t size = 0;
    EXPECT_EQ(bag.GetNonReadOnlyProperties(properties), 3);
    EXPECT_EQ(bag.Get(properties, size, CWireObject::ePropReadOnly, false, kV3), 1);
    EXPECT_TRUE(namesIn(properties) == "SI_ID " && size == 20);
    // Dirty but not read-only: just property 3 qualifies.
    EXPECT_EQ(bag.Get(properties, CWireObject::ePropDirty, CWireObject::ePropReadOnly), 1);
    // As the excluded bit, 16 is a bit like any other.
    bag.Get(properties, CWireObject::ePropNoFilter, CWireObject::ePropNoFilter);
    EXPECT_EQ(namesIn(properties), "SI_DESCRIPTION SI_ID SI_NAME ");

    CWireObject target("3&9,03");
    // Dirty properties are excluded, so 3 stays behind, and the target's old property 9 is
    // replaced.
    target.Set(properties, CWireObject::ePropDirty, true);
    EXPECT_EQ(textOf(target), "3&1,03&2,U3");
}

TEST(CorbaForm, TheReaderTakesEveryElement) {
    const CWireObject bag(Properties{
        {u"SI_ID", anyOf(1), 0},
        {u"si_id", anyOf(u"3&1,03"), 0},
        {u"#3#", anyOf(u"3&1,03"), kBag},
        {u"#4#", anyOf(1), kBag},
        {u"not known", anyOf("narrow"), 0},
    });
    // Names ignore case, so si_id overwrites the 1 of SI_ID. Without the bag flag its text stays a
    // text, with & and the comma escaped. With the flag, the same text becomes a nested bag, and a
    // number becomes an empty one.
    EXPECT_EQ(textOf(bag), "3&2=3%261%2C03,0P&3={3&1,03},2z&4={},2z");
    CORBA_Any kept;
    EXPECT_TRUE(bag.GetPropAny(u"Not Known", kept) && kept.kind() == CORBA_tk_string);
}

TEST(CorbaForm, NoPropertyTravelsUnderAnothersName) {
    const CapturedDiagnostics quiet;
    // Cut at its NUL, the second name could pass for SI_ID and bring the value 2 with it. Only the
    // real SI_ID goes out.
    CWireObject bag("3&2=1,03&_SI_ID%00x=2,03");
    bag.SetPropLong(0x0F000001, 3);
    Properties properties;
    EXPECT_EQ(bag.Get(properties), 1);
    EXPECT_EQ(textOf(CWireObject(properties)), "3&2=1,03");
}

TEST(CorbaForm, ABagNestedBeyondTheLimitIsLeftOut) {
    const CapturedDiagnostics diagnostics;
    // At the limit the whole tree survives. One level more, and property 5 is dropped with
    // everything inside it, while its plain neighbour 2 still travels.
    for (const int depth : {kMaxNesting, kMaxNesting + 1}) {
        CWireObject top;
        top.SetPropLong(2, 1);
        CWireObject* inner = &top;
        for (int level = 0; level < depth; ++level) inner = &inner->SetPropBag(5);
        inner->SetPropLong(2, 7);
        Properties properties;
        top.Get(properties);
        EXPECT_EQ(textOf(CWireObject(properties)), depth > kMaxNesting ? "3&2=1,03" : textOf(top));
    }
    EXPECT_THAT(diagnostics.assertions(), testing::Contains("false: A bag is nested more than 128 levels deep"));
}

}  // namespace
}  // namespace test
