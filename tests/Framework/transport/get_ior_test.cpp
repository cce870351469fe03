/*
 * Runs GetIOR against small scripted servers that wait for the requested kind and then send two
 * fields, the IOR and the name, each behind a four-byte length. The tests fix the result codes: 0
 * for success, 1 for a buffer that is too small, 2 for an answer that breaks off, stalls or claims
 * too great a length, and 3, 6 and 7 for connections that fail. Captured diagnostics show at which
 * step the reading ended.
 */
#include "keplibhelper/get_ior.h"

#include <gmock/gmock.h>

#include <string>

#include "scripted_server.h"
#include "support/diagnostics.h"
#include "support/orb.h"
#include "tnlib/input_limits.h"

namespace {

using namespace std::literals;
using namespace test;
using testing::Contains;
using testing::HasSubstr;

class GetIorTest : public testing::Test {
protected:
    const CORBA_ORB_var m_orb = loopbackOrb();
    const std::string m_ior = OB::iorToText({});
};

// Builds a server script that sends all its bytes at once. The lambda keeps a copy because the
// argument is often a temporary that is gone before the server runs.
auto answering(const std::string& bytes) {
    return [bytes](const Conversation& client) {
        client.expect("kind");
        client.say(bytes);
    };
}

TEST_F(GetIorTest, TakesAnAnswerThatComesByteByByte) {
    const CapturedDiagnostics diagnostics;
    const ScriptedServer server([this](const Conversation& client) {
        client.expect("kind");
        // Single bytes split the lengths as well as the texts, so the client has to gather each
        // part over several reads.
        for (const char byte : field(m_ior) + field("cms")) {
            client.say({&byte, 1});
            std::this_thread::yield();
        }
    });
    const Fetch fetch("localhost", server.number);
    EXPECT_EQ(fetch.result, 0);
    // The reported size counts the terminating zero.
    EXPECT_EQ(fetch.ior, m_ior + '\0');
    EXPECT_EQ(fetch.name, "cms\0"s);
    EXPECT_THAT(diagnostics.assertions(), testing::IsEmpty());
}

TEST_F(GetIorTest, HasDefaultsAndNeedsNoNameBuffer) {
    const CapturedDiagnostics diagnostics;
    const ScriptedServer server([](const Conversation& client) {
        // The null kind in the call below has to arrive as this default, and the null host has to
        // lead to this machine.
        client.expect("DMRClassFactory");
        client.say(field("") + field("cms"));
    });
    char ior = '#';
    // One byte is just enough for an empty IOR, which is only its terminating zero.
    unsigned size = 1;
    EXPECT_EQ(GetIOR(nullptr, server.number, nullptr, &ior, &size, nullptr, nullptr), 0);
    EXPECT_EQ(ior, '\0');
    EXPECT_THAT(diagnostics.assertions(), testing::ElementsAre(HasSubstr("obtainFirewall raised an exception")));
}

TEST_F(GetIorTest, LeavesABufferThatIsTooSmallAlone) {
    const ScriptedServer first(answering(field("abc") + field("cms")));
    // "abc" needs four bytes with its zero, so three are too few. The IOR buffer keeps its "#"
    // filling while the name is still delivered, and the second half checks the reverse.
    const Fetch shortOfIor("127.0.0.1", first.number, 3, 4);
    EXPECT_EQ(shortOfIor.result, 1);
    EXPECT_EQ(shortOfIor.ior + shortOfIor.name, "###cms\0"s);

    const ScriptedServer second(answering(field("abc") + field("cms")));
    const Fetch shortOfName("127.0.0.1", second.number, 4, 3);
    EXPECT_EQ(shortOfName.result, 1);
    EXPECT_EQ(shortOfName.ior + shortOfName.name, "abc\0###"s);
}

TEST_F(GetIorTest, FailsForAServerThatClosesEarlyOrLiesAboutALength) {
    // A field of exactly the permitted size is accepted, so that case fails only at the missing
    // name.
    const std::string atLimit(TNLib400::kMaxIorFieldSize, 'x');
    const std::pair<std::string, const char*> kCases[] = {
        {"", "Error in reading length of IOR: "},
        {"\0\0"s, "Error in reading length of IOR: "},
        {"\0\0\0\5abc"s, "Error in reading IOR: "},
        {field(atLimit), "Error in reading length of name: "},
        {field("abc") + "\0\0\0\5c"s, "Error in reading name: "},
        {"\xFF\xFF\xFF\xFF" + field("abc"), "length of IOR: 4294967295 bytes are over the limit"},
        {field("abc") + "\0\x10\0\1"s, "length of name: 1048577 bytes are over the limit"},
    };
    // The lengths are unsigned with the high byte first: FF FF FF FF is 4294967295 and 00 10 00 01
    // is 1048577. Both are rejected by the number alone, whereas a length of 5 followed by fewer
    // bytes fails in the reading.
    for (const auto& [answer, trace] : kCases) {
        const CapturedDiagnostics diagnostics;
        const ScriptedServer server(answering(answer));
        EXPECT_EQ(Fetch("127.0.0.1", server.number).result, 2) << trace;
        EXPECT_THAT(diagnostics.traces(), Contains(HasSubstr(trace)));
    }
}

TEST_F(GetIorTest, GivesUpOnAServerThatStalls) {
    const std::string tooLong = field(std::string(64, 'x'));
    const struct {
        std::string said;
        const char* drip;
        int result;
    } kCases[] = {
        {"", "", 2}, {"\0\0"s, "", 2}, {"\0\1\0\0"s, "x", 2}, {tooLong, "", 1}, {tooLong + "\0\0\0\2x"s, "", 2},
    };
    // The row that announces 65536 bytes and then drips "x" shows that arriving bytes do not put
    // off the time limit for ever. An IOR of 64 bytes is too long for the buffer and gives 1 even
    // if nothing follows, but a name that stalls after its length turns the result into 2.
    for (const auto& row : kCases) {
        const CapturedDiagnostics diagnostics;
        const ScriptedServer server([&](const Conversation& client) {
            answering(row.said)(client);
            client.stall(row.drip);
        });
        EXPECT_EQ(Fetch("127.0.0.1", server.number).result, row.result) << row.said.size();
        EXPECT_THAT(diagnostics.traces(), Contains(HasSubstr("Timeout reading for IOR")));
    }
}

TEST_F(GetIorTest, TellsWhyItCouldNotConnect) {
    EXPECT_EQ(Fetch("no such host", 1).result, 3);
    EXPECT_EQ(Fetch("127.0.0.1", Port().number).result, 7);
    // The temporary lives until the whole check is done, so the silent port stays held while Fetch
    // tries it. It gives 6, unlike the 7 for a port where nobody listens.
    EXPECT_EQ(Fetch("127.0.0.1", SilentPort().number).result, 6);
}

}  // namespace
