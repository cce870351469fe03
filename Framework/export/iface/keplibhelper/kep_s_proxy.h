// Retrying proxies of the logon, session and batch interfaces. They behave as the info-store proxies do: see
// keplibhelper/kep_i_proxy.h for the retries, the failures and the threads.
//
//     KEP_KEPs_SessionBatch_var session = new KEP_KEPs_SessionBatchProxy(service);
#pragma once

#include <cstdint>

#include "kepframework/managed_service.h"
#include "keplibhelper/idl/keps.h"
#include "keplibhelper/kep_i_proxy.h"
#include "tnlib/export.h"
#include "tnlib/ref_count.h"

/// The logon service, with the operations of its extensions, reached through a managed service.
class KEP_API KEP_KEPs_LogonEx3Proxy : public KEP_KEPs_LogonEx3 {
public:
    explicit KEP_KEPs_LogonEx3Proxy(const TNLib400::CSmartRefCountPtr<Keplibhelper400::IManagedService>& service);

    void GetParams(const char16_t* provider, KEP_SeqProperty*& params) override;
    KEP_KEPs_STATUS UserLogon(const KEP_KEPs_Buffer& credentials, const char16_t* provider, KEP_SeqProperty*& answer,
                              KEP_KEPs_Buffer*& challenge) override;
    KEP_KEPs_STATUS ContinueLogon(const KEP_KEPs_Buffer& credentials, const char16_t* provider,
                                  KEP_SeqProperty*& answer, KEP_KEPs_Buffer*& challenge) override;
    KEP_KEPs_STATUS LogonWithToken(const KEP_KEPs_Buffer& token, KEP_SeqProperty*& answer) override;
    void free() override;

    KEP_KEPs_STATUS LogonWithTokenEx(const char16_t* token, KEP_SeqProperty*& answer) override;

    void GetParamsEx3(std::int32_t tag, const char16_t* provider, char*& params) override;
    KEP_KEPs_STATUS UserLogonEx3(std::int32_t tag, const KEP_KEPs_Buffer& credentials, const char16_t* provider,
                                 char*& answer, KEP_KEPs_Buffer*& challenge) override;
    KEP_KEPs_STATUS ContinueLogonEx3(std::int32_t tag, const KEP_KEPs_Buffer& credentials, const char16_t* provider,
                                     char*& answer, KEP_KEPs_Buffer*& challenge) override;
    KEP_KEPs_STATUS LogonWithTokenEx3(std::int32_t tag, const char16_t* token, char*& answer) override;
    void freeEx3(std::int32_t tag) override;

private:
    Keplibhelper400::ProxyCalls<KEP_KEPs_LogonEx3> m_calls;
};

/// A logon session, with its batch operation, reached through a managed service.
class KEP_API KEP_KEPs_SessionBatchProxy : public KEP_KEPs_SessionBatch {
public:
    explicit KEP_KEPs_SessionBatchProxy(const TNLib400::CSmartRefCountPtr<Keplibhelper400::IManagedService>& service);

    KEP_KEPs_STATUS UserLogoff() override;
    KEP_KEPs_STATUS GetLogonToken(const char16_t* client, std::uint32_t minutes, std::uint32_t logons,
                                  KEP_KEPs_Buffer*& token) override;
    KEP_KEPs_STATUS GetV7LogonToken(const char16_t* client, KEP_KEPs_Buffer*& token) override;
    KEP_KEPs_STATUS GetUserInfo(char16_t*& id, char16_t*& name, char16_t*& fullName, char16_t*& description) override;
    KEP_KEPs_STATUS GetPasswordExpiry(std::uint32_t& expiry) override;
    KEP_KEPs_STATUS ChangePassword(const char16_t* oldPassword, const char16_t* newPassword) override;
    KEP_KEPs_STATUS AdmGetUserId(const char16_t* provider, const char16_t* name, char16_t*& id,
                                 char16_t*& detail) override;
    KEP_KEPs_STATUS AdmGetUserName(const char16_t* provider, const char16_t* id, char16_t*& name,
                                   char16_t*& detail) override;
    KEP_KEPs_STATUS GetSecondaryCredential(const char16_t* name, char16_t*& value) override;
    KEP_KEPs_STATUS SetSecondaryCredential(const char16_t* name, const char16_t* value) override;
    KEP_KEPs_STATUS ReleaseToken(const KEP_KEPs_Buffer& token) override;
    KEP_KEPs_STATUS AdmValidateUser(const char16_t* provider, const char16_t* name, char16_t*& id) override;
    KEP_KEPs_STATUS AdmValidateGroup(const char16_t* provider, const char16_t* name, char16_t*& id) override;
    void free() override;

    KEP_KEPs_STATUS GetLogonTokenEx(const char16_t* client, std::uint32_t minutes, std::uint32_t logons,
                                    char16_t*& token) override;
    KEP_KEPs_STATUS ReleaseTokenEx(const char16_t* token) override;

    void Process(const KEP_KEPs_Batch::BatchInStream& requests, KEP_KEPs_Batch::BatchOutStream*& results) override;

private:
    Keplibhelper400::ProxyCalls<KEP_KEPs_SessionBatch> m_calls;
};

/// A batch, reached through a managed service.
class KEP_API KEP_KEPs_BatchProxy : public KEP_KEPs_Batch {
public:
    explicit KEP_KEPs_BatchProxy(const TNLib400::CSmartRefCountPtr<Keplibhelper400::IManagedService>& service);

    void Process(const KEP_KEPs_Batch::BatchInStream& requests, KEP_KEPs_Batch::BatchOutStream*& results) override;
    void free() override;

private:
    Keplibhelper400::ProxyCalls<KEP_KEPs_Batch> m_calls;
};
