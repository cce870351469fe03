/*
 * Checks how ParseIOR reads host and port from a reference's text, how VerifyDMRConnection looks
 * up a server by name, and how texts with placeholders are split. The references are mostly built
 * here: profile encodes one address, iorWith puts profiles into a reference, and parsed returns
 * the result as "host:port". Many outputs start with stale values, to show that the functions
 * overwrite them.
 */
#include "keplibhelper/parse_ior.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "orb/corba.h"
#include "support/diagnostics.h"

namespace Keplibhelper400 {
namespace {

using namespace TNLib400;
using testing::ElementsAre;

/// An IIOP 1.0 profile for the host "h" and the port 0xF001.
constexpr std::string_view kBigEndian =
    "IOR:00000000000000010000000000000001"
    "000000000000001100010000000000026800F001000000016b";

// Encodes the body of a profile: byte order, version 1.2, host, port, a one-octet key and the
// number of components. With an sslPort that number is 1 and a component ending in this port
// follows; otherwise it is 0.
IOP_TaggedProfile profile(std::uint32_t tag, const char* host, std::uint16_t port, std::uint16_t sslPort = 0) {
    OBMemoryOutput out;
    out.putByteOrder();
    OB::marshalAll(out, CORBA_Octet{1}, CORBA_Octet{2}, host, port, OBFixSeq<CORBA_Octet>{'k'}, sslPort ? 1U : 0U);
    if (sslPort) {
        out.put32(20);
        out.putEncapsulation([&] { OB::marshalAll(out, std::uint16_t{0x66}, std::uint16_t{0x66}, sslPort); });
    }
    IOP_TaggedProfile made{tag, {}};
    for (const CORBA_Octet octet : out.octets()) made.profile_data.append(octet);
    return made;
}

std::string iorWith(OBVarSeq<IOP_TaggedProfile> profiles) {
    return OB::iorToText({"IDL:Pinger:1.0", std::move(profiles)});
}

std::string parsed(const char* ior) {
    // Neither value may survive: a reference without an address has to give ":0", not "stale:1".
    SAnsiString host = "stale";
    int port = 1;
    ParseIOR(ior, host, port);
    return host + ':' + std::to_string(port);
}

TEST(ParseIOR, GivesTheLastAddress) {
    const test::CapturedDiagnostics diagnostics;
    const auto plain = profile(IOP_TAG_INTERNET_IOP, "plain", 1);
    const auto ssl = profile(FSSLIOP_TAG_FREESSL_IOP, "ssl", 2);
    const IOP_TaggedProfile other{77, {}};
    // An unknown tag such as 77 is passed over and the last address wins, whichever transport it
    // is for. A port inside a component replaces the profile's own, so 0 with 65535 gives
    // "own:65535". 0xF001 is 61441.
    const std::pair<std::string, const char*> kCases[] = {
        {iorWith({}), ":0"},
        {iorWith({other}), ":0"},
        {iorWith({plain, other}), "plain:1"},
        {iorWith({plain, ssl}), "ssl:2"},
        {iorWith({ssl, plain}), "plain:1"},
        {iorWith({profile(IOP_TAG_INTERNET_IOP, "own", 0, 65535)}), "own:65535"},
        {std::string(kBigEndian), "h:61441"},
        {std::string(kBigEndian) + "\r\n", "h:61441"},
        {" \t" + std::string(kBigEndian) + "\n", "h:61441"},
    };
    for (const auto& [ior, address] : kCases) EXPECT_EQ(parsed(ior.c_str()), address) << ior;
    EXPECT_EQ(parsed(nullptr), ":0");
    EXPECT_THAT(diagnostics.assertions(), ElementsAre());

    // Two IIOP profiles still give the last address but raise an assertion, which one IIOP and one
    // SSL profile above do not.
    EXPECT_EQ(parsed(iorWith({plain, profile(IOP_TAG_INTERNET_IOP, "second", 3)}).c_str()), "second:3");
    EXPECT_THAT(diagnostics.assertions(), ElementsAre("!gotHost"));
}

TEST(ParseIOR, RaisesForEveryDamage) {
    // The prefix has to be complete and in capitals.
    for (const char* text : {"", "IOR", "ior:00"}) EXPECT_THROW(parsed(text), CORBA_INV_OBJREF) << text;
    for (const char* text : {"IOR:0g", "IOR:-1"}) EXPECT_THROW(parsed(text), CORBA_SystemException) << text;
    // Cuts the text at every length from the bare "IOR:" up to one character short, so it ends
    // both between and within octets.
    for (std::size_t size = 4; size < kBigEndian.size(); ++size) {
        EXPECT_THROW(parsed(std::string(kBigEndian, 0, size).c_str()), CORBA_SystemException) << size;
    }
    // Here the reference around the profile stays well formed and only the profile loses its last
    // octet each time, down to an empty one. The damage has to be noticed while the profile itself
    // is read.
    for (auto cut = profile(IOP_TAG_INTERNET_IOP, "own", 0, 2); cut.profile_data.length() > 0;) {
        cut.profile_data.length(cut.profile_data.length() - 1);
        EXPECT_THROW(parsed(iorWith({cut}).c_str()), CORBA_MARSHAL) << cut.profile_data.length();
    }
}

TEST(VerifyDMRConnection, GoesByNamesAndThenByTheHostInTheIor) {
    // The resolver refuses a name with a space without asking a name server.
    const SIMap<SWCharStringCI, SAnsiString> servers{
        {u"127.0.0.1:6401", "never read"},
        {u"cms a.east", "no IOR"},
        {u"cms a.west", iorWith({profile(IOP_TAG_INTERNET_IOP, "cms a", 1)})},
        {u"cms b.west", iorWith({profile(IOP_TAG_INTERNET_IOP, "cms b.west", 1)})},
        {u"cms c.west", ""},
        {u"cms d.west", "IOR:0"},
    };
    const std::pair<const char16_t*, bool> kCases[] = {
        {u"@SALES", true},     {u"@other", false},     {u"localhost:6401", true}, {u"localhost", false},
        {u"CMS a:6400", true}, {u"cms a:6401", false}, {u"cms b", false},         {u"cms c", false},
    };
    for (const auto& [name, isKnown] : kCases) {
        EXPECT_EQ(VerifyDMRConnection(name, u"@sales", servers), isKnown) << readableAnsi(name);
    }
    // A text that begins like a reference but is damaged raises an exception instead of counting
    // as an unknown server.
    EXPECT_THROW(VerifyDMRConnection(u"cms d", u"@sales", servers), CORBA_SystemException);
}

TEST(PropFormat, APlaceholderIsANameBetweenTwoMarks) {
    const std::pair<const char16_t*, std::u16string> kCases[] = {
        {u"%SI_NAME%", u"SI_NAME"}, {u"%%%", u"%"}, {u"%%", u""}, {u"%AB", u""}, {u"AB%", u""}};
    // In "%%%" the middle mark is itself the name, while "%%" has nothing between its marks and is
    // refused. A refused text also has to clear the stale name.
    for (const auto& [text, expected] : kCases) {
        SWCharString name = u"stale";
        EXPECT_EQ(IsPropFormat(text, name), !expected.empty());
        EXPECT_EQ(name, expected);
    }
}

TEST(PropFormat, ATextSplitsIntoLiteralsAndPlaceholders) {
    const std::pair<const char16_t*, std::vector<std::u16string>> kCases[] = {
        {u"a%b%c", {u"a", u"%b%", u"c"}}, {u"x%%y", {u"x", u"%", u"y"}}, {u"%a%%b%", {u"%a%", u"%b%"}}, {u"", {}}};
    // In "x%%y" the doubled mark becomes one literal "%", but in "%a%%b%" the same two marks close
    // one placeholder and open the next.
    for (const auto& [text, expected] : kCases) {
        // The old entry has to be gone afterwards: the parts replace the array's content, even for
        // an empty text.
        SIArray<SWCharString> parts{u"stale"};
        EXPECT_EQ(ParsePropFormatStr(text, parts), expected.size());
        EXPECT_EQ(std::vector<std::u16string>(parts.begin(), parts.end()), expected);
    }
}

}  // namespace
}  // namespace Keplibhelper400
