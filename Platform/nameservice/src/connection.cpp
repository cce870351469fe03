/*
 * Carries out a handle's operations as calls on the name server's contexts. Each operation starts
 * from root(), which turns the stored URI into a reference, checks that a naming context answers
 * there and keeps it for later use. From the root, contexts() picks the contexts that a pattern
 * names, and the operation lists, resolves, binds or unbinds in them. The mutex guards the URI,
 * the kept root and the record of registered objects, and is let go before a remote call.
 * connect() has to supply the URI before the other operations can reach a server.
 */
#include "connection.h"

#include <string>

#include "tnlib/socket.h"
#include "tnlib/socks_helpers.h"
#include "tnlib/trace.h"

namespace NameService {

using namespace TNLib400;

namespace {

constexpr std::uint16_t kDefaultPort = 2809;
/// Others may bind and unbind the name between our look at it and our own bind.
constexpr int kBindAttempts = 3;

Failure invalidServer(std::u16string_view uri) {
    return {NS_InvalidServer, formatText("\"%1\" does not name a name server", SocksHelpers::masked(uri))};
}

/// For a text of none of the forms that referenceTextOf() reads.
Failure unreadableAddress(std::u16string_view uri) {
    return {NS_InvalidServer,
            formatText("\"%1\" is no address of a name server. The forms are HOST, HOST:PORT (without a port, %2) and "
                       "IOR:, each after an optional socks:// part",
                       SocksHelpers::masked(uri), kDefaultPort)};
}

// `format` takes the key as one text: the id "Printer" and the kind "svc" turn "%1 is taken" into
// "Printer [svc] is taken".
Failure failureAt(NS_ErrorCode code, const char* format, const Key& key) {
    return {code, formatText(format, formatText("%1 [%2]", key.id, key.kind))};
}

// An IOR goes through unchanged, while "ns1:3000" becomes
// "corbaloc:iiop:1.2@ns1:3000/NameService".
SAnsiString referenceTextOf(std::u16string_view uri) {
    SWCharString socksPart, server, host;
    SocksHelpers::SplitURI(trimmed(uri), socksPart, server);
    if (!socksPart.empty()) TN_TRACE("The name server's URI names a SOCKS server, but calls go to its host directly");
    server.trim();
    if (server.starts_with(u"IOR:")) return SAnsiStringFromWide(server);

    std::uint16_t port = kDefaultPort;
    const bool isAddress = CSISocket::splitNamePort(server, host, port) && port != 0 && !host.empty();
    // Such characters would change what the corbaloc text means: a slash in the host, for one,
    // would start the object key too early.
    if (!isAddress || host.find_first_of(u"/@,;#") != host.npos) throw unreadableAddress(uri);
    return SAnsiStringFromWide(formatText("corbaloc:iiop:1.2@%1:%2/NameService", host, port));
}

IOP_IOR iorOfRoot(CORBA_ORB& orb, std::u16string_view uri) {
    // The Failure of referenceTextOf(), which lists the accepted forms, is not caught here and
    // reaches the caller as it is.
    try {
        const CORBA_Object_var root = orb.string_to_object(referenceTextOf(uri).c_str());
        if (root) return root->_OB_ior();
    } catch (const CORBA_SystemException& error) {
        TN_TRACE("The name server's URI gives no reference: %1", error.what());
    }
    throw invalidServer(uri);
}

/// Clears the name of the objects that have died. True when `own` holds it already.
bool claim(const Context& context, const Key& item, const IOP_IOR& own) {
    // The pattern ignores case, so one name may be listed in several spellings, and the holder of
    // each is looked at.
    for (const Binding& binding : context.list(item.asPattern())) {
        if (binding.isContext) throw failureAt(NS_InvalidName, "%1 is the name of a context", item);
        const auto holder = context.resolve(binding);
        if (!holder) continue;
        if (isSameObject(*holder, own)) return true;
        if (isAlive(OB::referenceTo<CORBA_Object>(*holder))) throw failureAt(NS_AlreadyBound, "%1 is taken", item);
        // The result is not needed. If another object has taken this spelling meanwhile, the bind
        // that follows is refused and bind() calls claim() again.
        context.unbind(binding, *holder);
    }
    return false;
}

Naming_Context_Info infoOf(const Binding& binding, std::uint32_t contextNumber, IOP_IOR ior) {
    Naming_Context_Info info{{}, contextNumber, binding.isContext, OB::referenceTo<CORBA_Object>(std::move(ior))};
    // Nothing is cut here, because a listing leaves out keys that do not fit these arrays.
    CopyStringN(info.key.id, MAX_NCKEY_ID_LENGTH, binding.key.id);
    CopyStringN(info.key.kind, MAX_NCKEY_KIND_LENGTH, binding.key.kind);
    return info;
}

}  // namespace

void Connection::connect(std::u16string_view uri) {
    {
        // The lock must end with this block, since root() takes the same mutex. If root() fails,
        // the new URI stays for the next operation to try.
        const std::lock_guard lock(m_mutex);
        m_uri.assign(uri);
        m_root.reset();
    }
    root();
}

void Connection::drop() {
    const std::lock_guard lock(m_mutex);
    m_root.reset();
}

void Connection::bind(const Key& context, const Key& item, CORBA_Object* object) {
    if (!object) throw Failure{NS_Failed, u"There is no object to register"};
    if (item.id.empty()) throw Failure{NS_InvalidName, u"The name is empty"};
    const Context place = makeContext(context);
    const IOP_IOR own = object->_OB_ior();
    // Up to three rounds of looking and binding; the third refusal throws. The whole operation can
    // be repeated after a broken connection: if the first bind did reach the server, claim() now
    // finds our own object and returns true.
    for (int attempt = 1; !claim(place, item, own) && !place.bind(item, object); ++attempt) {
        if (attempt == kBindAttempts) throw failureAt(NS_Failed, "%1 keeps changing hands", item);
    }
    const std::lock_guard lock(m_mutex);
    m_registered[pathOf(context, item)] = own;
}

void Connection::unbind(const Key& context, const Key& item) {
    const Path path = pathOf(context, item);
    // With a record, the name is removed only while it leads to the object registered here.
    // Without one, whatever object holds it now is taken as the expected holder.
    const auto own = registeredAt(path);
    for (const Context& place : contexts(context.asPattern())) {
        for (const Binding& binding : place.list(item.asPattern())) {
            const auto holder = binding.isContext ? std::nullopt : place.resolve(binding);
            if (!holder) continue;
            if (!place.unbind(binding, own ? *own : *holder)) throw failureAt(NS_NotOwner, "%1 is another's", item);
            const std::lock_guard lock(m_mutex);
            // Erased only after the removal, so a refused attempt keeps the record and is judged
            // by it again next time.
            m_registered.erase(path);
            return;
        }
    }
    throw failureAt(NS_NotFound, "%1 is not registered", item);
}

std::vector<Naming_Context_Info> Connection::find(const Key& contextPattern, const Key& itemPattern) {
    std::vector<Naming_Context_Info> items;
    std::uint32_t contextNumber = 0;
    for (const Context& place : contexts(contextPattern)) {
        for (const Binding& binding : place.list(itemPattern)) {
            if (auto ior = place.resolve(binding)) items.push_back(infoOf(binding, contextNumber, std::move(*ior)));
        }
        // Counts contexts without a matching item too: if only the second context searched has
        // one, that item gets the number 1.
        ++contextNumber;
    }
    return items;
}

SWCharString Connection::firstIdOfKind(const SWCharString& kind) {
    // The listing is sorted by id, so the front is the lowest id and does not depend on the
    // server's order.
    const std::vector<Binding> bindings = root().list({u"%", kind});
    if (bindings.empty()) throw Failure{NS_NotFound, formatText("The root context has no name of the kind %1", kind)};
    return bindings.front().key.id;
}

Connection::Path Connection::pathOf(const Key& context, const Key& item) {
    return {toLowerCase(context.id), toLowerCase(context.kind), toLowerCase(item.id), toLowerCase(item.kind)};
}

Context Connection::root() {
    std::unique_lock lock(m_mutex);
    if (m_root) return *m_root;
    const SWCharString uri = m_uri;
    lock.unlock();

    Context root(iorOfRoot(*m_orb, uri));
    if (!root.isNamingContext()) throw invalidServer(uri);
    lock.lock();
    // connect() may have set another URI while the lock was open. Keeping this root then would tie
    // later operations to the former server.
    if (m_uri == uri) m_root = root;
    return root;
}

std::vector<Context> Connection::contexts(const Key& pattern) {
    const Context top = root();
    std::vector<Context> found;
    // A pattern that matches empty texts includes the root, which comes first and so has the
    // number 0 in find(). The rest are contexts bound directly in the root.
    if (Key().matches(pattern)) found.push_back(top);
    if (pattern.isEmpty()) return found;
    for (const Binding& binding : top.list(pattern)) {
        if (auto ior = binding.isContext ? top.resolve(binding) : std::nullopt) found.emplace_back(std::move(*ior));
    }
    return found;
}

Context Connection::makeContext(const Key& key) {
    std::vector<Context> found = contexts(key.asPattern());
    if (found.empty()) {
        // Lower case makes two clients that create "Node" and "NODE" at once meet in one name. The
        // later one is refused quietly, and both find the same context in the second listing.
        root().bindNewContext(key.inLowerCase());
        found = contexts(key.asPattern());
    }
    // Still nothing, although the name is bound: something other than a context holds it.
    if (found.empty()) throw failureAt(NS_InvalidName, "%1 is not the name of a context", key);
    return found.front();
}

std::optional<IOP_IOR> Connection::registeredAt(const Path& path) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_registered.find(path);
    return found == m_registered.end() ? std::nullopt : std::optional(found->second);
}

}  // namespace NameService
