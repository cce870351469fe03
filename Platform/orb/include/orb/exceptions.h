#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "tnlib/export.h"

class OBOutput;

/// Base of what a call raises: the exceptions that IDL declares, and those of the ORB.
class KEP_API CORBA_Exception : public std::exception {
public:
    /// Throws a copy, typed as the exception's own IDL class.
    [[noreturn]] virtual void _raise() const = 0;
    /// The repository id.
    virtual const char* _type_id() const = 0;

    const char* what() const noexcept override { return _type_id(); }
};

/// Base of the exceptions that IDL declares.
class KEP_API CORBA_UserException : public CORBA_Exception {
public:
    const char* _type_id() const override { return _OB_typeId(); }
    /// A copy on the heap, which the caller owns.
    virtual CORBA_UserException* _OB_clone() const = 0;
    virtual const char* _OB_typeId() const = 0;
    /// Writes what follows the repository id on the wire.
    virtual void _OB_marshalMembers(OBOutput& out) const = 0;
};

enum CORBA_CompletionStatus : std::uint32_t { CORBA_COMPLETED_YES, CORBA_COMPLETED_NO, CORBA_COMPLETED_MAYBE };

/// A failure of the ORB, the network or the peer. The minor code and the status travel; the reason stays here.
class KEP_API CORBA_SystemException : public CORBA_Exception {
public:
    explicit CORBA_SystemException(std::string reason = {}, std::uint32_t minorCode = 0,
                                   CORBA_CompletionStatus status = CORBA_COMPLETED_NO)
        : m_reason(std::move(reason)), m_minor(minorCode), m_status(status) {}

    const char* reason() const { return m_reason.c_str(); }
    std::uint32_t minor() const { return m_minor; }
    CORBA_CompletionStatus completed() const { return m_status; }
    void completed(CORBA_CompletionStatus status) { m_status = status; }

    const char* what() const noexcept override { return m_reason.empty() ? _type_id() : reason(); }

private:
    std::string m_reason;
    std::uint32_t m_minor;
    CORBA_CompletionStatus m_status;
};

// clang-format off
/// Applies X to the name of each standard system exception.
#define OB_FOR_EACH_SYSTEM_EXCEPTION(X)                                                                            \
    X(UNKNOWN) X(BAD_PARAM) X(NO_MEMORY) X(IMP_LIMIT) X(COMM_FAILURE) X(INV_OBJREF) X(NO_PERMISSION) X(INTERNAL)   \
    X(MARSHAL) X(INITIALIZE) X(NO_IMPLEMENT) X(BAD_TYPECODE) X(BAD_OPERATION) X(NO_RESOURCES) X(NO_RESPONSE)       \
    X(PERSIST_STORE) X(BAD_INV_ORDER) X(TRANSIENT) X(FREE_MEM) X(INV_IDENT) X(INV_FLAG) X(INTF_REPOS)              \
    X(BAD_CONTEXT) X(OBJ_ADAPTER) X(DATA_CONVERSION) X(OBJECT_NOT_EXIST) X(INV_POLICY)
// clang-format on

#define OB_DECLARE_SYSTEM_EXCEPTION(name)                                                   \
    class KEP_API CORBA_##name : public CORBA_SystemException {                             \
    public:                                                                                 \
        using CORBA_SystemException::CORBA_SystemException;                                 \
        [[noreturn]] void _raise() const override { throw *this; }                          \
        const char* _type_id() const override { return "IDL:omg.org/CORBA/" #name ":1.0"; } \
    };
OB_FOR_EACH_SYSTEM_EXCEPTION(OB_DECLARE_SYSTEM_EXCEPTION)

// These two are the layer's own, and a peer gets them as UNKNOWN. The high half of the minor code is the position of
// the SOCKS server in its chain, counted from 0.

/// A SOCKS server did not make the connection. The low half of the minor code says why.
OB_DECLARE_SYSTEM_EXCEPTION(SOCKS_NEGOTIATION)
/// A SOCKS server cannot be reached.
OB_DECLARE_SYSTEM_EXCEPTION(SOCKS_SERVER)
#undef OB_DECLARE_SYSTEM_EXCEPTION

/// The reason of the CORBA_TRANSIENT that a process which connects by plain IIOP alone gets from a call on a server
/// whose reference says that it takes SSL only.
inline constexpr const char* OB_SSL_ONLY_REASON =
    "The server takes SSL only, and this process connects by plain IIOP: its protocol must be ssl or mixed";
