#include "failover_logon.h"

#include "kepframework/framework_exception.h"
#include "kepframework/server_spec.h"
#include "kepframework/service_mgr.h"
#include "keplibhelper/idl.h"
#include "keplibhelper/property_ids.h"
#include "keplibhelper/propwireob.h"
#include "keplibhelper/service_names.h"
#include "session_uri.h"
#include "tnlib/si_uri.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {
namespace {

using TNLib400::CSmartRefCountPtr;
using TNLib400::SWCharString;

/// What the central server needs after the failover part of a token to take it as one.
constexpr const char16_t* kTokenSuffix = u"RCPCWE";
constexpr std::int32_t kLogonTag = 1200;

[[noreturn]] void throwRelogonFailed(const SWCharString& cms) {
    throw KEPFrameworkException(KEPFrameworkException::SESSION_EXPIRED,
                                u"Failed to relogon to CMS using failover token", 61300, cms.c_str());
}

/// The text after the "@" that ends the issuer of "ISSUER@FAILOVERTOKEN", where the issuer may be a cluster's name,
/// "@CLUSTER". A token without one cannot fail over.
SWCharString failoverPartOf(const SWCharString& cms, const SWCharString& token) {
    std::size_t at = token.find(u'@');
    if (at == 0 && token.find(u'@', 1) != SWCharString::npos) at = token.find(u'@', 1);
    if (at == SWCharString::npos) {
        TN_FAIL("false", "Invalid token");
        throwRelogonFailed(cms);
    }
    return SWCharString(token.substr(at + 1));
}

KEP_KEPs_LogonEx3_var logonServiceOf(const SWCharString& cms) {
    TN_TRACE("logonWithToken(): Getting unmanaged logon service");
    ServerSpecPtr spec = withFrameworkMemory([&] { return ServerSpecPtr(new ServerSpec(cms, ServerKinds::CMS, cms)); });
    const CSmartRefCountPtr<IServiceMgr> manager = ServiceMgrFactory::getServiceMgr();
    if (!manager) throwRelogonFailed(cms);
    const CORBA_Object_var object =
        manager->getUnmanagedService(NativeChar_Services::KEPs_ILogon, spec, SWCharString());
    KEP_KEPs_LogonEx3_var logon = KEP_KEPs_LogonEx3::_narrow(object);
    if (!logon) {
        throw KEPFrameworkException(KEPFrameworkException::NARROW_FAILED,
                                    u"Failed to narrow down the service, make sure the stubhelper is the right one",
                                    61302, NativeChar_Services::KEPs_ILogon, spec->getName().c_str());
    }
    return logon;
}

/// The answer of a granted logon, as a bag; a refused one, or one without a session id, is a failed logon.
CSmartRefCountPtr<CPropWireObject> grantedAnswer(KEP_KEPs_LogonEx3& logon, const SWCharString& cms,
                                                 const SWCharString& failoverPart) {
    const SWCharString credential = failoverPart + kTokenSuffix;
    CORBA_String_var answer;
    const KEP_KEPs_STATUS status = logon.LogonWithTokenEx3(kLogonTag, credential.c_str(), answer.out());
    if (status != KEP_KEPs_S_GRANTED) {
        TN_FAIL("status == KEP_KEPs_S_GRANTED");
        throwRelogonFailed(cms);
    }
    CSmartRefCountPtr<CPropWireObject> bag = withFrameworkMemory([] { return new CPropWireObject; });
    bag->Set(TNLib400::SAsciiString(answer.in() ? answer.in() : ""));
    return bag;
}

SWCharString textOf(const CPropWireObject& bag, std::int32_t id) {
    SWCharString text;
    bag.GetPropString(id, text);
    return text;
}

}  // namespace

void FailoverLogonService::logonWithToken(const SWCharString& cms, const SWCharString& token, SWCharString& newUri,
                                          SWCharString& newToken) {
    TN_TRACE("enter: logonWithToken()");
    const SWCharString failoverPart = failoverPartOf(cms, token);
    try {
        const KEP_KEPs_LogonEx3_var logon = logonServiceOf(cms);
        const CSmartRefCountPtr<CPropWireObject> answer = grantedAnswer(*logon, cms, failoverPart);
        const SWCharString sessionId = textOf(*answer, WP_SI_SESSIONID_N);
        if (sessionId.empty()) {
            TN_TRACE("logonWithToken(): the logon at %1 gave no session id", cms);
            throwRelogonFailed(cms);
        }
        SWCharString uri = TNLib400::SIUri(cms, WP_SI_SESSIONID_T, sessionId).makeURI();
        SWCharString renewed = cms + u"@" + textOf(*answer, WP_SI_FAILOVER_TOKEN_N);
        newUri.swap(uri);
        newToken.swap(renewed);
        TN_TRACE("logonWithToken(): new uri = %1", maskedUri(newUri));
    } catch (const KEP_kep_abuse& refusal) {
        TN_TRACE("logonWithToken(): relogon failed, cms = %1, details: %2", cms, SWCharString(refusal.details.view()));
        throwRelogonFailed(cms);
    } catch (const CORBA_SystemException& failure) {
        throw KEPFrameworkException(KEPFrameworkException::CORBA_SYSTEM_ERROR,
                                    TNLib400::SWCharStringFromAnsi(failure.what()).c_str(), 61301, cms.c_str());
    }
    TN_TRACE("exit: logonWithToken()");
}

}  // namespace Keplibhelper400
