/*
 * Wraps the stub of a naming context so that callers deal in keys, bindings and IORs. Keys are
 * escaped on the way out and decoded on the way back, and patterns are applied here, to the full
 * listing, not by the server. A binding from list() carries the server's own spelling, which
 * resolve() and unbind() send back. Refusals that are part of normal work become return values,
 * while other exceptions pass to the caller. The stubs are made by limitedReference(), which gives
 * them their time limit.
 */
#include "context.h"

#include <algorithm>
#include <utility>

#include "orb/call.h"
#include "tnlib/input_limits.h"
#include "tnlib/name_value_pairs.h"
#include "tnlib/query_string.h"

namespace NameService {

using namespace TNLib400;

namespace {

using Stub = CosNaming_NamingContext;

// Holds for each call by itself, so an operation that makes several calls may take longer.
constexpr std::uint32_t kCallMilliseconds = 5000;
constexpr std::uint32_t kBindingsPerCall = 200;

/// A reference of the class T, on trust, whose calls have our time limit.
template <class T>
OBObjVar<T> limitedReference(IOP_IOR ior) {
    CORBA_Any limit;
    limit <<= kCallMilliseconds;
    const CORBA_Object_var plain = new CORBA_Object;
    plain->_OB_bind(std::move(ior));
    // The override yields a new, untyped reference with the policy, so its state is then copied
    // into a T. No call is made to check the type.
    const CORBA_Object_var limited =
        plain->_set_policy_overrides({new CORBA_Policy(OB_TIMEOUT_POLICY, limit)}, CORBA_SET_OVERRIDE);
    OBObjVar<T> typed = new T;
    typed->_OB_copyFrom(*limited);
    return typed;
}

/// Only ASCII is sure to reach a name server unchanged.
CORBA_String_var escaped(std::u16string_view text) {
    SAsciiString ascii;
    CNameValuePairs::URLStrEncodeAppend(ascii, text);
    return ascii.c_str();
}

CosNaming_Name nameOf(const Key& key) {
    return {CosNaming_NameComponent{escaped(key.id), escaped(key.kind)}};
}

Key keyOf(const CosNaming_NameComponent& name) {
    return {CNameValuePairs::URLStrDecode(name.id.view()), CNameValuePairs::URLStrDecode(name.kind.view())};
}

/// The bindings of one listing that match a pattern.
class Listing {
public:
    explicit Listing(const Key& pattern) : m_pattern(pattern) {}

    void add(const CosNaming_BindingList& batch) {
        // Counts what the server sent, before the pattern is applied, so the limit also ends a
        // listing in which little matches.
        m_count += batch.length();
        if (m_count > kMaxNameBindings) throw CORBA_IMP_LIMIT("A context has too many bindings");
        for (const CosNaming_Binding& binding : batch) {
            // A Key has room for one name component, so longer names are left out.
            if (binding.binding_name.length() == 1) add(binding);
        }
    }

    void addAll(CosNaming_BindingIterator& rest) {
        // An empty batch ends the loop too; otherwise a server that keeps answering true with
        // nothing would hold it forever.
        for (CosNaming_BindingList_var batch; rest.next_n(kBindingsPerCall, batch.out()) && batch->length() > 0;) {
            add(*batch);
        }
        rest.destroy();
    }

    std::vector<Binding> sorted() && {
        std::ranges::sort(m_bindings, [](const Binding& a, const Binding& b) { return a.key.id < b.key.id; });
        return std::move(m_bindings);
    }

private:
    void add(const CosNaming_Binding& binding) {
        Key key = keyOf(binding.binding_name[0]);
        // Less than, to leave room for the terminator: an id of 1023 characters is kept, one of
        // 1024 is dropped.
        const bool fits = key.id.size() < MAX_NCKEY_ID_LENGTH && key.kind.size() < MAX_NCKEY_KIND_LENGTH;
        if (!fits || !key.matches(m_pattern)) return;
        m_bindings.push_back({std::move(key), binding.binding_type == CosNaming_ncontext, binding.binding_name});
    }

    // A reference, so the pattern must outlive the listing.
    const Key& m_pattern;
    std::size_t m_count = 0;
    std::vector<Binding> m_bindings;
};

/// False when the call raises `Refusal`.
template <class Refusal>
bool succeeds(const auto& call) {
    try {
        call();
        return true;
    } catch (const Refusal&) {
        return false;
    }
}

}  // namespace

bool Key::matches(const Key& pattern) const {
    return SQueryString::matches(pattern.kind, kind) && SQueryString::matches(pattern.id, id);
}

Key Key::asPattern() const {
    return {SQueryString::WrapWildCardCharsFromString(id), SQueryString::WrapWildCardCharsFromString(kind)};
}

Context::Context(IOP_IOR ior) : m_context(limitedReference<Stub>(std::move(ior))) {}

bool Context::isNamingContext() const {
    bool answer = false;
    // An answer that the object does not exist means false, and root() then reports an invalid
    // server. A failure to reach the host passes as an exception instead.
    return succeeds<CORBA_OBJECT_NOT_EXIST>([&] { answer = m_context->_OB_remoteIsA(Stub::_OB_id); }) && answer;
}

std::vector<Binding> Context::list(const Key& pattern) const {
    CosNaming_BindingList_var first;
    CosNaming_BindingIterator_var rest;
    m_context->list(kBindingsPerCall, first.out(), rest.out());
    Listing listing(pattern);
    listing.add(*first);
    // With 450 bindings, the first call brings 200 and the iterator 200 and 50. The iterator comes
    // from the server without our time limit, hence the new reference.
    if (rest) listing.addAll(*limitedReference<CosNaming_BindingIterator>(rest->_OB_ior()));
    return std::move(listing).sorted();
}

std::optional<IOP_IOR> Context::resolve(const Binding& binding) const {
    try {
        // Asks for the bare IOR, whose profiles isSameObject() can compare without a reference
        // being built.
        return OB::invoke<IOP_IOR, Stub::NotFound, Stub::CannotProceed, Stub::InvalidName>(*m_context, "resolve",
                                                                                           OB::in(binding.name));
    } catch (const Stub::NotFound&) {
        return std::nullopt;
    }
}

bool Context::bind(const Key& key, CORBA_Object* object) const {
    return succeeds<Stub::AlreadyBound>([&] { m_context->bind(nameOf(key), object); });
}

void Context::bindNewContext(const Key& key) const {
    // Only the binding is wanted, so the returned reference is released at once.
    succeeds<Stub::AlreadyBound>([&] { OBRelease(m_context->bind_new_context(nameOf(key))); });
}

bool Context::unbind(const Binding& binding, const IOP_IOR& holder) const {
    // The server's unbind takes a name and no object, so the holder is compared first. False means
    // that the binding has gone, before or between the two calls, or leads elsewhere.
    const auto current = resolve(binding);
    return current && isSameObject(*current, holder) &&
           succeeds<Stub::NotFound>([&] { m_context->unbind(binding.name); });
}

bool isSameObject(const IOP_IOR& left, const IOP_IOR& right) {
    // Compares profiles byte for byte and in order, and ignores the type id. One object reached by
    // host name in one IOR and by IP address in another counts as two.
    return std::ranges::equal(left.profiles, right.profiles, [](const auto& a, const auto& b) {
        return a.tag == b.tag && std::ranges::equal(a.profile_data, b.profile_data);
    });
}

bool isAlive(CORBA_Object* object) {
    // Null counts as dead. A local object is asked directly, as no connection is involved.
    if (!object || object->_is_local()) return object && !object->_non_existent();
    try {
        const CORBA_Object_var limited = limitedReference<CORBA_Object>(object->_OB_ior());
        return onceMoreIfCutOff([&] { return !limited->_non_existent(); });
    } catch (const CORBA_SystemException&) {
        // No answer within the limit counts as dead too, and claim() then gives the object's name
        // away.
        return false;
    }
}

}  // namespace NameService
