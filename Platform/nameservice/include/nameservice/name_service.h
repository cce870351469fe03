// The name-service client: a plug-in, whose entry points are looked up with CSharedLibrary. docs/servers.md says how
// names are kept on the name server.
//
// An entry point returns non-zero on success and never throws. After a failure NS_GetLastError() says why. One thread
// at a time may use a handle. A null handle fails.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orb/object.h"
#include "orb/orb.h"
#include "tnlib/export.h"

/// For CSharedLibrary::DllName2FileName(). The number is the version of this interface, and "w" says wide text.
inline constexpr const char16_t* kNameServiceLibrary = u"kepnameservice120w";

inline constexpr std::size_t MAX_NCKEY_ID_LENGTH = 1024;
inline constexpr std::size_t MAX_NCKEY_KIND_LENGTH = 256;

/// Names a context or an item by two terminated texts, in which letter case does not count. The empty key of a context
/// names the root.
struct ID_Kind_Struct {
    char16_t id[MAX_NCKEY_ID_LENGTH];
    char16_t kind[MAX_NCKEY_KIND_LENGTH];
};

struct Naming_Context_Info {
    ID_Kind_Struct key;
    /// Which of the contexts that were searched holds the item, counted from 0.
    std::uint32_t contextNumber;
    /// Not zero for an item that is itself a context.
    std::uint8_t isContext;
    CORBA_Object_var object;
};

enum NS_ErrorCode : std::int32_t {
    NS_NoError = 0,
    NS_Failed = 1,
    NS_AlreadyBound = 33,
    NS_NotFound = 34,
    NS_InvalidName = 35,
    /// The name has passed to another object since this handle registered it.
    NS_NotOwner = 37,
    NS_Unreachable = 47,
    /// The URI is malformed, or leads to something that is no name server.
    NS_InvalidServer = 48,
};

extern "C" {

/// `uri` is "host", "host:port" or the root context's IOR. There is a handle also when the connection fails, and each
/// later use of it tries again. The last argument is not read.
KEP_API int NS_InitNameService(CORBA_ORB_var orb, void** handle, const char16_t* uri, bool isServer);
/// A handle for another thread, or null. The two share the connection, but not the last error.
KEP_API void* NS_DuplicateNameService(void* handle);
/// Both free the handle and set it to null. The connection goes with the last of the handles that share it.
KEP_API int NS_TermNameService(void** handle);
KEP_API void NS_ReleaseNameService(void** handle);
/// Connects afresh, to `uri`.
KEP_API int NS_Reconnect(void* handle, const char16_t* uri);
/// The text is cut to fit `length` characters with its terminator.
KEP_API int NS_GetLastError(void* handle, NS_ErrorCode* code, char16_t* text, std::uint32_t length);

/// Makes the context if need be. A name that another object holds is taken over only when NS_CheckValidity() would
/// refuse that object.
KEP_API int NS_Register(void* handle, const ID_Kind_Struct& context, const ID_Kind_Struct& item, CORBA_Object* object);
KEP_API int NS_Unregister(void* handle, const ID_Kind_Struct& context, const ID_Kind_Struct& item);
/// All four texts are patterns of SQueryString. Success gives an array, perhaps an empty one, for NS_Release().
KEP_API int NS_FindNSItems(void* handle, const ID_Kind_Struct& context, const ID_Kind_Struct& pattern,
                           Naming_Context_Info** items, std::uint32_t* count);
KEP_API void NS_Release(Naming_Context_Info** items);
/// Whether the object says in time that it exists.
KEP_API bool NS_CheckValidity(void* handle, CORBA_Object* object);

/// The id of the root's first binding of the kind "cms", or "cluster". One that does not fit is a failure.
KEP_API bool NS_GetCMSName(void* handle, char16_t* name, std::uint32_t length);
KEP_API bool NS_GetClusterName(void* handle, char16_t* name, std::uint32_t length);
}
