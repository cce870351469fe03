#pragma once

#include <stdexcept>
#include <string_view>

#include "tnlib/export.h"
#include "tnlib/strings.h"

namespace TNLib400 {

/// Base of the exceptions that report a failure of the operating system.
class KEP_API SException : public std::runtime_error {
public:
    explicit SException(std::u16string_view text) : std::runtime_error(readableAnsi(text)) {}

    /// What failed, and why.
    virtual SWCharString toString() const { return readableWide(what()); }
    virtual SWCharString summary() const { return toString(); }
};

}  // namespace TNLib400
