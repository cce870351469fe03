#include <cstdint>
#include <cstdlib>

#include "keplibhelper/error_reporting.h"
#include "keplibhelper/exception_mapping.h"
#include "tnlib/log.h"

namespace {

using namespace Keplibhelper400;
using namespace TNLib400;

void require(bool condition) {
    if (!condition) std::abort();
}

SWCharString allMessages(const KEP_MessageSeq& messages) {
    SWCharString text;
    for (std::uint32_t index = 0; index < messages.length();) {
        const std::uint32_t before = index;
        text += buildKEPExceptionMsg(messages, index) + u'\n';
        require(index > before && index <= messages.length());
    }
    return text;
}

void check(const KEP_kep_abuse& sent) {
    GenericClientException mapped;
    MapServerException(sent, __FILE__, __LINE__, mapped);
    const SWCharString direct = allMessages(sent.messages);
    const SWCharString reason = mapped.get_Reason();
    const bool isBatch = mapped.get_SupplErrInfo().get_Discriminant() == SupplErrorInfo::BatchError;
    if (!isBatch && mapped.get_messages().GetSize() == sent.messages.length()) require(reason == direct);

    std::int32_t id = 0;
    GetObjectIDThatFailed(mapped, id);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SLogger::Initialize(CParamLineArgs(u"-assert off"));
    return 0;
}

/// The input is the members of a server error, little-endian.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    KEP_kep_abuse sent;
    try {
        OBMemoryInput in({data, size}, std::endian::little);
        sent._OB_unmarshalMembers(in);
    } catch (const CORBA_SystemException&) {
        return 0;
    }
    check(sent);
    return 0;
}
