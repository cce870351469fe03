/*
 * Publishes a factory object in two ways: under its name in the name service, and as an IOR that a
 * port listener hands out. The constructor only reads the settings and reports an unusable
 * interface; startServer() registers the name and starts the listener. killServer() either has the
 * whole hosting server stopped or takes back this one factory through withdraw(), which the
 * destructor uses too. m_lifeMutex keeps startServer() and that second path apart.
 */
#include "keplibhelper/vemafactory.h"

#include <optional>
#include <string_view>
#include <utility>

#include "keplibhelper/port_listener.h"
#include "listening_address.h"
#include "messages.h"
#include "rebind_thread.h"
#include "tnlib/immortal.h"
#include "tnlib/log.h"
#include "tnlib/numbers.h"
#include "tnlib/server.h"
#include "tnlib/socks_helpers.h"
#include "tnlib/strings.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

using namespace TNLib400;

namespace {

using Error = VEMASimpleFactoryException;

constexpr std::int16_t kNotImplemented = 1024;

/// Stops the hosting server, which may take longer than the caller of killServer() would wait.
class SIServerStopThread : public JTCThread {
    void run() override {
        const SIServerController* const pCtrl = SIServerController::instance();
        if (!pCtrl) return TN_FAIL("pCtrl");
        // The counted pointer keeps the server alive while stop() runs.
        const CSmartRefCountPtr<SIServer> pServer = pCtrl->getServer();
        TN_ASSERT(pServer);
        TN_TRACE("SIServerStopThread::run: executing pServer->stop()");
        if (pServer) pServer->stop();
    }
};

// One mutex for all factories of the process, so their killServer() calls run one after the other.
const JTCRecursiveMutex& killMutex() {
    static const Immortal<JTCRecursiveMutex> mutex;
    return *mutex;
}

enum class VersionOperation { versionInfo, getVersion };

/// Each operation reads the version at its own first call, and keeps it.
template <VersionOperation>
const SWCharString& productVersion() {
    // Each instantiation of the template has its own static, which is what keeps the two
    // operations' values apart.
    static const Immortal<SWCharString> version(SResManager::LoadFileInfo(u"ProductVersion"));
    return *version;
}

// Being noreturn, it lets operations with a result end in this call without a return statement.
[[noreturn]] void refuse(const char16_t* operation) {
    throw ImplServ_VEMAFactory::connection_failure(kNotImplemented, KEP_sev_error, operation);
}

bool isAllDigits(std::u16string_view text) {
    // Also true for an empty text, which GetInterfaceName() then treats as a port text and not as
    // a host.
    return text.find_first_not_of(u"0123456789") == text.npos;
}

/// Reads "number" or "number:service". 0 for any other text.
std::uint16_t portOf(std::u16string_view text) {
    const std::size_t colon = text.find(u':');
    const bool hasService = colon != text.npos;
    std::uint16_t number = 0;
    // "1570" passes the number 1570 and an empty service name to getportbyname(), "1570:abc"
    // passes 1570 and "abc". Without a colon every character must be a digit.
    if (!(hasService || isAllDigits(text)) || !SWCharStringConv::FromString(text.substr(0, colon), number)) return 0;
    return CSISocket::getportbyname(SAnsiStringFromWide(hasService ? text.substr(colon + 1) : u""), number);
}

/// The library's sockets are IPv4 only. Such an address would be read as a host and a port that it does not name.
bool namesIPv6Address(std::u16string_view spec) {
    // Catches "[::1]:1570" by its bracket and "fe80::1" by its double colon.
    return spec.starts_with(u'[') || spec.find(u"::") != spec.npos;
}

/// The interface leaves the server without a port, which its owner must hear of.
void sayWhyThereIsNoPort(const SWCharString& why) {
    SLog(0, FactoryMessage::kListenerCategory, FactoryMessage::kLogEntry, {why});
}

void sayIPv6IsNotSupported(std::u16string_view spec, const SWCharString& name) {
    sayWhyThereIsNoPort(formatText(
        "The interface \"%1\" of the server %2 names an IPv6 address, which is not supported, so the server takes no "
        "requests for its IOR on a port. Write PORT or HOST:PORT with an IPv4 address or a host name.",
        spec, name));
}

/// A port text that is given and names no port, or a host with nothing after its colon.
void sayIfNoPort(std::u16string_view spec, std::u16string_view text, std::uint16_t port, const SWCharString& name) {
    // An empty interface, or a host without a colon, asks for no port and so passes without a log
    // entry.
    if (port != 0) return;
    if (!text.empty()) {
        sayWhyThereIsNoPort(
            formatText("The port \"%1\" of the server %2 is no port from 1 to 65535, so the server "
                       "takes no requests for its IOR on a port. Write NUMBER or NUMBER:SERVICE.",
                       text, name));
    } else if (spec.ends_with(u':')) {
        sayWhyThereIsNoPort(
            formatText("The interface \"%1\" of the server %2 names no port after its host, so the "
                       "server takes no requests for its IOR on a port. Write PORT or HOST:PORT.",
                       spec, name));
    }
}

/// Such a host leaves the server on every address, which its owner must hear of.
void sayHostIsNotFound(const SWCharString& host, const SWCharString& name, std::uint16_t port) {
    SLog(0, FactoryMessage::kListenerCategory, FactoryMessage::kLogEntry,
         {formatText("The host \"%1\" of the server %2 cannot be found, so the server takes requests for its IOR on "
                     "port %3 of every address.",
                     host, name, port)});
}

}  // namespace

VEMASimpleFactory::VEMASimpleFactory(CORBA_ORB* orb, const SWCharString& name, const SWCharString& kind,
                                     const SWCharString& nameServerURI, const SWCharString& context,
                                     const SWCharString& interfaceSpec, const SWCharString& extra1,
                                     const SWCharString& extra2, bool registerInNameService)
    : m_orb(OBDuplicate(orb)),
      m_name(name),
      m_kind(kind),
      m_context(context),
      m_extra1(extra1),
      m_extra2(extra2),
      m_register(registerInNameService) {
    // Settings files and command lines leave white space around a text.
    const SWCharString spec(trimmed(interfaceSpec));
    SWCharString portText;
    // Works on the trimmed text, as a leading blank would make " 1570" look like a host.
    GetInterfaceName(spec, m_host, portText);
    // Nor does white space around the colon.
    m_host.trim();
    portText.trim();
    // Checked before the port is read, as splitting "fe80::1" at its first colon would give the
    // host "fe80" and the port text ":1".
    if (namesIPv6Address(spec)) {
        sayIPv6IsNotSupported(spec, m_name);
    } else {
        m_port = portOf(portText);
        sayIfNoPort(spec, portText, m_port, m_name);
    }
    // The two parts are kept separately; the name server's part is what startServer() gives as the
    // subject of a load failure.
    SocksHelpers::SplitURI(nameServerURI, m_socksPart, m_nameServerPart);
    TN_TRACE("SIHello: VEMAFactory created\n");
}

VEMASimpleFactory::~VEMASimpleFactory() {
    TN_TRACE("--> VEMASimpleFactory::~VEMASimpleFactory\n");
    withdraw();
    TN_TRACE("<-- VEMASimpleFactory::~VEMASimpleFactory\n");
}

void VEMASimpleFactory::GetInterfaceName(const SWCharString& spec, SWCharString& host, SWCharString& port) {
    const std::size_t colon = spec.find(u':');
    const SWCharString first = spec.substr(0, colon);
    if (isAllDigits(first)) {
        port = spec;
        return;
    }
    if (colon != spec.npos) port = spec.substr(colon + 1);
    host = first;
}

void VEMASimpleFactory::startServer() {
    const JTCLockGuard guard(m_lifeMutex);
    // Called for its effect: a client library that cannot be loaded throws here, before anything
    // is registered or listening.
    NameServiceLibrary::instance(m_nameServerPart);
    TN_TRACE("SIHello: VEMAFactory started\n");
    // With neither a name nor a port nobody could find the factory. A name alone is enough, even
    // when it is not to be registered.
    if (m_name.empty() && m_port == 0) throw Error(Error::ERR_Parameters, m_name, u"");
    if (!m_name.empty() && m_register) registerName();
    if (m_port > 0) startListener();
}

/// The exceptions' texts do not give the system's reason, nor the server and the address, so the log does.
void VEMASimpleFactory::logSocketFailure() const {
    // Reads the last socket error, so it has to be called straight after the call that failed,
    // before another socket call can replace that error.
    SLog(0, FactoryMessage::kListenerCategory, FactoryMessage::kLogEntry,
         {formatText("The server %1 cannot listen for requests for its IOR on port %2 of %3: %4", m_name, m_port,
                     m_host.empty() ? SWCharString(u"every address") : m_host, CSISocket::getLastErrorStr())});
}

void VEMASimpleFactory::startListener() {
    const std::optional<std::uint32_t> address = addressOf(m_host);
    if (!address) sayHostIsNotFound(m_host, m_name, m_port);
    // A host that was not found falls back to every address, as the log entry just written says.
    if (CSISocket::is_port_in_use(m_port, address.value_or(CSISocket::kAnyAddress))) {
        logSocketFailure();
        throw Error(Error::ERR_Socket, FactoryMessage::text(FactoryMessage::kPortInUse),
                    formatText("Port is in use: %1", m_port));
    }
    const CORBA_String_var ior = m_orb->object_to_string(this);
    auto listener = makeRef<VEMAPortListener>(m_name, m_kind, SWCharStringFromAscii(ior.view()), m_host, m_port);
    // Opened here and not on the listener's thread, so that a failure reaches the caller of
    // startServer() as an exception.
    if (!listener->openListenSocket()) {
        logSocketFailure();
        throw Error(Error::ERR_Socket, FactoryMessage::text(FactoryMessage::kCannotListen),
                    formatText("Fail to create socket or bind to port %1", m_port));
    }
    listener->start();
    // Kept only once it has started, so terminateWorkerThreads() never meets a listener without a
    // thread to join.
    m_listener = std::move(listener);
}

void VEMASimpleFactory::killServer(std::uint16_t code) {
    TN_TRACE("--> VEMASimpleFactory::killServer(%1)", static_cast<std::int16_t>(code));
    // The ORB's reference may be the last. A subclass's destructor calls with none left.
    const CORBA_Object_var self = _OB_getRef() > 0 ? OBDuplicate(this) : nullptr;
    // `self` is declared before both guards and so is released after them. If it is the last
    // reference, the factory and its m_lifeMutex are destroyed only once the mutex is unlocked.
    const JTCLockGuard serialised(killMutex());
    // Returns without waiting for the server to stop. The factory itself is not withdrawn on this
    // path.
    if (code == kStopServer) return makeRef<SIServerStopThread>()->start();

    const JTCLockGuard guard(m_lifeMutex);
    withdraw();
    m_orb->disconnect(this);
    // The local reference is taken off: if only `self` is left, the count of 1 is traced as 0.
    TN_TRACE("<-- VEMASimpleFactory::killServer %1", _OB_getRef() - (self ? 1 : 0));
}

void VEMASimpleFactory::withdraw() {
    // The threads end first, because the rebind thread could still bind the name. Only after its
    // join is m_isBound final.
    terminateWorkerThreads();
    if (!m_hNameServer) return;
    // Clearing the flag in the same step means that a later call does not unbind the name again.
    // Unbinding needs the handle, so it comes before end().
    if (std::exchange(m_isBound, false))
        UnbindFactory(m_hNameServer, m_name.c_str(), m_kind.c_str(), m_context.c_str());
    NameServiceLibrary::instance().end(m_hNameServer);
}

void VEMASimpleFactory::terminateWorkerThreads() {
    // The member is emptied before the wait, so a second call finds nothing left to stop.
    if (const auto listener = std::exchange(m_listener, nullptr)) {
        listener->unblock();
        listener->stop();
        TN_TRACE("SIHello: waiting for socket thread to terminate!\n");
        listener->join();
    }
    if (const auto rebindThread = std::exchange(m_rebindThread, nullptr)) {
        rebindThread->stop();
        TN_TRACE("SIHello: waiting for factory register thread to terminate!\n");
        rebindThread->join();
        // Asked only after join(), when the thread no longer changes its outcome. The |= keeps a
        // binding that was made without the thread.
        m_isBound |= rebindThread->hasBound();
    }
}

bool VEMASimpleFactory::isDisabled() const {
    TN_TRACE("VEMASimpleFactory::isDisabled() %d\n", m_disabled.load());
    return m_disabled != 0;
}

void VEMASimpleFactory::disableServer(bool disable) {
    TN_TRACE("VEMASimpleFactory::disabledServer() %d\n", disable);
    m_disabled = disable;
}

SWCharString VEMASimpleFactory::getServerToken() const {
    // The token is copied while the lock is held, so a caller never sees one that setServerToken()
    // is halfway through changing.
    const CS_WrapperLock lock(m_tokenLock);
    return m_serverToken;
}

void VEMASimpleFactory::setServerToken(const SWCharString& token) {
    const CS_WrapperLock lock(m_tokenLock);
    m_serverToken = token;
}

char16_t* VEMASimpleFactory::versionInfo() {
    // A copy for the caller, who owns a returned CORBA string and frees it; the static text itself
    // must not be handed out.
    return CORBA_wstring_dup(productVersion<VersionOperation::versionInfo>().c_str());
}

char16_t* VEMASimpleFactory::getVersion() {
    return CORBA_wstring_dup(productVersion<VersionOperation::getVersion>().c_str());
}

char16_t* VEMASimpleFactory::startTime() {
    // Given in UTC, so it does not depend on the server's time zone. The line break at the end is
    // part of the text that clients get.
    return CORBA_wstring_dup(m_startTime.Format(u"ddd MMM dd HH:mm:ss yyyy\n", STimeZone::TZ_UTC()).c_str());
}

// From here on, each operation only throws connection_failure through refuse(), with a name for
// the operation as its text. The arguments are not looked at.
CORBA_Object* VEMASimpleFactory::newService(const char16_t*, const char16_t*) {
    refuse(u"newService");
}

float VEMASimpleFactory::getKEPSchema() {
    refuse(u"getKEPSchema");
}

CORBA_Boolean VEMASimpleFactory::isServerShutdownPending() {
    refuse(u"isServerShutdown");
}

CORBA_Object* VEMASimpleFactory::newBrowser(const char16_t*, const char16_t*) {
    refuse(u"newBrowser");
}

CORBA_Boolean VEMASimpleFactory::isShareable() {
    refuse(u"isShareable");
}

CORBA_Boolean VEMASimpleFactory::isTerminateOnIdle() {
    refuse(u"isTerminateOnIdle");
}

std::int32_t VEMASimpleFactory::maxConnects() {
    refuse(u"maxConnects");
}

std::int32_t VEMASimpleFactory::currentConnects() {
    refuse(u"currentConnects");
}

KEP_SeqNames* VEMASimpleFactory::getServices() {
    refuse(u"getServices");
}

float VEMASimpleFactory::getServiceSchema(const char16_t*) {
    refuse(u"getServiceSchema");
}

// The exception leaves before a sequence is allocated, so the caller has nothing to free.
VEMASimpleFactory::SeqObjects* VEMASimpleFactory::newServices(const KEP_SeqNames&, const KEP_SeqNames&) {
    refuse(u"newServices");
}

}  // namespace Keplibhelper400
