#include "tnlib/numbers.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <random>
#include <vector>

namespace TNLib400 {
namespace {

template <class Real, class Bits>
void expectEveryValueReadsBackToTheBit() {
    using Limits = std::numeric_limits<Real>;
    std::vector<Real> values = {0,
                                Real(0.1),
                                Limits::denorm_min(),
                                Limits::min(),
                                Limits::max(),
                                Limits::infinity(),
                                Limits::quiet_NaN(),
                                Limits::signaling_NaN()};
    std::mt19937_64 random(1);
    for (int i = 0; i < 10'000; ++i) values.push_back(std::bit_cast<Real>(static_cast<Bits>(random())));
    for (const Real magnitude : values) {
        for (const Real value : {magnitude, -magnitude}) {
            const SAnsiString text = SAnsiStringConv::ToString(value, 6);
            Real narrow = 1;
            Real wide = 1;
            ASSERT_TRUE(NeutralStringToRealIterator(text, narrow)) << text;
            ASSERT_TRUE(NeutralStringToReal(NeutralString::FromNumber(value, 15), wide)) << text;
            ASSERT_EQ(std::bit_cast<Bits>(narrow), std::bit_cast<Bits>(value)) << text;
            ASSERT_EQ(std::bit_cast<Bits>(wide), std::bit_cast<Bits>(value)) << text;
        }
    }
}

TEST(Numbers, EveryFloatAndDoubleReadsBackToTheBit) {
    expectEveryValueReadsBackToTheBit<float, std::uint32_t>();
    expectEveryValueReadsBackToTheBit<double, std::uint64_t>();
}

TEST(Numbers, AreWrittenWithTheFewestDigits) {
    SAsciiString text = "x=";
    appendNumber(text, 0.1F);
    EXPECT_EQ(text, "x=0.1");
    EXPECT_EQ(SWCharStringConv::ToString(1234567.5, 6), u"1234567.5");
    EXPECT_EQ(SWCharStringConv::ToString(std::numeric_limits<std::int64_t>::min(), 2).size(), 65U);
    for (std::uint32_t n = 0; n < 100; ++n) {
        EXPECT_EQ(SWCharStringConv::StringFrom100Number(n), SWCharStringConv::ToString(n));
    }
}

template <class T>
void expectRefused(std::initializer_list<std::u16string_view> texts) {
    for (const auto text : texts) {
        T value = 7;
        EXPECT_FALSE(SWCharStringConv::FromString(text, value)) << readableAnsi(text);
        EXPECT_EQ(value, 7);
    }
}

template <class Integer>
void expectRange(std::u16string_view below, std::u16string_view above) {
    for (const Integer limit : {std::numeric_limits<Integer>::min(), std::numeric_limits<Integer>::max()}) {
        Integer value = 7;
        EXPECT_TRUE(SWCharStringConv::FromString(SWCharStringConv::ToString(limit, 10), value, 10));
        EXPECT_EQ(value, limit);
    }
    expectRefused<Integer>({below, above});
}

TEST(Numbers, AnIntegerHasExactlyTheRangeOfItsType) {
    expectRange<std::int16_t>(u"-32769", u"32768");
    expectRange<std::uint16_t>(u"-1", u"65536");
    expectRange<std::int32_t>(u"-2147483649", u"2147483648");
    expectRange<std::uint32_t>(u"-1", u"4294967296");
    expectRange<std::int64_t>(u"-9223372036854775809", u"9223372036854775808");
}

TEST(Numbers, OnlyAWholeNumberIsRead) {
    expectRefused<int>({u"", u" ", u"-", u"+", u"+-1", u"++1", u"1x", u"1 2", u"1.0", u"0x10", u"\u0131"});
    expectRefused<double>({u"", u"1,5", u"1e", u"1e999", u"nan("});
    expectRefused<float>({u"1e39"});
}

TEST(Numbers, PaddingIsAccepted) {
    for (const std::u16string& text : {std::u16string(u" +42\n"), std::u16string(100, u'0') + u"42"}) {
        int value = 0;
        EXPECT_TRUE(StringConvToInteger(text, value));
        EXPECT_EQ(value, 42);
    }
}

TEST(Numbers, AnEmptyTokenIsZero) {
    int integer = 7;
    double real = 7;
    EXPECT_TRUE(StringConvToIntegerIterator("", integer) && NeutralStringToRealIterator("", real));
    EXPECT_EQ(integer, 0);
    EXPECT_EQ(real, 0);
}

}  // namespace
}  // namespace TNLib400
