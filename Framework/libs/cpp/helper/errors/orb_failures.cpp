#include "orb_failures.h"

#include <typeinfo>

#include "tnlib/format.h"
#include "tnlib/resources.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

using namespace TNLib400;

namespace {

struct Failure {
    const std::type_info& type;
    std::uint32_t code;
    std::uint32_t messageId;
};

// clang-format off
constexpr Failure kStandardFailures[] = {
    {typeid(CORBA_UNKNOWN), 0x80040817, 42154},
    {typeid(CORBA_BAD_PARAM), 0x80070057, 42155},
    {typeid(CORBA_NO_MEMORY), 0x8007000E, 42156},
    {typeid(CORBA_IMP_LIMIT), 0x80040800, 42157},
    {typeid(CORBA_COMM_FAILURE), 0x80040801, 42158},
    {typeid(CORBA_INV_OBJREF), 0x80004003, 42159},
    {typeid(CORBA_NO_PERMISSION), 0x80070005, 42160},
    {typeid(CORBA_INTERNAL), 0x80040802, 42161},
    {typeid(CORBA_MARSHAL), 0x80040803, 42161},
    {typeid(CORBA_INITIALIZE), 0x80040804, 42161},
    {typeid(CORBA_NO_IMPLEMENT), 0x80004001, 42162},
    {typeid(CORBA_BAD_TYPECODE), 0x80040805, 42163},
    {typeid(CORBA_BAD_OPERATION), 0x80040806, 42164},
    {typeid(CORBA_NO_RESOURCES), 0x80040807, 42165},
    {typeid(CORBA_NO_RESPONSE), 0x80040808, 42193},
    {typeid(CORBA_PERSIST_STORE), 0x80040809, 42166},
    {typeid(CORBA_BAD_INV_ORDER), 0x8004080A, 42161},
    {typeid(CORBA_TRANSIENT), 0x8004080B, 42161},
    {typeid(CORBA_FREE_MEM), 0x8004080C, 42167},
    {typeid(CORBA_INV_IDENT), 0x8004080D, 42161},
    {typeid(CORBA_INV_FLAG), 0x8004080E, 42161},
    {typeid(CORBA_INTF_REPOS), 0x8004080F, 42161},
    {typeid(CORBA_BAD_CONTEXT), 0x80040810, 42161},
    {typeid(CORBA_OBJ_ADAPTER), 0x80040811, 42159},
    {typeid(CORBA_DATA_CONVERSION), 0x80040812, 42161},
    {typeid(CORBA_OBJECT_NOT_EXIST), 0x80040813, 42159},
    {typeid(CORBA_INV_POLICY), 0x80040814, 42161},
};
// clang-format on
constexpr const Failure& kUnknownFailure = kStandardFailures[0];
constexpr Failure kSocksNegotiation = {typeid(CORBA_SOCKS_NEGOTIATION), 0x80040815, 47630};
constexpr Failure kSocksServer = {typeid(CORBA_SOCKS_SERVER), 0x80040816, 47631};

GenericClientException describe(const Failure& failure, const SWCharString& detail,
                                const GenericClientException::Arguments& arguments = {}) {
    return {static_cast<std::int32_t>(failure.code), failure.messageId, arguments, detail.c_str()};
}

const char* statusText(CORBA_CompletionStatus status) {
    switch (status) {
    case CORBA_COMPLETED_YES: return " Status: Failed on the server.";
    case CORBA_COMPLETED_NO: return " Status: Failed on the client.";
    case CORBA_COMPLETED_MAYBE: return " Status: not known.";
    default: return "";
    }
}

/// Which server of the chain failed, counted from 1.
SWCharString socksServerNumber(const CORBA_SystemException& ex) {
    return formatText("%1", (ex.minor() >> 16) + 1);
}

std::uint32_t socksCauseMessage(const CORBA_SystemException& ex) {
    constexpr std::uint32_t kGeneralFailure = 47614;
    const std::uint32_t cause = ex.minor() & 0xFFFF;
    if (cause >= 1 && cause <= 11) return 47611 + (cause - 1);
    if (cause >= 13 && cause <= 15) return 47623 + (cause - 13);
    if (cause >= 91 && cause <= 93) return 47626 + (cause - 91);
    if (cause == 16) return 47622;
    if (cause == 100) return 47629;
    if (cause != 12) TN_FAIL("0");
    return kGeneralFailure;
}

}  // namespace

GenericClientException describeSystemFailure(const CORBA_SystemException& ex) {
    const SWCharString detail =
        formatText("Type:%1%2 Reason: %3", ex._type_id(), statusText(ex.completed()), ex.reason());
    for (const Failure& failure : kStandardFailures) {
        if (failure.type == typeid(ex)) return describe(failure, detail);
    }
    if (dynamic_cast<const CORBA_SOCKS_NEGOTIATION*>(&ex)) {
        const SWCharString cause = SResManager::LoadString(socksCauseMessage(ex));
        return describe(kSocksNegotiation, detail, {socksServerNumber(ex), cause});
    }
    if (dynamic_cast<const CORBA_SOCKS_SERVER*>(&ex)) return describe(kSocksServer, detail, {socksServerNumber(ex)});
    return describeUnknownFailure(detail.c_str());
}

GenericClientException describeUnknownFailure(const char16_t* detail) {
    TN_FAIL("false", "Unknown corba exception");
    return describe(kUnknownFailure, detail);
}

}  // namespace Keplibhelper400
