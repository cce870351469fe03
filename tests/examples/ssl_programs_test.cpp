// The example programs with SSL, on the certificates that the demo makes.
#include <gmock/gmock.h>

#include <filesystem>
#include <string>

#include "cluster.h"
#include "keplibhelper/parse_ior.h"
#include "support/scratch.h"
#include "support/secrets.h"

namespace {

using namespace test;
using testing::ContainsRegex;
using testing::IsEmpty;

/// The demo's certificates, in a directory of their own.
std::string demoCertificates() {
    // Both statics are set on the first call only, so the script runs once and later calls get the
    // same directory, with whatever tests have added to it.
    static const ScratchDir directory;
    // The script becomes $0 and the directory $1, so neither path is parsed as shell text; exec
    // makes the status the script's own.
    static const int status =
        Process({"sh", "-c", "exec \"$0\" \"$1\" 2>\"$1/openssl.log\"", DEMO_CERTIFICATES, directory.path()}).finish();
    // The status is kept, so a failed script is reported in each test that asks for the
    // certificates, not just in the first.
    EXPECT_EQ(status, 0);
    return directory.path();
}

// This is a single environment entry, which tests extend by appending options. Their expected
// messages rely on an appended option winning: with " -ssl_mykey nope.key" added, nope.key is
// loaded and not own.key.
std::string demoSettings() {
    return "HUV_CMDLINE=-protocol ssl -ssl_certdir " + demoCertificates() +
           " -ssl_mycertificate own.pem -ssl_trustedcertificate ca.pem -ssl_mykey own.key -ssl_mykey_passphrase \" \"";
}

std::uint16_t sslPortOf(const std::string& ior) {
    TNLib400::SAnsiString host;
    int port = 0;
    Keplibhelper400::ParseIOR(ior.c_str(), host, port);
    return static_cast<std::uint16_t>(port);
}

TEST(DemoCertificates, ServeBothVersionsOfTls) {
    CentralServer central({}, {demoSettings()});
    for (const std::string version : {"-tls1_2", "-tls1_3"}) {
        // The cd lets the relative names own.pem and own.key resolve. The empty input makes
        // s_client end after the handshake instead of waiting for text, and its exit status is the
        // only thing judged.
        const std::string command = "cd " + demoCertificates() + " && exec openssl s_client -connect 127.0.0.1:" +
                                    std::to_string(sslPortOf(central.ior)) + " " + version +
                                    " -cert own.pem -key own.key </dev/null >/dev/null 2>&1";
        EXPECT_EQ(Process({"sh", "-c", command}).finish(), 0) << version;
    }
}

TEST(ClusterClient, SaysWhyItHasNoServiceManagerAndFails) {
    Process client({"sh", "-c", "exec \"$0\" --cms 127.0.0.1:1 --kind pageserver 2>&1", CLUSTER_CLIENT},
                   {demoSettings() + " -ssl_mycertificate none.pem"});
    // The gap in the pattern admits further lines between the two messages but fixes their order:
    // the cause first, then the client's own.
    EXPECT_THAT(client.readAll(),
                ContainsRegex("The service manager cannot start: The SSL file /.*/none\\.pem could "
                              "not be loaded(.|\n)*cluster_client: the service manager cannot start"));
    EXPECT_EQ(client.finish(), 1);
}

/// What the README's way to start the ORB says with the demo's settings and `change`, and how it ended.
std::pair<std::string, int> readmeOrbStart(const std::string& change) {
    Process program({"sh", "-c", "exec \"$0\" 2>&1", README_ORB_START}, {demoSettings() + change});
    std::string output = program.readAll();
    return {output, program.finish()};
}

TEST(ReadmeOrbStart, CatchesEveryFileThatCannotBeReadAndNamesIt) {
    // A directory exists and yet cannot be read as a file, which gives a different system error
    // from a missing name.
    std::filesystem::create_directory(demoCertificates() + "/folder");
    const struct {
        const char* change;
        // Anchored at both ends, so that extra output fails the case too.
        const char* output;
    } kCases[] = {
        {"", "^started\n$"},
        {" -ssl_mykey nope.key",
         "^caught: cannot load /.*/nope\\.key: Cannot read the file /.*/nope\\.key: No such file or directory\n$"},
        {" -ssl_mykey folder", "^caught: cannot load /.*/folder: Cannot read the file /.*/folder: Is a directory\n$"},
        {" -ssl_mycertificate nope.pem",
         "^caught: cannot load /.*/nope\\.pem: Cannot read the file /.*/nope\\.pem: No such file or directory\n$"},
    };
    for (const auto& [change, output] : kCases) {
        const auto [said, status] = readmeOrbStart(change);
        EXPECT_THAT(said, ContainsRegex(output)) << change;
        // A caught failure also ends with 0, because the program prints it and returns from main;
        // an exception of another type is thrown on.
        EXPECT_EQ(status, 0) << change;
    }
}

TEST(ReadmeOrbStart, NamesASettingThatHoldsAKeyOrAPassPhraseAndShowsNoPartOfIt) {
    const std::string key = contentOf(demoCertificates() + "/own.key");
    const std::string phrase = "open sesame, said the user";
    const struct {
        std::string change;
        // A reference to key or phrase above, which must outlive the table.
        const std::string& secret;
        // The last pattern allows no blank in the path, so a path ending in the phrase, which has
        // blanks, would not match.
        const char* output;
    } kCases[] = {
        {" -ssl_mykey \"" + key + "\"", key,
         "^caught: cannot load -ssl_mykey in HUV_CMDLINE: The setting holds a key, not a file name\\.\n$"},
        {" -ssl_mycertificate \"" + key + "\"", key,
         "^caught: cannot load -ssl_mycertificate in HUV_CMDLINE: The setting holds a key, not a file name\\.\n$"},
        {" -ssl_mykey_passphrase \"" + phrase + "\"", phrase,
         "^caught: cannot load the pass-phrase file that -ssl_mykey_passphrase in HUV_CMDLINE names in /[^ ]+: No "
         "such file or directory\n$"},
    };
    // With few or no pieces, the search for leaked ones below would pass without proving anything.
    ASSERT_GT(piecesOf(key).size(), 500U);
    for (const auto& [change, secret, output] : kCases) {
        const auto [said, status] = readmeOrbStart(change);
        EXPECT_THAT(said, ContainsRegex(output)) << change;
        EXPECT_THAT(piecesShownIn(said, secret), IsEmpty()) << change;
        EXPECT_EQ(status, 0) << change;
    }
}

TEST(ClusterClient, ThatConnectsByPlainIiopIsToldThatItsCentralServerTakesSslOnly) {
    CentralServer central({}, {demoSettings(), "CENTRAL_SERVER_PASSWORD=pw"});
    // Only the central server is given the SSL settings; the client gets just its password, hence
    // plain IIOP.
    Process client({"sh", "-c", "exec \"$0\" --cms \"$1\" --kind pageserver 2>&1", CLUSTER_CLIENT, central.address},
                   {"CLIENT_PASSWORD=pw"});
    EXPECT_EQ(client.readAll(), "cluster_client: code 5, The service \"InfoStore\" of the server " + central.address +
                                    " cannot be reached (central server: " + central.address +
                                    "): the server takes SSL only, and this process connects by plain IIOP. Its "
                                    "protocol must be ssl or mixed.\n");
    EXPECT_EQ(client.finish(), 1);
}

}  // namespace
