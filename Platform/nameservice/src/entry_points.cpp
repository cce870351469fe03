/*
 * Forms the plug-in's C boundary, where fixed arrays become keys and exceptions become return
 * values. A handle pairs a connection, which duplicates share, with a last failure of its own.
 * Operations go through attempt(), which runs them on the connection and stores the account of
 * what went wrong for NS_GetLastError(). NS_InitNameService() has to come first, and each handle,
 * duplicates included, has to be ended by itself.
 */
#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <utility>

#include "connection.h"
#include "nameservice/name_service.h"
#include "tnlib/format.h"

using namespace NameService;
using namespace TNLib400;

namespace {

struct Handle {
    std::shared_ptr<Connection> connection;
    // Written without a lock, which works because one thread at a time uses a handle. A later
    // success does not clear it.
    Failure lastFailure;
};

template <std::size_t kSize>
SWCharString textOf(const char16_t (&field)[kSize]) {
    // The search stops at the end of the array, so a field without a terminator gives all its
    // characters, 1024 for an id.
    return {field, std::find(field, field + kSize, u'\0')};
}

Key keyOf(const ID_Kind_Struct& key) {
    return {textOf(key.id), textOf(key.kind)};
}

/// The account of the exception that is being handled.
Failure currentFailure(Connection& connection) {
    // Rethrows to sort the exception by type, so this may be called only from within a catch
    // block; elsewhere the bare throw would end the process.
    try {
        throw;
    } catch (const Failure& failure) {
        return failure;
    } catch (const CosNaming_NamingContext::InvalidName&) {
        return {NS_InvalidName, u"The name server does not take the name"};
    } catch (const CORBA_SystemException& error) {
        // The kept root may be of no more use, so the next operation connects again from the URI.
        // This also happens when a context has too many bindings, since that is reported as a
        // system exception.
        connection.drop();
        return {NS_Unreachable, formatText("A call to the name server failed: %1", error.what())};
    } catch (const std::exception& error) {
        return {NS_Failed, readableWide(error.what())};
    }
}

/// Runs `work` on the handle's connection, and keeps the account of its failure.
bool attempt(void* opaque, const auto& work) {
    auto* const handle = static_cast<Handle*>(opaque);
    if (!handle) return false;
    try {
        // `work` may run twice, so it must not leave anything behind that a second run would trip
        // over.
        onceMoreIfCutOff([&] { work(*handle->connection); });
        return true;
    } catch (...) {
        handle->lastFailure = currentFailure(*handle->connection);
        return false;
    }
}

bool copyIdOfKind(void* handle, const char16_t* kind, char16_t* name, std::uint32_t length) {
    return attempt(handle, [&](Connection& connection) {
        const SWCharString id = connection.firstIdOfKind(kind);
        // `length` includes the terminator: an id of 5 characters needs 6. On failure the buffer
        // is left untouched.
        if (id.size() >= length) throw Failure{NS_Failed, u"The name is longer than its buffer"};
        CopyStringN(name, length, id);
    });
}

}  // namespace

int NS_InitNameService(CORBA_ORB_var orb, void** handle, const char16_t* uri, bool /*isServer*/) {
    *handle = nullptr;
    try {
        // Without an ORB the handle stays null, and NS_Reconnect() then returns zero.
        if (orb) *handle = new Handle{std::make_shared<Connection>(std::move(orb)), {}};
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Zero here can still come with a handle, which the caller has to free.
    return NS_Reconnect(*handle, uri);
}

void* NS_DuplicateNameService(void* handle) {
    // The copy starts with no failure recorded, whatever the first handle holds.
    return handle ? new (std::nothrow) Handle{static_cast<Handle*>(handle)->connection, {}} : nullptr;
}

int NS_TermNameService(void** handle) {
    // The caller's pointer is cleared first, so a second call finds null and returns zero. The
    // cast back to Handle is needed for its destructor to let go of the connection.
    const std::unique_ptr<Handle> ended(static_cast<Handle*>(std::exchange(*handle, nullptr)));
    return ended != nullptr;
}

void NS_ReleaseNameService(void** handle) {
    NS_TermNameService(handle);
}

int NS_Reconnect(void* handle, const char16_t* uri) {
    // Duplicates share the connection, so they move to the new server as well.
    return attempt(handle, [&](Connection& connection) { connection.connect(SWCharString(uri)); });
}

int NS_GetLastError(void* handle, NS_ErrorCode* code, char16_t* text, std::uint32_t length) {
    // Does not go through attempt(), so asking leaves the stored failure as it is, and a null
    // handle still gets a text.
    const auto* const known = static_cast<const Handle*>(handle);
    *code = known ? known->lastFailure.code : NS_Failed;
    CopyStringN(text, length, known ? known->lastFailure.text.c_str() : u"There is no handle of the name service");
    return known != nullptr;
}

int NS_Register(void* handle, const ID_Kind_Struct& context, const ID_Kind_Struct& item, CORBA_Object* object) {
    return attempt(handle, [&](Connection& connection) { connection.bind(keyOf(context), keyOf(item), object); });
}

int NS_Unregister(void* handle, const ID_Kind_Struct& context, const ID_Kind_Struct& item) {
    return attempt(handle, [&](Connection& connection) { connection.unbind(keyOf(context), keyOf(item)); });
}

int NS_FindNSItems(void* handle, const ID_Kind_Struct& context, const ID_Kind_Struct& pattern,
                   Naming_Context_Info** items, std::uint32_t* count) {
    *items = nullptr;
    *count = 0;
    return attempt(handle, [&](Connection& connection) {
        // A broken connection shows up in find(), before the array exists, so the second run does
        // not leak one. Without matches the array has no elements but is not null.
        std::vector<Naming_Context_Info> found = connection.find(keyOf(context), keyOf(pattern));
        *items = new Naming_Context_Info[found.size()];
        *count = static_cast<std::uint32_t>(found.size());
        std::ranges::move(found, *items);
    });
}

void NS_Release(Naming_Context_Info** items) {
    // Destroying the elements also releases the object references they hold.
    delete[] std::exchange(*items, nullptr);
}

bool NS_CheckValidity(void* handle, CORBA_Object* object) {
    // Asks the object itself and not the name server. The handle serves to keep the failure.
    return attempt(handle, [&](Connection&) {
        if (!isAlive(object)) throw Failure{NS_NotFound, u"The object does not answer"};
    });
}

bool NS_GetCMSName(void* handle, char16_t* name, std::uint32_t length) {
    return copyIdOfKind(handle, u"cms", name, length);
}

bool NS_GetClusterName(void* handle, char16_t* name, std::uint32_t length) {
    return copyIdOfKind(handle, u"cluster", name, length);
}
