// The logon, session and batch proxies: each operation is the one retrying call over the managed service's stub.
#include "keplibhelper/kep_s_proxy.h"

#include "proxy_calls.h"

using Keplibhelper400::IManagedService;
using TNLib400::CSmartRefCountPtr;

KEP_KEPs_LogonEx3Proxy::KEP_KEPs_LogonEx3Proxy(const CSmartRefCountPtr<IManagedService>& service) : m_calls(service) {}

void KEP_KEPs_LogonEx3Proxy::GetParams(const char16_t* provider, KEP_SeqProperty*& params) {
    m_calls.call(&KEP_KEPs_Logon::GetParams, provider, params);
}

KEP_KEPs_STATUS KEP_KEPs_LogonEx3Proxy::UserLogon(const KEP_KEPs_Buffer& credentials, const char16_t* provider,
                                                  KEP_SeqProperty*& answer, KEP_KEPs_Buffer*& challenge) {
    return m_calls.call(&KEP_KEPs_Logon::UserLogon, credentials, provider, answer, challenge);
}

KEP_KEPs_STATUS KEP_KEPs_LogonEx3Proxy::ContinueLogon(const KEP_KEPs_Buffer& credentials, const char16_t* provider,
                                                      KEP_SeqProperty*& answer, KEP_KEPs_Buffer*& challenge) {
    return m_calls.call(&KEP_KEPs_Logon::ContinueLogon, credentials, provider, answer, challenge);
}

KEP_KEPs_STATUS KEP_KEPs_LogonEx3Proxy::LogonWithToken(const KEP_KEPs_Buffer& token, KEP_SeqProperty*& answer) {
    return m_calls.call(&KEP_KEPs_Logon::LogonWithToken, token, answer);
}

void KEP_KEPs_LogonEx3Proxy::free() {
    m_calls.call(&KEP_KEPs_Logon::free);
}

KEP_KEPs_STATUS KEP_KEPs_LogonEx3Proxy::LogonWithTokenEx(const char16_t* token, KEP_SeqProperty*& answer) {
    return m_calls.call(&KEP_KEPs_LogonEx::LogonWithTokenEx, token, answer);
}

void KEP_KEPs_LogonEx3Proxy::GetParamsEx3(std::int32_t tag, const char16_t* provider, char*& params) {
    m_calls.call(&KEP_KEPs_LogonEx3::GetParamsEx3, tag, provider, params);
}

KEP_KEPs_STATUS KEP_KEPs_LogonEx3Proxy::UserLogonEx3(std::int32_t tag, const KEP_KEPs_Buffer& credentials,
                                                     const char16_t* provider, char*& answer,
                                                     KEP_KEPs_Buffer*& challenge) {
    return m_calls.call(&KEP_KEPs_LogonEx3::UserLogonEx3, tag, credentials, provider, answer, challenge);
}

KEP_KEPs_STATUS KEP_KEPs_LogonEx3Proxy::ContinueLogonEx3(std::int32_t tag, const KEP_KEPs_Buffer& credentials,
                                                         const char16_t* provider, char*& answer,
                                                         KEP_KEPs_Buffer*& challenge) {
    return m_calls.call(&KEP_KEPs_LogonEx3::ContinueLogonEx3, tag, credentials, provider, answer, challenge);
}

KEP_KEPs_STATUS KEP_KEPs_LogonEx3Proxy::LogonWithTokenEx3(std::int32_t tag, const char16_t* token, char*& answer) {
    return m_calls.call(&KEP_KEPs_LogonEx3::LogonWithTokenEx3, tag, token, answer);
}

void KEP_KEPs_LogonEx3Proxy::freeEx3(std::int32_t tag) {
    m_calls.call(&KEP_KEPs_LogonEx3::freeEx3, tag);
}

KEP_KEPs_SessionBatchProxy::KEP_KEPs_SessionBatchProxy(const CSmartRefCountPtr<IManagedService>& service)
    : m_calls(service) {}

KEP_KEPs_STATUS KEP_KEPs_SessionBatchProxy::UserLogoff() {
    return m_calls.call(&KEP_KEPs_Session::UserLogoff);
}

KEP_KEPs_STATUS KEP_KEPs_SessionBatchProxy::GetLogonToken(const char16_t* client, std::uint32_t minutes,
                                                          std::uint32_t logons, KEP_KEPs_Buffer*& token) {
    return m_calls.call(&KEP_KEPs_Session::GetLogonToken, client, minutes, logons, token);
}

KEP_KEPs_STATUS KEP_KEPs_SessionBatchProxy::GetV7LogonToken(const char16_t* client, KEP_KEPs_Buffer*& token) {
    return m_calls.call(&KEP_KEPs_Session::GetV7LogonToken, client, token);
}

KEP_KEPs_STATUS KEP_KEPs_SessionBatchProxy::GetUserInfo(char16_t*& id, char16_t*& name, char16_t*& fullName,
                                                        char16_t*& description) {
    return m_calls.call(&KEP_KEPs_Session::GetUserInfo, id, name, fullName, description);
}

KEP_KEPs_STATUS KEP_KEPs_SessionBatchProxy::GetPasswordExpiry(std::uint32_t& expiry) {
    return m_calls.call(&KEP_KEPs_Session::GetPasswordExpiry, expiry);
}

KEP_KEPs_STATUS KEP_KEPs_SessionBatchProxy::ChangePassword(const char16_t* oldPassword, const char16_t* newPassword) {
    return m_calls.call(&KEP_KEPs_Session::ChangePassword, oldPassword, newPassword);
}

KEP_KEPs_STATUS KEP_KEPs_SessionBatchProxy::AdmGetUserId(const char16_t* provider, const char16_t* name, char16_t*& id,
                                                         char16_t*& detail) {
    return m_calls.call(&KEP_KEPs_Session::AdmGetUserId, provider, name, id, detail);
}

KEP_KEPs_STATUS KEP_KEPs_SessionBatchProxy::AdmGetUserName(const char16_t* provider, const char16_t* id,
                                                           char16_t*& name, char16_t*& detail) {
    return m_calls.call(&KEP_KEPs_Session::AdmGetUserName, provider, id, name, detail);
}

KEP_KEPs_STATUS KEP_KEPs_SessionBatchProxy::GetSecondaryCredential(const char16_t* name, char16_t*& value) {
    return m_calls.call(&KEP_KEPs_Session::GetSecondaryCredential, name, value);
}

KEP_KEPs_STATUS KEP_KEPs_SessionBatchProxy::SetSecondaryCredential(const char16_t* name, const char16_t* value) {
    return m_calls.call(&KEP_KEPs_Session::SetSecondaryCredential, name, value);
}

KEP_KEPs_STATUS KEP_KEPs_SessionBatchProxy::ReleaseToken(const KEP_KEPs_Buffer& token) {
    return m_calls.call(&KEP_KEPs_Session::ReleaseToken, token);
}

KEP_KEPs_STATUS KEP_KEPs_SessionBatchProxy::AdmValidateUser(const char16_t* provider, const char16_t* name,
                                                            char16_t*& id) {
    return m_calls.call(&KEP_KEPs_Session::AdmValidateUser, provider, name, id);
}

KEP_KEPs_STATUS KEP_KEPs_SessionBatchProxy::AdmValidateGroup(const char16_t* provider, const char16_t* name,
                                                             char16_t*& id) {
    return m_calls.call(&KEP_KEPs_Session::AdmValidateGroup, provider, name, id);
}

void KEP_KEPs_SessionBatchProxy::free() {
    m_calls.call(&KEP_KEPs_Session::free);
}

KEP_KEPs_STATUS KEP_KEPs_SessionBatchProxy::GetLogonTokenEx(const char16_t* client, std::uint32_t minutes,
                                                            std::uint32_t logons, char16_t*& token) {
    return m_calls.call(&KEP_KEPs_SessionEx::GetLogonTokenEx, client, minutes, logons, token);
}

KEP_KEPs_STATUS KEP_KEPs_SessionBatchProxy::ReleaseTokenEx(const char16_t* token) {
    return m_calls.call(&KEP_KEPs_SessionEx::ReleaseTokenEx, token);
}

void KEP_KEPs_SessionBatchProxy::Process(const KEP_KEPs_Batch::BatchInStream& requests,
                                         KEP_KEPs_Batch::BatchOutStream*& results) {
    m_calls.call(&KEP_KEPs_SessionBatch::Process, requests, results);
}

KEP_KEPs_BatchProxy::KEP_KEPs_BatchProxy(const CSmartRefCountPtr<IManagedService>& service) : m_calls(service) {}

void KEP_KEPs_BatchProxy::Process(const KEP_KEPs_Batch::BatchInStream& requests,
                                  KEP_KEPs_Batch::BatchOutStream*& results) {
    m_calls.call(&KEP_KEPs_Batch::Process, requests, results);
}

void KEP_KEPs_BatchProxy::free() {
    m_calls.call(&KEP_KEPs_Batch::free);
}
