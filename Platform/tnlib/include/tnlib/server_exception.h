#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "tnlib/exception.h"
#include "tnlib/export.h"
#include "tnlib/strings.h"

namespace TNLib400 {

/// Why a server program cannot start.
class KEP_API SIServerException : public SException {
public:
    SIServerException(std::int32_t code, SWCharString summary, std::u16string_view text)
        : SException(text), m_code(code), m_summary(std::move(summary)) {}

    std::int32_t errorCode() const { return m_code; }
    SWCharString summary() const override { return m_summary; }

private:
    std::int32_t m_code;
    SWCharString m_summary;
};

}  // namespace TNLib400
