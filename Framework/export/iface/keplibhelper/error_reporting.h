// The client exception as automation callers see it.
#pragma once

#include <cstdint>

#include "automation/error_info.h"
#include "automation/hresult.h"
#include "keplibhelper/client_exception.h"
#include "tnlib/export.h"

namespace Keplibhelper400 {

/// Makes the first message the thread's error information, and returns the code: DISP_E_EXCEPTION in place of 0. A
/// list that does not begin with a message gives E_INVALIDARG and sets nothing.
KEP_API HRESULT ReportMorwickError(const GUID& clsid, const GUID& iid, const GenericClientException& e);
KEP_API HRESULT ReportMorwickError(const GUID& clsid, const GUID& iid, std::uint32_t msgId,
                                   const GenericClientException::Arguments& args, HRESULT hr);

/// Sets `id` to the one object that failed, or else to 0. E_FAIL for a batch error with more failures, or with none.
KEP_API HRESULT GetObjectIDThatFailed(const GenericClientException& e, std::int32_t& id);

/// Passes a message list, which must outlive it, with marks by which the receiver can check what it got.
struct MorwickErrorParams {
    static constexpr std::uint16_t valid_version = 2;
    static constexpr std::uint32_t valid_signature = 0xAF0EC58C;

    explicit MorwickErrorParams(const GenericClientException::Messages& messages) : m_messages(messages) {}

    bool IsOK() const { return m_version == valid_version && m_signature == valid_signature; }

    std::uint16_t m_version = valid_version;
    std::uint32_t m_signature = valid_signature;
    const GenericClientException::Messages& m_messages;
};

}  // namespace Keplibhelper400
