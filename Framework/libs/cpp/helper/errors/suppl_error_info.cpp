/*
 * Turns the failure codes of a batch into readable text, and keeps such a batch as shared,
 * constant error data. m_discriminant tells which type m_info points to, so set() changes the two
 * together, and get_BatchError() relies on it for its cast.
 */
#include "keplibhelper/suppl_error_info.h"

#include <algorithm>
#include <utility>

#include "tnlib/resources.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

using namespace TNLib400;

SWCharString SupplErrorInfo::ErrInfoBatch::FullErrorMessage() const {
    TN_ASSERT(m_failedItems.GetSize() == m_failureCodes.GetSize());
    SWCharString text;
    // The two lists run in parallel; should their lengths differ, the shorter one ends the loop
    // and no index is out of range.
    for (std::uint32_t i = 0; i < std::min(m_failedItems.GetSize(), m_failureCodes.GetSize()); ++i) {
        text += u'\n' + SResManager::LoadString(StringIdFromFailureCode(m_failureCodes[i]));
    }
    return text;
}

std::uint32_t SupplErrorInfo::ErrInfoBatch::StringIdFromFailureCode(std::int32_t code) {
    constexpr std::uint32_t kFirstCode = 0x80041E00;
    // 0x80041E05 is 5 past the first code and gives message 48165. A code below the first gives 0.
    constexpr std::uint32_t kFirstMessage = 48160;
    const auto bits = static_cast<std::uint32_t>(code);
    return bits >= kFirstCode ? bits - kFirstCode + kFirstMessage : 0;
}

SupplErrorInfo::ErrInfoBatch SupplErrorInfo::get_BatchError() const {
    TN_ASSERT(m_discriminant == BatchError);
    return m_info ? static_cast<const ErrInfoBatch&>(*m_info) : ErrInfoBatch();
}

void SupplErrorInfo::set_BatchError(const ErrInfoBatch& batch) {
    set(BatchError, std::make_shared<ErrInfoBatch>(batch));
}

void SupplErrorInfo::set(Discriminant discriminant, std::shared_ptr<const ErrInfoBase> info) {
    m_discriminant = discriminant;
    m_info = std::move(info);
}

}  // namespace Keplibhelper400
