#pragma once

#include <cstdint>
#include <utility>

#include "tnlib/export.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

/// Why a factory or a discovery manager did not start. It is no std::exception.
class KEP_API VEMASimpleFactoryException {
public:
    static constexpr std::uint16_t ERR_Unknown = 0;
    /// The port is in use, or cannot be listened on.
    static constexpr std::uint16_t ERR_Socket = 1;
    /// The name-service client cannot be loaded.
    static constexpr std::uint16_t ERR_NamingService = 2;
    /// The name is taken or invalid.
    static constexpr std::uint16_t ERR_FailBound = 3;
    /// There is neither a name nor a port.
    static constexpr std::uint16_t ERR_Parameters = 4;
    static constexpr std::uint16_t ERR_Memory = 5;
    static constexpr std::uint16_t ERR_Threads = 6;

    VEMASimpleFactoryException(std::uint16_t code, TNLib400::SWCharString subject, TNLib400::SWCharString detail)
        : m_code(code), m_subject(std::move(subject)), m_detail(std::move(detail)) {}

    /// The subject, and what the code means.
    virtual TNLib400::SWCharString toString() const;
    /// The same, followed by the detail.
    virtual TNLib400::SWCharString summary() const { return toString() + m_detail; }
    virtual ~VEMASimpleFactoryException() = default;

    std::uint16_t ErrCode() const { return m_code; }

private:
    std::uint16_t m_code;
    TNLib400::SWCharString m_subject;
    TNLib400::SWCharString m_detail;
};

}  // namespace Keplibhelper400
