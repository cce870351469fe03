// Nothing here starts an ORB.
#include "orb/any.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <thread>

#include "support/any.h"
#include "support/octets.h"
#include "tnlib/input_limits.h"

namespace {

using test::anyOf;
using test::decoded;
using test::encoded;
using test::Octets;
using test::octets;

// Encodes the Any and decodes it again, so a test extracts what was rebuilt from octets and not
// what was inserted.
CORBA_Any received(const CORBA_Any& any) {
    return decoded<CORBA_Any>(encoded(any));
}

// Both extractions that must fail, from text and from an empty Any, also have to leave `got` as it
// was; the last comparison checks that.
template <class T>
void expectCarried(T value) {
    T got{};
    EXPECT_TRUE(received(anyOf(value)) >>= got);
    EXPECT_EQ(got, value);
    EXPECT_FALSE(anyOf(u"text") >>= got);
    EXPECT_FALSE(CORBA_Any() >>= got);
    EXPECT_EQ(got, value);
}

TEST(Any, CarriesNumbersAndGivesThemOnlyAsTheirOwnType) {
    expectCarried(std::int16_t{-2});
    expectCarried(std::uint16_t{65535});
    expectCarried(std::numeric_limits<std::int32_t>::min());
    expectCarried(4000000000U);
    expectCarried(std::numeric_limits<std::int64_t>::min());
    expectCarried(0.1F);
    expectCarried(-1e300);

    std::uint32_t other = 0;
    // The value 1 would fit, but extraction goes by the inserted type, which is signed here.
    EXPECT_FALSE(anyOf(1) >>= other);
    CORBA_Boolean flag = 0;
    EXPECT_FALSE(decoded<CORBA_Any>(octets("0a000000 01")) >>= CORBA_Any::to_boolean{flag});
    // A boolean's octet is carried unchanged: 2 is not reduced to 1.
    EXPECT_TRUE(received(anyOf(CORBA_Any::from_boolean{2})) >>= CORBA_Any::to_boolean{flag});
    EXPECT_EQ(flag, 2);
}

TEST(Any, CarriesAnyWideText) {
    // A leading U+FEFF belongs to the text and must not be swallowed as a byte order mark; a lone
    // surrogate is no error.
    for (const char16_t* text : {u"", u"plain", u"\uFEFF\uFFFE", u"\xD800 lone"}) {
        const CORBA_Any any = received(anyOf(text));
        const char16_t* wide = nullptr;
        const char* narrow = nullptr;
        ASSERT_TRUE(any >>= wide);
        EXPECT_EQ(std::u16string_view(wide), text);
        EXPECT_FALSE(any >>= narrow);
    }
    EXPECT_EQ(encoded(anyOf(static_cast<const char16_t*>(nullptr))), encoded(anyOf(u"")));
}

TEST(Any, ReadsTheOtherByteOrderAndRealignsWhatItPassesOn) {
    // Left is big-endian input, right what is written after decoding it. In the second row the
    // text has no byte order mark and is read as big-endian; written back it gains the mark fffe,
    // so its length grows from 4 octets to 6. The fourth row shrinks instead, from 4 octets with a
    // mark to 2 without. Lengths therefore have to be computed anew, not copied.
    const std::pair<const char*, const char*> bigThenLittle[] = {
        {"00000007 00000000 3ff8000000000000", "07000000 00000000 000000000000f83f"},
        {"0000001b 00000000 00000004 0041 4e2d", "1b000000 00000000 06000000 fffe 4100 2d4e"},
        {"0000001b 00000000 00000004 fffe 4100", "1b000000 00000000 04000000 fffe 4100"},
        {"0000001a 04 fffe 2d4e", "1a000000 02 4e2d"},
        {"00000019 00000000 0102030405060708 090a0b0c0d0e0f10", "19000000 00000000 100f0e0d0c0b0a09 0807060504030201"},
        {"0000001c 0004 0001 01234c", "1c000000 0400 0100 01234c"},
        {"0000000b 00000017 0000000000000102", "0b000000 17000000 0201000000000000"},
        {"00000013 0000000c 00000000 00000002 00000000  00000002 0102 0304",
         "13000000 0c000000 01000000 02000000 00000000  02000000 0201 0403"},
    };
    for (const auto& [big, little] : bigThenLittle) {
        EXPECT_EQ(encoded(decoded<CORBA_Any>(octets(big), std::endian::big)), octets(little)) << big;
    }
}

TEST(Any, RefusesValuesThatAreNotThere) {
    // Only CORBA_MARSHAL passes, so a huge length or count must not surface as a failed
    // allocation. In the rows beyond a bound the data is complete: 'ab' and its terminator make
    // the length 3, but the bound allows one character.
    for (const char* damaged : {
             "03000000 0100",                                               // cut number
             "12000000 00000000 ffffff7f 'a'",                              // string length
             "12000000 00000000 01000000 'a'",                              // no terminator
             "12000000 01000000 03000000 'ab' 00",                          // beyond its bound
             "1b000000 00000000 feffff7f 0041",                             // wide length
             "1b000000 00000000 03000000 004100",                           // odd wide length
             "13000000 0c000000 01000000 0a000000 00000000 ffffffff",       // count of numbers
             "13000000 0c000000 01000000 0b000000 00000000 ffffffff",       // count of Anys
             "13000000 0c000000 01000000 0a000000 01000000 02000000 0102",  // beyond its bound
             "14000000 0c000000 01000000 0b000000 ffffffff",                // array length
             "0e000000 ffffff7f",                                           // encapsulation length
         }) {
        EXPECT_THROW(decoded<CORBA_Any>(octets(damaged)), CORBA_MARSHAL) << damaged;
    }
}

TEST(Any, NestingIsAcceptedUpToTheLimit) {
    const auto nested = [](int levels) {
        // Writes Anys that each hold the next, the innermost empty: two levels give any, any,
        // null. The loop builds any depth without recursion.
        OBMemoryOutput out;
        while (levels-- > 0) out.put32(CORBA_tk_any);
        out.put32(CORBA_tk_null);
        return out.octets();
    };
    EXPECT_EQ(encoded(decoded<CORBA_Any>(nested(TNLib400::kMaxNesting))), nested(TNLib400::kMaxNesting));
    EXPECT_THROW(decoded<CORBA_Any>(nested(TNLib400::kMaxNesting + 1)), CORBA_MARSHAL);
    // Has to be refused at the limit; following all the levels by recursion could exhaust the
    // stack first.
    EXPECT_THROW(decoded<CORBA_Any>(nested(400000)), CORBA_MARSHAL);
}

TEST(Any, DecodesWhatItReceivedOnceForAllItsReaders) {
    const CORBA_Any any = received(anyOf(OBWStrSeq{u"a", u"b"}));
    const OBWStrSeq* seen[4] = {};
    {
        std::vector<std::jthread> readers;
        // Each reader extracts from a temporary copy, yet the pointer stays valid, because copies
        // share the decoded value and `any` still holds it. `names` refers to an element of
        // `seen`, so capturing it by reference outlasts the iteration. The threads are joined at
        // the end of the block, before `seen` is read.
        for (const OBWStrSeq*& names : seen) readers.emplace_back([&] { CORBA_Any(any) >>= names; });
    }
    for (const OBWStrSeq* names : seen) ASSERT_EQ(names, seen[0]);
    EXPECT_EQ((*seen[0])[1].view(), u"b");

    const OBStrSeq* other = nullptr;
    EXPECT_FALSE(any >>= other);
}

TEST(Any, AdoptsOrCopiesAndItsCopiesAreIndependent) {
    auto* const adopted = new OBFixSeq<std::int32_t>{1, 2};
    CORBA_Any any;
    // The Any takes ownership of the sequence, so nothing here deletes it. The copy shares that
    // same object and keeps it when `any` gets a new value.
    any <<= adopted;
    const CORBA_Any copy = any;
    any <<= 5;
    const OBFixSeq<std::int32_t>* held = nullptr;
    ASSERT_TRUE(copy >>= held);
    EXPECT_EQ(held, adopted);

    CORBA_Object* object = new CORBA_Object;
    // Inserting the pointer adds a reference, so caller and Any hold one each. Inserting its
    // address hands over the caller's reference and nulls the variable; the Any drops its old one,
    // which leaves 1. Extraction adds none.
    any <<= object;
    EXPECT_EQ(object->_OB_getRef(), 2U);
    any <<= &object;
    EXPECT_EQ(object, nullptr);
    ASSERT_TRUE(any >>= object);
    EXPECT_EQ(object->_OB_getRef(), 1U);
}

TEST(StringHolder, SortsByUnsignedTextAndNotByAddress) {
    // As signed chars the two octets of the accented letter would be negative and sort before
    // "ab". The default element counts as empty text.
    OBStrSeq texts{"\xc3\xa9", "b", "ab", {}};
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(encoded(texts), encoded(OBStrSeq{"", "ab", "b", "\xc3\xa9"}));
}

TEST(Any, TakesAPartOfItsOwnValue) {
    CORBA_Any any = received(anyOf(anyOf(u"inner")));
    const CORBA_Any* inner = nullptr;
    ASSERT_TRUE(any >>= inner);
    // The source lies inside the value being replaced, so it must survive until it has been taken
    // over. The insertion below does the same with a pointer into the middle of the held text.
    any = *inner;
    const char16_t* text = nullptr;
    ASSERT_TRUE(any >>= text);
    any <<= text + 2;
    EXPECT_EQ(encoded(any), encoded(anyOf(u"ner")));
}

}  // namespace
