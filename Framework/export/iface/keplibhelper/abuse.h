#pragma once

#include <cstddef>
#include <cstdint>

#include "keplibhelper/idl/kep.h"
#include "tnlib/export.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

/// The UTF-8 form of `text`, or "?" when it has none. Nil is the empty text.
KEP_API TNLib400::SAnsiString WideToAnsi(const char16_t* text);

/// How a servant reports an error:
///
///     throw abuse(__FILE__, code, nullptr, messageId, name);
///
/// Every constructor that takes a place fills a KEP_kep_abuse and throws it, so that is the class to catch. Its
/// `details` give an account of all the arguments. `text` and `supplement` may be nil.
class KEP_API abuse : public KEP_kep_abuse {
public:
    abuse() = default;

    /// The message's arguments are those that are not nil, in their order.
    abuse(const char* place, std::int16_t code, const char16_t* text, std::int32_t messageId,
          const char16_t* first = nullptr, const char16_t* second = nullptr, const char16_t* third = nullptr,
          const CORBA_Any* supplement = nullptr);
    abuse(const char16_t* place, std::int16_t code, const char16_t* text, std::int32_t messageId,
          const char16_t* first = nullptr, const char16_t* second = nullptr, const char16_t* third = nullptr,
          const CORBA_Any* supplement = nullptr);

    /// The message's arguments are an array, in which nil is the empty text. A message holds at most 32767.
    abuse(const char* place, std::int16_t code, const char16_t* text, std::int32_t messageId,
          const char16_t* const* arguments, std::uint32_t count, const CORBA_Any* supplement = nullptr);
    abuse(const char16_t* place, std::int16_t code, const char16_t* text, std::int32_t messageId,
          const char16_t* const* arguments, std::uint32_t count, const CORBA_Any* supplement = nullptr);

protected:
    [[noreturn]] void common(const char* place, std::int16_t code, const char16_t* text, std::int32_t messageId,
                             const char16_t* first, const char16_t* second, const char16_t* third,
                             const CORBA_Any* supplement);
    [[noreturn]] void common(const char* place, std::int16_t code, const char16_t* text, std::int32_t messageId,
                             const char16_t* const* arguments, std::uint32_t count, const CORBA_Any* supplement);
    /// How many of the three are not nil.
    static std::uint32_t GetNArgs(const char16_t* first, const char16_t* second, const char16_t* third);

private:
    static void* operator new(std::size_t) = delete;
};

}  // namespace Keplibhelper400
