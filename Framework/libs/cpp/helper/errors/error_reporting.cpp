#include "keplibhelper/error_reporting.h"

#include <utility>

#include "messages.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

using namespace TNLib400;

namespace {

void setThreadError(const GUID& clsid, const GUID& iid, SWCharString description) {
    ErrorInfoPtr info = CreateErrorInfo();
    info->guid = iid;
    ProgIDFromCLSID(clsid, info->source);
    info->description = std::move(description);
    SetErrorInfo(0, std::move(info));
}

}  // namespace

HRESULT ReportMorwickError(const GUID& clsid, const GUID& iid, const GenericClientException& e) {
    const GenericClientException::Messages& messages = e.get_messages();
    if (messages.IsEmpty() || messages[0]._d() != GenericClientException::mt_id) {
        TN_FAIL("0");
        return E_INVALIDARG;
    }
    setThreadError(clsid, iid, formatFirstMessage(messages));
    return e.get_ErrorCode() != S_OK ? e.get_ErrorCode() : DISP_E_EXCEPTION;
}

HRESULT ReportMorwickError(const GUID& clsid, const GUID& iid, std::uint32_t msgId,
                           const GenericClientException::Arguments& args, HRESULT hr) {
    return ReportMorwickError(clsid, iid, GenericClientException(hr, msgId, args, nullptr));
}

HRESULT GetObjectIDThatFailed(const GenericClientException& e, std::int32_t& id) {
    id = 0;
    if (e.get_SupplErrInfo().get_Discriminant() != SupplErrorInfo::BatchError) return S_OK;
    const SupplErrorInfo::ErrInfoBatch batch = e.get_SupplErrInfo().get_BatchError();
    if (batch.m_failedItems.GetSize() != 1) {
        TN_FAIL("gce_BatchError.m_failedItems.GetSize() == 1");
        TN_FAIL("An error occurred but no Batch error returned");
        return E_FAIL;
    }
    id = batch.m_failedItems[0];
    return S_OK;
}

}  // namespace Keplibhelper400
