// The client settings of the registry's TAV key, as the ORB and its engine get them. Each case is a process of its
// own, since a process starts its ORB once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/scratch.h"
#include "support/secrets.h"
#include "tnlib/registry.h"

namespace {

using Settings = std::map<std::string, std::string>;

// One row of the table below: what goes into the registry before the probe starts, and what the
// probe must print afterwards.
struct Case {
    const char* name;
    // Values are written as text, numbers included, so a row can also hold malformed ones such as
    // "soon" or " 7\t". An empty map leaves the defaults to apply.
    Settings registry;
    // A partial list: names that the probe prints and a row leaves out are not compared.
    Settings expected;
};

/// What the probe printed, "name=value" a line.
Settings probe(const Settings& registry, const std::vector<std::string>& arguments = {},
               const std::vector<std::string>& environment = {}) {
    // Declared before the process, so that it is in place when the probe starts and is destroyed
    // after it. Each call thus begins with a registry of its own.
    const test::ScratchRegistry scratch;
    const TNLib400::CompanyRegistry tav(u"TAV");
    for (const auto& [name, value] : registry) {
        // A failed write is recorded without ending the run, so the probe still starts and its
        // values may then differ as well.
        EXPECT_TRUE(tav.WriteValue(TNLib400::SWCharStringFromAnsi(name), TNLib400::SWCharStringFromAnsi(value)));
    }
    std::vector<std::string> command{CLIENT_ORB_PROBE};
    command.insert(command.end(), arguments.begin(), arguments.end());
    test::Process process(command, environment);
    Settings printed;
    std::istringstream output(process.readAll());
    for (std::string line; std::getline(output, line);) {
        // Splits at the first '=', so a value may itself contain one: "a=b=c" gives the name "a"
        // and the value "b=c". Lines without '=' are skipped, and a repeated name keeps its last
        // value.
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) printed[line.substr(0, equals)] = line.substr(equals + 1);
    }
    // The status is checked after the output has been read to its end. A wrong status fails the
    // test but still hands back what was printed.
    EXPECT_EQ(process.finish(), 0);
    return printed;
}

// ConnectionTimeout, timeoutPolicy and callTimeout are in milliseconds, the ooc.orb time-outs in
// seconds and twice as long: 30000 gives 60. The rounding comes before the doubling: 45500 gives
// 45, then 90, where doubling first would give 91. The rows sit on both sides of each limit: 30000
// is taken and 29999 falls back to 600000; a pool of 100 is taken and 101 becomes 5; 12 to 150
// threads are taken, while 11, 151 and -5 become 32. Zero threads selects a thread for each
// connection instead.
const Case kCases[] = {
    {"defaults",
     {},
     {{"ooc.boa.numeric", "true"},
      {"ooc.orb.connectionPool", "5"},
      {"ooc.orb.client_timeout", "1200"},
      {"ooc.orb.server_timeout", "1200"},
      {"timeoutPolicy", "600000"},
      {"poolPolicy", "5"},
      {"connectionsPerServer", "5"},
      {"threadPerConnection", "1"},
      {"idleClientSeconds", "1200"},
      {"idleServerSeconds", "60"},
      {"callTimeout", "600000"}}},
    {"no time-out",
     {{"ConnectionTimeout", "0"}},
     {{"ooc.orb.client_timeout", "-"}, {"timeoutPolicy", "-"}, {"callTimeout", "0"}, {"idleServerSeconds", "60"}}},
    {"the shortest time-out",
     {{"ConnectionTimeout", "30000"}},
     {{"ooc.orb.client_timeout", "60"},
      {"timeoutPolicy", "30000"},
      {"callTimeout", "30000"},
      {"idleClientSeconds", "60"}}},
    {"a time-out too short",
     {{"ConnectionTimeout", "29999"}},
     {{"ooc.orb.server_timeout", "1200"}, {"timeoutPolicy", "600000"}}},
    {"seconds are rounded down",
     {{"ConnectionTimeout", "45500"}},
     {{"ooc.orb.server_timeout", "90"}, {"idleServerSeconds", "60"}}},
    {"a time-out that is no number", {{"ConnectionTimeout", "soon"}}, {{"timeoutPolicy", "600000"}}},
    {"the largest pool",
     {{"ConnectionPool", "100"}},
     {{"ooc.orb.connectionPool", "100"}, {"poolPolicy", "100"}, {"connectionsPerServer", "100"}}},
    {"a pool too large", {{"ConnectionPool", "101"}}, {{"ooc.orb.connectionPool", "5"}, {"connectionsPerServer", "5"}}},
    {"a pool of one", {{"ConnectionPool", "1"}}, {{"poolPolicy", "1"}, {"connectionsPerServer", "1"}}},
    {"a pool of none", {{"ConnectionPool", "0"}}, {{"ooc.orb.connectionPool", "0"}, {"poolPolicy", "0"}}},
    {"a pool that is no number",
     {{"ConnectionPool", "many"}},
     {{"ooc.orb.connectionPool", "many"}, {"poolPolicy", "5"}}},
    {"a thread for each connection, up to a limit",
     {{"ThreadPoolSize", "0"}},
     {{"threadPerConnection", "1"}, {"threadedConnections", "256"}, {"threadPool", "64"}}},
    {"the smallest pool of threads", {{"ThreadPoolSize", "12"}}, {{"threadPerConnection", "0"}, {"threadPool", "12"}}},
    {"the largest pool of threads", {{"ThreadPoolSize", "150"}}, {{"threadPerConnection", "0"}, {"threadPool", "150"}}},
    {"too few threads", {{"ThreadPoolSize", "11"}}, {{"threadPerConnection", "0"}, {"threadPool", "32"}}},
    {"too many threads", {{"ThreadPoolSize", "151"}}, {{"threadPool", "32"}}},
    {"negative threads", {{"ThreadPoolSize", "-5"}}, {{"threadPool", "32"}}},
    {"names, in capitals", {{"NumericIP", "FALSE"}}, {{"ooc.boa.numeric", "false"}}},
    {"names", {{"NumericIP", "False"}}, {{"ooc.boa.numeric", "false"}}},
    {"addresses, for no", {{"NumericIP", "no"}}, {{"ooc.boa.numeric", "true"}}},
    {"names, with white space around", {{"NumericIP", " false\r\n"}}, {{"ooc.boa.numeric", "false"}}},
    {"a pool with white space around",
     {{"ConnectionPool", " 7\t"}},
     {{"ooc.orb.connectionPool", "7"}, {"poolPolicy", "7"}, {"connectionsPerServer", "7"}}},
    {"a pool of blanks", {{"ConnectionPool", " "}}, {{"ooc.orb.connectionPool", "5"}, {"poolPolicy", "5"}}},
    {"a time-out with white space around", {{"ConnectionTimeout", " 30000\r\n"}}, {{"timeoutPolicy", "30000"}}},
    {"threads with white space around", {{"ThreadPoolSize", "\t20 "}}, {{"threadPool", "20"}}},
};

// Empty because the rows need no shared set-up; it gives TEST_P its parameter type.
class OrbSettings : public ::testing::TestWithParam<Case> {};

// A name that the probe does not print makes at() throw, which fails the case instead of comparing
// an empty string.
TEST_P(OrbSettings, ReachTheEngine) {
    const Settings printed = probe(GetParam().registry);
    // Stops the case here when no manager started, since the engine's values would then say
    // nothing about the registry.
    ASSERT_EQ(printed.at("manager"), "1");
    for (const auto& [name, value] : GetParam().expected) EXPECT_EQ(printed.at(name), value) << name;
}

// Without a name generator the instances are numbered by row, so a row inserted in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Registry, OrbSettings, ::testing::ValuesIn(kCases));

TEST(OrbStartUp, AnExistingOrbIsJoinedAndKeepsItsSettings) {
    // Both values are valid and differ from the defaults, so finding either of them in the engine
    // would show that the registry had been applied to the joined ORB.
    const Settings printed = probe({{"ConnectionPool", "7"}, {"ThreadPoolSize", "20"}}, {"joined"});
    ASSERT_EQ(printed.at("manager"), "1");
    EXPECT_EQ(printed.at("ooc.orb.connectionPool"), "-");
    EXPECT_EQ(printed.at("poolPolicy"), "-");
    // Compared with what the registry holds, not with a fixed number: the joined ORB's own values
    // are not the point here.
    EXPECT_NE(printed.at("connectionsPerServer"), "7");
    EXPECT_NE(printed.at("threadPool"), "20");
}

/// As a program that reads them from a file of its own may set them.
TEST(OrbStartUp, TheProgramsOwnPropertiesReachTheEngineWithWhiteSpaceAroundThem) {
    // The registry stays empty, so 7, 40 and 30 can come from these arguments alone. The blanks
    // stand before, after and on both sides of the numbers.
    const Settings printed = probe(
        {}, {"joined", "ooc.orb.connectionPool= 7\r\n", "ooc.orb.client_timeout=\t40", "ooc.orb.server_timeout=30 "});
    ASSERT_EQ(printed.at("manager"), "1");
    EXPECT_EQ(printed.at("connectionsPerServer"), "7");
    EXPECT_EQ(printed.at("idleClientSeconds"), "40");
    EXPECT_EQ(printed.at("idleServerSeconds"), "30");
}

// Expects exit status 0, so the tests whose probe must end with 1 start their process themselves.
std::string outputOf(const std::vector<std::string>& command, const std::vector<std::string>& environment) {
    const test::ScratchRegistry scratch;
    test::Process process(command, environment);
    std::string text = process.readAll();
    EXPECT_EQ(process.finish(), 0);
    return text;
}

TEST(OrbStartUp, AFailedSslSetUpIsNotForgottenByTheNextStart) {
    // Asks for SSL without naming any certificate or key, so the set-up has to fail.
    const std::vector<std::string> ssl{"HUV_CMDLINE=-protocol ssl"};
    EXPECT_EQ(outputOf({CLIENT_ORB_PROBE, "twice"}, ssl), "manager=0\nmanager=0\n")
        << "SSL is still asked for and still not set up";
    // The extra argument takes effect between the two starts: the first still fails under SSL, and
    // the second succeeds with the plain protocol.
    EXPECT_EQ(outputOf({CLIENT_ORB_PROBE, "twice", "-protocol plain"}, ssl), "manager=0\nmanager=1\n")
        << "the second start runs whole, with the mended settings";
}

/// Made by make_certificates.sh, as the SSL tests of the transports have them.
std::string certificates() {
    // Function-local statics are initialised once and in this order, so the directory exists
    // before the script fills it, and later calls reuse the same files.
    static const test::ScratchDir directory;
    static const int status = test::Process({MAKE_CERTIFICATES, directory.path()}).finish();
    // Runs on each call, unlike the script, so a failed script fails each test that asks for the
    // certificates.
    EXPECT_EQ(status, 0);
    return directory.path();
}

TEST(OrbStartUp, AFailedSslSetUpLogsItsCause) {
    // A working set-up that each row spoils by appending one setting, where the later of two equal
    // settings counts. The trailing space keeps the appended text a word of its own.
    const std::string settings = "-protocol ssl -ssl_certdir " + certificates() +
                                 " -ssl_mycertificate good.pem -ssl_trustedcertificate ca.pem -ssl_mykey locked.key"
                                 " -ssl_mykey_passphrase phrase.txt ";
    const struct {
        const char* change;
        // A regular expression, hence the escaped dots; the directory differs from run to run and
        // is matched by a pattern.
        const char* cause;
    } kFailures[] = {
        {"-ssl_mykey_passphrase wrong_phrase.txt", "pass phrase is wrong\\. /.*/locked\\.key holds no private key"},
        {"-ssl_mycertificate none.pem",
         "The SSL file /.*/none\\.pem could not be loaded\\. Cannot read the file /.*/none\\.pem: No such file"},
        {"-ssl_trustedcertificate ca.pem;phrase.txt", "certificate is invalid\\. /.*/phrase\\.txt: The content is no"},
        {"-ssl_certdir", "The SSL setting ssl_certdir is required"},
        {"-ssl_mykey nope.key",
         "The SSL file /.*/nope\\.key could not be loaded\\. Cannot read the file /.*/nope\\.key: No such file"},
        {"-ssl_mykey .", "The SSL file /[^ ]+ could not be loaded\\. Cannot read the file /[^ ]+: Is a directory"},
        {"-ssl_certdir \" \"", "The SSL setting ssl_certdir is required"},
        {"-ssl_mycertificate \"\t\"", "The SSL setting ssl_mycertificate is required"},
        {"-ssl_mykey \" \"", "The SSL setting ssl_mykey is required"},
    };
    for (const auto& [change, cause] : kFailures) {
        const test::ScratchRegistry scratch;
        // The shell sends the probe's standard error to the output that is read here. Through exec
        // the probe replaces the shell, so the status that finish() returns is the probe's own.
        test::Process process({"sh", "-c", "exec \"$0\" 2>&1", CLIENT_ORB_PROBE}, {"HUV_CMDLINE=" + settings + change});
        const std::string output = process.readAll();
        EXPECT_THAT(output, testing::ContainsRegex(std::string("The service manager cannot start: .*") + cause))
            << change;
        EXPECT_THAT(output, testing::Not(testing::HasSubstr("assertion"))) << "the program called init()";
        EXPECT_EQ(process.finish(), 1) << "no manager";
    }
    // The counterpart to the failures: the unspoiled settings do start a manager, so each failure
    // above stems from its appended change. Only the first start's line is compared.
    EXPECT_TRUE(outputOf({CLIENT_ORB_PROBE, "twice"}, {"HUV_CMDLINE=" + settings}).starts_with("manager=1\n"))
        << "the settings that are changed above work";
}

TEST(OrbStartUp, NoPartOfAKeyOrAPassPhraseIsLogged) {
    const std::string settings = "-protocol ssl -ssl_certdir " + certificates() +
                                 " -ssl_mycertificate good.pem -ssl_trustedcertificate ca.pem -ssl_mykey locked.key"
                                 " -ssl_mykey_passphrase phrase.txt ";
    const std::string key = test::contentOf(certificates() + "/own.key");
    const std::string phrase = "open sesame, said the user";
    const struct {
        std::string change;
        // Refers to `key` or `phrase` above, which outlive the array.
        const std::string& secret;
        const char* cause;
    } kSecrets[] = {
        {"-ssl_mykey \"" + key + "\"", key,
         "The SSL file -ssl_mykey in HUV_CMDLINE could not be loaded\\. The setting holds a key, not a file name\\."},
        {"-ssl_mykey_passphrase \"" + phrase + "\"", phrase,
         "The SSL file the pass-phrase file that -ssl_mykey_passphrase in HUV_CMDLINE names in /[^ ]+ could not be "
         "loaded\\. No such file or directory"},
    };
    // Guards the check below from passing for nothing: with few or no pieces to look for, finding
    // none in the output would prove little.
    ASSERT_GT(test::piecesOf(key).size(), 500U);
    for (const auto& [change, secret, cause] : kSecrets) {
        const test::ScratchRegistry scratch;
        test::Process process({"sh", "-c", "exec \"$0\" 2>&1", CLIENT_ORB_PROBE}, {"HUV_CMDLINE=" + settings + change});
        const std::string output = process.readAll();
        // No ".*" before the cause here, so it must follow the prefix directly.
        EXPECT_THAT(output, testing::ContainsRegex(std::string("The service manager cannot start: ") + cause));
        // Looks for pieces of the secret, not just the whole, so a shortened or wrapped copy in
        // the log fails too.
        EXPECT_THAT(test::piecesShownIn(output, secret), testing::IsEmpty());
        EXPECT_EQ(process.finish(), 1) << "no manager";
    }
}

}  // namespace
