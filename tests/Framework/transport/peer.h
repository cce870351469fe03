#pragma once

#include <gmock/gmock.h>

#include <cstdint>
#include <string>
#include <vector>

#include "keplibhelper/parse_ior.h"
#include "support/process.h"
#include "support/scratch.h"

namespace test {

/// The directory that make_certificates.sh has filled.
inline std::string certificates() {
    static const ScratchDir directory;
    static const int status = Process({MAKE_CERTIFICATES, directory.path()}).finish();
    EXPECT_EQ(status, 0);
    return directory.path();
}

/// Arguments that work. Of those that come twice, the later ones hold.
inline std::string settingsFor(const std::string& protocol) {
    return "-protocol " + protocol + " -ssl_certdir " + certificates() +
           " -ssl_mycertificate good.pem -ssl_trustedcertificate ca.pem -ssl_mykey locked.key"
           " -ssl_mykey_passphrase phrase.txt ";
}

/// For the peer's `set`, which reads one line and trims it.
inline std::string escaped(const std::string& text) {
    std::string escaped;
    for (const char character : text) {
        switch (character) {
        case ' ': escaped += "\\s"; break;
        case '\t': escaped += "\\t"; break;
        case '\r': escaped += "\\r"; break;
        case '\n': escaped += "\\n"; break;
        default: escaped += character;
        }
    }
    return escaped;
}

/// The host that the reference's IIOP profile publishes.
inline std::string hostOf(const std::string& ior) {
    TNLib400::SAnsiString host;
    int port = 0;
    Keplibhelper400::ParseIOR(ior.c_str(), host, port);
    return host;
}

inline std::uint16_t portOf(const std::string& ior) {
    TNLib400::SAnsiString host;
    int port = 0;
    Keplibhelper400::ParseIOR(ior.c_str(), host, port);
    return static_cast<std::uint16_t>(port);
}

/// transport_peer, in the directory of the certificates and on loopback. It has to end cleanly, with its ORB up.
class Peer {
public:
    explicit Peer(const std::vector<std::string>& environment = {})
        : m_process({"env", "-C", certificates(), TRANSPORT_PEER}, environment) {
        tell("set ooc.boa.host=127.0.0.1");
    }
    ~Peer() { EXPECT_EQ(m_process.finish(), 0); }

    pid_t pid() const { return m_process.pid(); }

    std::string ask(const std::string& command) {
        m_process.writeLine(command);
        return m_process.readLine();
    }
    void tell(const std::string& command) { EXPECT_EQ(ask(command), "ok") << command; }

    Peer& setUp(const std::string& arguments) {
        tell("choose " + arguments);
        tell("complete " + arguments);
        return *this;
    }

    std::string serve() {
        std::string ior = ask("serve");
        EXPECT_THAT(ior, testing::StartsWith("IOR:"));
        return ior;
    }

    /// Any failure but one of the connection fails the test.
    bool reaches(const std::string& reference) {
        const std::string answer = ask("call " + reference);
        EXPECT_THAT(answer, testing::ContainsRegex("^served 7f000001:|/TRANSIENT:|/COMM_FAILURE:"));
        return answer.starts_with("served");
    }

private:
    Process m_process;
};

}  // namespace test
