#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <type_traits>
#include <variant>

#include "tnlib/export.h"
#include "tnlib/strings.h"

namespace TNLib400 {

/// One argument of formatText(). It only views a text, so it must not outlive the call.
class FormatArg {
public:
    using Value =
        std::variant<bool, std::int64_t, std::uint64_t, double, const void*, std::string_view, std::u16string_view>;

    FormatArg(bool value) : m_value(value) {}
    FormatArg(std::signed_integral auto value) : m_value(std::int64_t{value}) {}
    FormatArg(std::unsigned_integral auto value) : m_value(std::uint64_t{value}) {}
    FormatArg(std::floating_point auto value) : m_value(double{value}) {}
    FormatArg(const void* address) : m_value(address) {}
    FormatArg(const char* text) : m_value(std::string_view(text ? text : "")) {}
    FormatArg(const char16_t* text) : m_value(std::u16string_view(text ? text : u"")) {}
    template <class Char>
    FormatArg(std::basic_string_view<Char> text) : m_value(text) {}
    template <class Char>
    FormatArg(const std::basic_string<Char>& text) : m_value(std::basic_string_view<Char>(text)) {}
    template <class Enum, class = std::enable_if_t<std::is_enum_v<Enum>>>
    FormatArg(Enum value) : FormatArg(static_cast<std::underlying_type_t<Enum>>(value)) {}

    const Value& value() const { return m_value; }

private:
    Value m_value;
};

/// Fills the placeholders of `format`: %1, %2, ... by position, and %s, %d and %x in order. An argument is written as
/// its own type asks, whatever the letter (%x makes a number hexadecimal), and is never read as a format. A
/// placeholder without an argument stays as it is. An address is hexadecimal, with no "0x" of its own.
KEP_API SWCharString formatText(std::string_view format, std::initializer_list<FormatArg> args);

template <class... Args>
SWCharString formatText(std::string_view format, const Args&... args) {
    return formatText(format, {FormatArg(args)...});
}

}  // namespace TNLib400
