// A client and server in one, since a process sets its transports up only once. It answers each line of its input, a
// command and its argument, with one line.
#include <unistd.h>

#include <atomic>
#include <functional>
#include <iostream>
#include <map>
#include <string>

#include "keplibhelper/keplibhelper.h"
#include "support/diagnostics.h"
#include "support/sample_factory.h"
#include "tnlib/server_exception.h"
#include "tnlib/system.h"

namespace {

using namespace Keplibhelper400;
using namespace TNLib400;

// Its placeholders are numbered or typed, as in "%1 %2:%3" or "%x". The result is narrowed because
// the answers go to std::cout.
std::string text(std::string_view format, const auto&... args) {
    return readableAnsi(formatText(format, args...));
}

/// Its version is the caller's address and port.
class Factory : public test::SampleFactory {
public:
    // A call shows its origin this way: GetClientIP() is asked while the call is being served.
    // Without a known caller the format has no placeholders, so the zero address and port do not
    // appear.
    char16_t* versionInfo() override {
        ++served;
        std::uint32_t address = 0;
        std::uint16_t port = 0;
        const bool isKnown = GetClientIP(CORBA_ORB_var(CORBA_ORB_init()), address, port);
        // The caller takes ownership of the returned string, so it gets a CORBA copy; the
        // formatted text dies with this statement.
        return CORBA_wstring_dup(formatText(isKnown ? "served %x:%d" : "served nobody", address, port).c_str());
    }

    /// Never answers.
    char16_t* startTime() override {
        // Counted before the wait, so that "served" can show that a call arrived although it gets
        // no reply.
        ++served;
        // pause() returns after a handled signal, hence the loop.
        for (;;) ::pause();
    }

    // Atomic because calls may be served on other threads than the one that reads the count for
    // "served".
    std::atomic<int> served{0};
};

// Made on first use and never deleted, so no destructor runs at exit while the ORB may still hold
// the servant.
Factory& factory() {
    static auto* const servant = new Factory;
    return *servant;
}

CORBA_ORB_var orb() {
    return CORBA_ORB_init();
}

CORBA_BOA_var boa() {
    return orb()->BOA_init();
}

CParamLineArgs argsOf(const std::string& line) {
    return CParamLineArgs(SWCharStringFromAnsi(line));
}

// Constructed before main(), so it is in place before the first command is read.
const test::CapturedDiagnostics g_diagnostics;
const CompanyRegistry g_registry(u"Peer");

// Must come before any command that reaches orb(), because the settings are made ahead of the
// ORB's initialisation. The argument keep_connectors selects eKeepConnectors; without it the
// process is an eClient.
std::string choose(const std::string& line) {
    const CParamLineArgs args = argsOf(line);
    const auto type = args.find(u"keep_connectors") ? OCI_Config::eKeepConnectors : OCI_Config::eClient;
    OCI_Config::Initialize_BeforeORBInit(args, g_registry, type);
    OCI_Config::Initialize_BeforeBOAInit(args, g_registry);
    return "ok";
}

// The arguments orb() and boa() are evaluated first, so both exist by the time the call starts,
// even if no earlier command needed them.
std::string complete(const std::string& line) {
    OCI_Config::Initialize_AfterORBBOAInit(argsOf(line), g_registry, orb(), boa());
    return "ok";
}

std::string completeAsServer(const std::string& line) {
    OCI_Config::Initialize_AfterORBBOAInit_Server(argsOf(line), orb(), boa());
    return "ok";
}

/// Presents the certificates that `line` names, from the working directory, and trusts ca.pem.
std::string present(const std::string& line) {
    const OBObjVar<FSSL_Manager> manager = FSSL_init(orb(), boa(), 0, nullptr);
    const auto load = [&](const std::string& name) {
        return manager->create_certificate(FSSL_load_file(name.c_str()));
    };
    // The chain keeps the order in which the line names the files.
    FSSL_CertificateSeq chain;
    for (const auto& name : SplitString(SWCharStringFromAnsi(line), u' ')) chain.append(load(readableAnsi(name)));
    const OBObjVar<FSSL_TrustDecider> decider = new TrustDecider_impl({load("ca.pem")});
    // These octets spell the name own.key; they are not the key's own content.
    const FSSL_OctetSeq key{'o', 'w', 'n', '.', 'k', 'e', 'y'};
    manager->set_context(manager->create_context(chain, key, {}, decider, FSSL_get_RSA_ciphers()));
    return "ok";
}

/// White space in a value is written \s, \t, \r or \n, since a line is trimmed.
std::string unescaped(const std::string& text) {
    const std::map<char, char> kEscapes{{'s', ' '}, {'t', '\t'}, {'r', '\r'}, {'n', '\n'}};
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The length is checked before the next character is read. A backslash at the end, or
        // before another letter, stays as it is: a\sb\x becomes "a b\x".
        const bool escapes = text[i] == '\\' && i + 1 < text.size() && kEscapes.contains(text[i + 1]);
        // The increment steps onto the letter after the backslash, and the loop then steps past
        // it, so an escape yields one character.
        plain += escapes ? kEscapes.at(text[++i]) : text[i];
    }
    return plain;
}

std::string setProperty(const std::string& line) {
    // The first '=' separates name and value, so a value may contain more of them: a=b=c sets a to
    // "b=c". Only the value is unescaped.
    OBProperties::instance()->setProperty(line.substr(0, line.find('=')), unescaped(line.substr(line.find('=') + 1)));
    return "ok";
}

// Any argument other than "ssl" selects plain IIOP. The policy is added to the ORB's overrides and
// leaves those of other types in place.
std::string setProtocolPolicy(const std::string& protocol) {
    CORBA_Any tag;
    tag <<= protocol == "ssl" ? FSSLIOP_TAG_FREESSL_IOP : IOP_TAG_INTERNET_IOP;
    const CORBA_Object_var object = orb()->resolve_initial_references("ORBPolicyManager");
    CORBA_PolicyManager_var(CORBA_PolicyManager::_narrow(object))
        ->set_policy_overrides({orb()->create_policy(OB_PROTOCOL_POLICY, tag)}, CORBA_ADD_OVERRIDE);
    return "ok";
}

// The temporary object lives until the end of the full expression, so its IOR can be read while
// the typed reference is made.
OBObjVar<ImplServ_VEMAFactory> factoryAt(const std::string& reference) {
    return OB::referenceTo<ImplServ_VEMAFactory>(
        CORBA_Object_var(orb()->string_to_object(reference.c_str()))->_OB_ior());
}

// The temporary CORBA_WString_var owns the reply and frees it only after the text has been
// converted.
std::string call(const std::string& reference) {
    return readableAnsi(CORBA_WString_var(factoryAt(reference)->versionInfo()).view());
}

// A failure raised as a CORBA system exception gives neither word; answer() turns it into the
// exception's type and reason.
std::string callBriefly(const std::string& reference) {
    return SetTimeoutOnRemoteObject(factoryAt(reference), orb(), 100)->_non_existent() ? "gone" : "there";
}

/// Of this process's factory, or of the one that `reference` names.
std::string where(const std::string& reference) {
    // The starting values are recognisable in the answer: if nothing replaces them, it reads
    // "nowhere -:0 1".
    SWCharString host = u"-";
    std::vector<std::uint32_t> addresses{1};
    std::uint16_t port = 0;
    // Both branches yield a pointer that owns one reference, which the OBObjVar below releases.
    // Without the duplicate, that release would take away a reference the factory still needs.
    const auto target =
        reference.empty() ? OBDuplicate<ImplServ_VEMAFactory>(&factory()) : factoryAt(reference)._retn();
    const bool found = GetBOAHostAndPort(boa(), OBObjVar<ImplServ_VEMAFactory>(target), host, addresses, port);
    std::string answer = text("%1 %2:%3", found ? "at" : "nowhere", host, port);
    for (const std::uint32_t address : addresses) answer += text(" %x", address);
    return answer;
}

// Ends each report with '|' and drops line breaks, so that the answer stays on one line: "a\nb"
// and "c" become "ab|c|". No reports give an empty line.
std::string joined(const std::vector<std::string>& reports) {
    std::string all;
    for (const std::string& report : reports) all += report + '|';
    std::erase(all, '\n');
    return all;
}

using Line = const std::string&;
// The one-line commands rely on the comma operator or on temporaries that free CORBA strings after
// use. "get" answers "-" for a property that is not set.
const std::map<std::string, std::function<std::string(Line)>> kCommands{
    {"choose", choose},
    {"complete", complete},
    {"complete_as_server", completeAsServer},
    {"present", present},
    {"policy", setProtocolPolicy},
    {"set", setProperty},
    {"get", [](Line name) { return OBProperties::instance()->getProperty(name).value_or("-"); }},
    {"add_socks", [](Line) { return CORBA_Init::AddSocksProperty(), "ok"; }},
    {"java_options", [](Line) { return readableAnsi(SEnvironment::get(u"HUV_SSL_JVMOPTIONS")); }},
    {"serve", [](Line) { return std::string(CORBA_String_var(orb()->object_to_string(&factory()))); }},
    {"served", [](Line) { return std::to_string(factory().served); }},
    {"call", call},
    {"call_briefly", callBriefly},
    {"call_in_vain", [](Line ior) { return readableAnsi(CORBA_WString_var(factoryAt(ior)->startTime()).view()); }},
    {"where", where},
    {"traces", [](Line) { return joined(g_diagnostics.traces()); }},
    {"log", [](Line) { return joined(g_diagnostics.log()); }},
    {"assertions", [](Line) { return joined(g_diagnostics.assertions()); }},
};

// Expected failures become answers, so the peer goes on to the next command. Other exceptions are
// not caught here, among them the std::out_of_range that at() throws for an unknown command.
std::string answer(const std::string& command, const std::string& argument) {
    try {
        return kCommands.at(command)(argument);
    } catch (const CORBA_SystemException& failure) {
        return text("%1 %2", failure._type_id(), failure.reason());
    } catch (const OCI_Config::Exception_MissingArgument& failure) {
        return text("missing %1", failure.argument);
    } catch (const OCI_Config::Exception_LoadingFile& failure) {
        return text("unread %1 (%2)", failure.path, failure.message);
    } catch (const FSSL_Manager::BadCertificate& failure) {
        return text("bad certificate: %1", failure.what());
    } catch (const FSSL_Manager::BadKey& failure) {
        return text("bad key: %1", failure.what());
    } catch (const SIServerException& failure) {
        return text("error %1: %2", failure.errorCode(), failure.toString());
    }
}

}  // namespace

int main() {
    // The >> skips blank lines and getline() takes the rest of the line, so a command without an
    // argument gets an empty one. The loop ends with the input.
    for (std::string command, argument; std::cin >> command && std::getline(std::cin, argument);) {
        // std::endl flushes, so that a process waiting at the other end of a pipe gets the answer
        // at once.
        std::cout << answer(command, std::string(trimmed(argument))) << std::endl;
    }
}
