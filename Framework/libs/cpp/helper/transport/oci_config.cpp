#include "keplibhelper/oci_config.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "keplibhelper/abuse.h"
#include "keplibhelper/trust_decider.h"
#include "orb/corba.h"
#include "ssl_set_up_failure.h"
#include "tnlib/files.h"
#include "tnlib/log.h"
#include "tnlib/resources.h"
#include "tnlib/server_exception.h"
#include "tnlib/strings.h"
#include "tnlib/system.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

using namespace TNLib400;

namespace {

struct Transports {
    bool iiop;
    bool ssl;
};

/// The file names are relative to the directory.
struct SslSettings {
    SWCharString directory;
    SWCharString certificate;
    SWCharString trustedCertificates;
    SWCharString key;
    SWCharString passPhraseFile;
    /// Where the pass-phrase file's name was found. A failure says this in place of the name, which may be the pass
    /// phrase itself.
    SWCharString passPhraseSource;
};

/// The text of a private key in PEM, pasted where its file's name belongs.
bool holdsPrivateKey(std::u16string_view value) {
    const std::size_t armour = value.find(u"-----BEGIN ");
    return armour != value.npos && value.find(u"PRIVATE KEY-----", armour) != value.npos;
}

/// The arguments that the settings read.
constexpr std::u16string_view kKnownArguments[] = {u"protocol",          u"ssl_certdir",
                                                   u"ssl_mycertificate", u"ssl_trustedcertificate",
                                                   u"ssl_mykey",         u"ssl_mykey_passphrase"};

/// Read by the diagnostics, from KEP_DIAGNOSTICS and from the arguments that a program hands to SLogger::Initialize.
constexpr std::u16string_view kDiagnosticsSwitches[] = {u"trace", u"log", u"assert"};

template <std::size_t N>
bool isOneOf(const SWCharStringCI& name, const std::u16string_view (&names)[N]) {
    return std::any_of(std::begin(names), std::end(names), [&](std::u16string_view known) { return name == known; });
}

/// "-protocol, -ssl_certdir, ... and -ssl_mykey_passphrase".
SWCharString knownArguments() {
    SWCharString list;
    for (const std::u16string_view& known : kKnownArguments) {
        if (!list.empty()) list += &known == std::end(kKnownArguments) - 1 ? u" and " : u", ";
        list += u"-";
        list += known;
    }
    return list;
}

class Settings {
public:
    Settings(const CParamLineArgs& args, const Registry* registry) : m_args(args), m_registry(registry) {}

    Transports connectors() const {
        const SWCharStringCI protocol = protocolWord();
        return {.iiop = protocol != u"ssl", .ssl = protocol == u"ssl" || protocol == u"mixed"};
    }

    /// Logs a protocol word other than ssl, mixed and iiop, which stands for plain IIOP too, and where it was found.
    void sayIfProtocolIsUnknown() const {
        SWCharString source;
        const SWCharStringCI protocol = protocolWord(&source);
        if (protocol.empty() || protocol == u"ssl" || protocol == u"mixed" || protocol == u"iiop") return;
        SLog(0, 0, kGivenTextMessage,
             {formatText("The protocol \"%1\" of %2 is not known, so plain IIOP is used. The known ones are ssl, "
                         "mixed and iiop.",
                         protocol, source)});
    }

    /// Logs each argument of HUV_CMDLINE that no setting reads, such as a misspelt one, which would pass unseen, and
    /// where a diagnostics switch is read instead.
    void sayIfEnvironmentHasUnknownArguments() const {
        for (const SWCharStringCI name : m_environment.names()) {
            if (isOneOf(name, kKnownArguments)) continue;
            SLog(0, 0, kGivenTextMessage,
                 {isOneOf(name, kDiagnosticsSwitches)
                      ? formatText("The argument -%1 in HUV_CMDLINE is ignored: it is read from KEP_DIAGNOSTICS and "
                                   "from the program's own arguments.",
                                   name)
                      : formatText("The argument -%1 in HUV_CMDLINE is not known, so it is ignored. The known ones "
                                   "are %2.",
                                   name, knownArguments())});
        }
    }

    Transports acceptors() const {
        const bool ssl = connectors().ssl;
        return {.iiop = !ssl, .ssl = ssl};
    }

    SslSettings ssl() const {
        SslSettings ssl;
        ssl.directory = requireName(u"ssl_certdir", u"SSLCertDirectory");
        ssl.certificate = requireName(u"ssl_mycertificate", u"SSLCertificate");
        ssl.trustedCertificates = require(u"ssl_trustedcertificate", u"SSLTrustCertificate");
        ssl.key = requireName(u"ssl_mykey", u"SSLKey");
        ssl.passPhraseFile = require(u"ssl_mykey_passphrase", u"SSLPassphrase", &ssl.passPhraseSource);
        return ssl;
    }

private:
    /// Blanks alone are no word.
    SWCharString protocolWord(SWCharString* source = nullptr) const {
        return SWCharString(trimmed(find(u"protocol", u"CommunicationProtocol", source)));
    }

    /// The first source that has the setting decides. `source` gets its name.
    SWCharString find(const char16_t* argument, const char16_t* registryValue, SWCharString* source = nullptr) const {
        const auto found = [&](const SWCharString& value, const SWCharString& name) {
            if (source) *source = name;
            return value;
        };
        if (auto value = m_environment.find(argument)) return found(*value, formatText("-%1 in HUV_CMDLINE", argument));
        if (auto value = m_args.find(argument)) return found(*value, formatText("the argument -%1", argument));
        const SWCharString value = m_registry ? m_registry->ReadValue(registryValue) : SWCharString();
        return found(value, formatText("the registry value %1", registryValue));
    }

    /// A key's text is refused by where it was found, before anything can show it.
    SWCharString require(const char16_t* argument, const char16_t* registryValue,
                         SWCharString* source = nullptr) const {
        SWCharString found;
        SWCharString value = find(argument, registryValue, &found);
        if (value.empty()) throw OCI_Config::Exception_MissingArgument{argument};
        if (holdsPrivateKey(value)) {
            throw OCI_Config::Exception_LoadingFile{found, u"The setting holds a key, not a file name."};
        }
        value.trim();
        if (source) *source = found;
        return value;
    }

    /// Blanks alone name no file or directory. The pass phrase's file may be a blank, which stands for none, and the
    /// trusted certificates' list, which trusts none.
    SWCharString requireName(const char16_t* argument, const char16_t* registryValue) const {
        SWCharString name = require(argument, registryValue);
        if (name.empty()) throw OCI_Config::Exception_MissingArgument{argument};
        return name;
    }

    CParamLineArgs m_environment{SEnvironment::get(u"HUV_CMDLINE")};
    const CParamLineArgs& m_args;
    const Registry* m_registry;
};

void switchOff(std::string_view property) {
    OBProperties::instance()->setProperty(property, "false");
}

bool chooseConnectors(const Settings& settings, OCI_Config::ServerType type) {
    if (type == OCI_Config::eKeepConnectors) return true;
    const Transports used = settings.connectors();
    if (!used.iiop) switchOff("ooc.orb.add_iiop_connector");
    if (!used.ssl) switchOff("ooc.fssl.add_fssl_connector");
    return true;
}

bool isBlank(const std::optional<std::string>& value) {
    return !value || trimmed(*value).empty();
}

/// A blank setting of the SSL acceptor's own counts as none.
void lendListeningSettingsToSsl() {
    OBProperties& properties = *OBProperties::instance();
    for (const std::string name : {"port", "host", "numeric"}) {
        const auto value = properties.getProperty("ooc.boa." + name);
        if (value && isBlank(properties.getProperty("ooc.fssl." + name))) {
            properties.setProperty("ooc.fssl." + name, *value);
        }
    }
}

bool chooseAcceptors(const Settings& settings) {
    settings.sayIfEnvironmentHasUnknownArguments();
    settings.sayIfProtocolIsUnknown();
    const Transports used = settings.acceptors();
    if (!used.iiop) switchOff("ooc.boa.add_iiop_acceptor");
    used.ssl ? lendListeningSettingsToSsl() : switchOff("ooc.fssl.add_fssl_acceptor");
    return true;
}

/// The system's reason in a file error's text, which ends with it, after the path.
SWCharString systemReasonIn(const SFileException& failure) {
    const SWCharString text = failure.toString();
    const std::size_t separator = text.rfind(u": ");
    return separator == text.npos ? SWCharString(u"It cannot be read.") : SWCharString(text.substr(separator + 2));
}

/// A name that is no file's may be the pass phrase itself, given in the wrong place, so a failure does not show it.
SAnsiString readPassPhrase(const SslSettings& ssl) {
    if (ssl.passPhraseFile.empty()) return {};
    try {
        return SAnsiString(trimmed(SFile::readAll(MakePath(ssl.directory, ssl.passPhraseFile))));
    } catch (const SFileException& failure) {
        throw OCI_Config::Exception_LoadingFile{
            formatText("the pass-phrase file that %1 names in %2", ssl.passPhraseSource, ssl.directory),
            systemReasonIn(failure)};
    }
}

/// For the Java programs that this process starts.
void publishInEnvironment(const char* protocol, const SslSettings& ssl) {
    constexpr std::u16string_view kVariable = u"HUV_SSL_JVMOPTIONS";
    const SWCharStringCI options = formatText(
        "-Dquenfield.orb.oci.protocol=%s -DcertDir=%s -DsslCert=%s -DtrustedCert=%s -DsslKey=%s -Dpassphrase=%s",
        protocol, ssl.directory, ssl.certificate, ssl.trustedCertificates, ssl.key, ssl.passPhraseFile);
    if (options != SEnvironment::get(kVariable)) SEnvironment::set(kVariable, options);
}

FSSL_OctetSeq loadFile(const SWCharString& path) {
    try {
        return FSSL_load_file(WideToAnsi(path.c_str()).c_str());
    } catch (const CORBA_BAD_PARAM& failure) {
        throw OCI_Config::Exception_LoadingFile{path, SWCharStringFromAnsi(failure.reason())};
    }
}

/// The plug-in's BadCertificate, with the file named.
FSSL_Certificate* certificateIn(FSSL_Manager& manager, const SWCharString& path) {
    const FSSL_OctetSeq content = loadFile(path);
    try {
        return manager.create_certificate(content);
    } catch (const FSSL_Manager::BadCertificate& failure) {
        throw FSSL_Manager::BadCertificate(readableAnsi(path) + ": " + failure.what());
    }
}

/// Each name of the list is trimmed, as the whole setting is, and a blank one stands for none.
FSSL_CertificateSeq loadTrustedCertificates(FSSL_Manager& manager, const SslSettings& ssl) {
    FSSL_CertificateSeq trusted;
    for (SStrTok names(ssl.trustedCertificates, u';'); names.hasMore();) {
        const SWCharString name(trimmed(names.next()));
        if (!name.empty()) trusted.append(certificateIn(manager, MakePath(ssl.directory, name)));
    }
    return trusted;
}

FSSL_OctetSeq keyPathOf(const SslSettings& ssl) {
    FSSL_OctetSeq path;
    for (const char octet : WideToAnsi(MakePath(ssl.directory, ssl.key).c_str())) path.append(octet);
    return path;
}

/// The plug-in reads the key file itself. One that it cannot read is reported as a certificate file is.
FSSL_Context createContext(FSSL_Manager& manager, const FSSL_CertificateSeq& chain, const SslSettings& ssl,
                           std::string_view passPhrase, FSSL_TrustDecider* decider) {
    try {
        return manager.create_context(chain, keyPathOf(ssl), FSSL_string_to_PassPhrase(passPhrase), decider,
                                      FSSL_get_RSA_ciphers());
    } catch (const CORBA_BAD_PARAM& unread) {
        throw OCI_Config::Exception_LoadingFile{MakePath(ssl.directory, ssl.key),
                                                SWCharStringFromAnsi(unread.reason())};
    }
}

void installSslContext(CORBA_ORB* orb, CORBA_BOA* boa, const SslSettings& ssl, std::string_view passPhrase) {
    TN_TRACE("FSSL initialization");
    const OBObjVar<FSSL_Manager> manager = FSSL_init(orb, boa, 0, nullptr);
    TN_TRACE("Create certificate");
    const FSSL_CertificateSeq chain{certificateIn(*manager, MakePath(ssl.directory, ssl.certificate))};
    TN_TRACE("Get trusted certficate chain");
    const FSSL_CertificateSeq trusted = loadTrustedCertificates(*manager, ssl);
    TN_TRACE("Get private key");
    TN_TRACE("Create trust decider");
    const OBObjVar<FSSL_TrustDecider> decider = new TrustDecider_impl(trusted);
    TN_TRACE("Create ssl context");
    const FSSL_Context context = createContext(*manager, chain, ssl, passPhrase, decider);
    TN_TRACE("Set ssl context");
    manager->set_context(context);
}

void setUpSsl(const char* protocol, const SslSettings& ssl, CORBA_ORB* orb, CORBA_BOA* boa) {
    const SAnsiString passPhrase = readPassPhrase(ssl);
    TN_TRACE("SSL Options: protocol=%s, dir=%s, cert=%s, cacert=%s, key=%s, passphrase=%s", protocol, ssl.directory,
             ssl.certificate, ssl.trustedCertificates, ssl.key, ssl.passPhraseFile);
    publishInEnvironment(protocol, ssl);
    TN_TRACE("Begin SSL initialization");
    installSslContext(orb, boa, ssl, passPhrase);
    TN_TRACE("End SSL initialization");
}

/// A protocol policy allows one transport only, so it goes when it would shut out one that is used.
void dropHinderingPolicy(CORBA_ORB* orb, Transports used) {
    const CORBA_PolicyManager_var manager =
        CORBA_PolicyManager::_narrow(CORBA_Object_var(orb->resolve_initial_references("ORBPolicyManager")));
    if (!manager) return;
    const OBObjVar<OB_ProtocolPolicy> policy =
        OB_ProtocolPolicy::_narrow(CORBA_Policy_var(manager->get_policy(OB_PROTOCOL_POLICY)));
    if (!policy) return;
    if ((used.ssl && policy->tag() != FSSLIOP_TAG_FREESSL_IOP) ||
        (used.iiop && policy->tag() != IOP_TAG_INTERNET_IOP)) {
        manager->remove_policy_overrides({OB_PROTOCOL_POLICY});
    }
}

bool completeSetUp(const Settings& settings, CORBA_ORB* orb, CORBA_BOA* boa) {
    const Transports used = settings.connectors();
    if (used.ssl) setUpSsl(used.iiop ? "mixed" : "ssl", settings.ssl(), orb, boa);
    dropHinderingPolicy(orb, used);
    return true;
}

SWCharString resourceText(std::uint32_t messageId, const auto&... arguments) {
    SResString text(SResManager::LoadStringW(messageId, 0));
    return (text << ... << arguments);
}

SWCharString withReason(const SWCharString& text, const std::exception& failure) {
    return text + u" " + SWCharStringFromAnsi(failure.what());
}

bool completeServerSetUp(const Settings& settings, CORBA_ORB* orb, CORBA_BOA* boa) {
    try {
        return completeSetUp(settings, orb, boa);
    } catch (...) {
        constexpr std::int32_t kErrorCode = 3;
        const SWCharString message = describeSslSetUpFailure(std::current_exception());
        if (message.empty()) throw;
        TN_TRACE("%1", message);
        throw SIServerException(kErrorCode, message, message);
    }
}

}  // namespace

bool OCI_Config::Initialize_BeforeORBInit(const CParamLineArgs& args, ServerType type) {
    return chooseConnectors({args, nullptr}, type);
}

bool OCI_Config::Initialize_BeforeORBInit(const CParamLineArgs& args, const Registry& registry, ServerType type) {
    return chooseConnectors({args, &registry}, type);
}

bool OCI_Config::Initialize_BeforeBOAInit(const CParamLineArgs& args) {
    return chooseAcceptors({args, nullptr});
}

bool OCI_Config::Initialize_BeforeBOAInit(const CParamLineArgs& args, const Registry& registry) {
    return chooseAcceptors({args, &registry});
}

bool OCI_Config::Initialize_AfterORBBOAInit(const CParamLineArgs& args, const CORBA_ORB_var& orb,
                                            const CORBA_BOA_var& boa) {
    return completeSetUp({args, nullptr}, orb, boa);
}

bool OCI_Config::Initialize_AfterORBBOAInit(const CParamLineArgs& args, const Registry& registry,
                                            const CORBA_ORB_var& orb, const CORBA_BOA_var& boa) {
    return completeSetUp({args, &registry}, orb, boa);
}

bool OCI_Config::Initialize_AfterORBBOAInit_Server(const CParamLineArgs& args, const CORBA_ORB_var& orb,
                                                   const CORBA_BOA_var& boa) {
    return completeServerSetUp({args, nullptr}, orb, boa);
}

bool OCI_Config::Initialize_AfterORBBOAInit_Server(const CParamLineArgs& args, const Registry& registry,
                                                   const CORBA_ORB_var& orb, const CORBA_BOA_var& boa) {
    return completeServerSetUp({args, &registry}, orb, boa);
}

SWCharString describeSslSetUpFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const OCI_Config::Exception_MissingArgument& missing) {
        return resourceText(61834, missing.argument);
    } catch (const OCI_Config::Exception_LoadingFile& unread) {
        return resourceText(61835, unread.path, unread.message);
    } catch (const FSSL_Manager::BadKey& bad) {
        return withReason(resourceText(61836), bad);
    } catch (const FSSL_Manager::BadCipher& bad) {
        return withReason(resourceText(61837), bad);
    } catch (const FSSL_Manager::BadCertificate& bad) {
        return withReason(resourceText(61838), bad);
    } catch (...) {
        return {};
    }
}

}  // namespace Keplibhelper400
