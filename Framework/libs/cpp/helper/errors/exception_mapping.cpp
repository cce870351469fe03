#include "keplibhelper/exception_mapping.h"

#include "keplibhelper/idl/kepi.h"
#include "messages.h"
#include "tnlib/format.h"
#include "tnlib/log.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

using namespace TNLib400;

namespace {

using Batch = SupplErrorInfo::ErrInfoBatch;
using Messages = GenericClientException::Messages;
using SentBatch = KEP_KEPi_InfoStore::BatchError;

constexpr int kLogCategory = 21;
constexpr std::uint32_t kCallFailedMessage = 34700;
constexpr std::uint32_t kBatchFailedMessage = 48162;

SWCharString placeText(const char* file, int line) {
    return formatText("%1(%2) ", file, line);
}

template <class Exception>
GenericClientException mapAndLog(const Exception& ex, const char* file, int line, int logLevel) {
    GenericClientException mapped(ex);
    mapped.add_Detail(placeText(file, line).c_str());
    SLog(logLevel, kLogCategory, kCallFailedMessage, {mapped.get_Reason()});
    return mapped;
}

template <class Exception>
[[noreturn]] void mapAndThrow(void (*map)(const Exception&, const char*, int, GenericClientException&),
                              const Exception& ex, const char* file, int line) {
    GenericClientException mapped;
    map(ex, file, line, mapped);
    throw GenericClientException(mapped);
}

Messages messagesOf(const KEP_MessageSeq& sent) {
    Messages messages;
    for (const KEP_message_union& entry : sent) {
        if (!entry._OB_isSet()) {
            TN_FAIL("0");
            continue;
        }
        switch (entry._d()) {
        case KEP_mt_id: messages.Add(idEntry(entry.msgId().msgId, entry.msgId().num_strings)); break;
        case KEP_mt_string: messages.Add(textEntry(entry.msgString())); break;
        default: TN_FAIL("0");
        }
    }
    return messages;
}

std::int32_t codeOf(std::int32_t errorNumber) {
    return static_cast<std::int32_t>(Map_Server_ErrorCode(static_cast<std::int16_t>(errorNumber)));
}

Batch batchOf(const SentBatch& sent) {
    Batch batch;
    for (const std::int32_t id : sent.failedItems) batch.m_failedItems.Add(id);
    for (const std::int32_t errorNumber : sent.failureCodes) batch.m_failureCodes.Add(codeOf(errorNumber));
    for (const std::int32_t id : sent.untriedItems) batch.m_untriedItems.Add(id);
    return batch;
}

SupplErrorInfo supplementOf(const CORBA_Any& sent) {
    SupplErrorInfo info;
    if (const SentBatch* batch = nullptr; sent.type()->equal(OBInfo<SentBatch>::type()) && (sent >>= batch)) {
        info.set_BatchError(batchOf(*batch));
    } else if (sent.kind() != CORBA_tk_null) {
        info.set_Undefined();
    }
    return info;
}

bool saysOnlyThatBatchFailed(const Messages& messages) {
    if (messages.GetSize() != 1 || messages[0]._d() != GenericClientException::mt_id) return false;
    return messages[0].msgId().msgId == kBatchFailedMessage && messages[0].msgId().num_strings == 0;
}

/// Gives a bare batch error the code of its first failure, and the texts of them all.
void explainBatch(GenericClientException& error) {
    const SupplErrorInfo& info = error.get_SupplErrInfo();
    if (info.get_Discriminant() != SupplErrorInfo::BatchError || !saysOnlyThatBatchFailed(error.get_messages())) return;
    const Batch batch = info.get_BatchError();
    if (batch.m_failureCodes.IsEmpty()) return;
    error.set_ErrorCode(batch.m_failureCodes[0]);
    error.clear_Message();
    error.add_Message(kBatchFailedMessage, {batch.FullErrorMessage()});
}

}  // namespace

void MapCORBASystemException(const CORBA_SystemException& ex, const char* file, int line, GenericClientException& out) {
    out = mapAndLog(ex, file, line, /*logLevel=*/2);
    TN_TRACE("CORBA System exception: %1", out.get_Detail());
}

void MapCORBAUserException(const CORBA_UserException& ex, const char* file, int line, GenericClientException& out) {
    out = mapAndLog(ex, file, line, /*logLevel=*/0);
    TN_TRACE("CORBA User exception: %1", out.get_Detail());
}

void MapCORBAException(const CORBA_Exception& ex, const char* file, int line, GenericClientException& out) {
    out = mapAndLog(ex, file, line, /*logLevel=*/0);
    TN_TRACE("CORBA exception: %1", out.get_Detail());
}

void MapServerException(const KEP_kep_abuse& ex, const char* file, int line, GenericClientException& out) {
    const SWCharString place = u"Server exception caught at " + placeText(file, line);
    out = {codeOf(ex.errCode), messagesOf(ex.messages), place.c_str(), supplementOf(ex.supplErrInfo)};
    explainBatch(out);
    out.add_Detail(ex.details);
    TN_TRACE("Server exception: %1 %2", out.get_Reason(), out.get_Detail());
}

void MapThrowCORBASystem(const CORBA_SystemException& ex, const char* file, int line) {
    mapAndThrow(MapCORBASystemException, ex, file, line);
}

void MapThrowCORBAUser(const CORBA_UserException& ex, const char* file, int line) {
    mapAndThrow(MapCORBAUserException, ex, file, line);
}

void MapThrowCORBAException(const CORBA_Exception& ex, const char* file, int line) {
    mapAndThrow(MapCORBAException, ex, file, line);
}

void MapThrowServer(const KEP_kep_abuse& ex, const char* file, int line) {
    mapAndThrow(MapServerException, ex, file, line);
}

std::uint32_t Map_Server_ErrorCode(std::int16_t errorNumber) {
    return static_cast<std::uint32_t>(errorNumber) | 0x80040000;
}

SWCharString getKEPExceptionMsg(const KEP_kep_abuse& ex) {
    return formatFirstMessage(ex.messages);
}

SWCharString buildKEPExceptionMsg(const KEP_MessageSeq& messages, std::uint32_t& index) {
    return formatMessage(messages, index);
}

}  // namespace Keplibhelper400
