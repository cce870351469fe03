#include "tnlib/format.h"

#include <limits>
#include <optional>

#include "placeholders.h"
#include "tnlib/numbers.h"

namespace TNLib400 {
namespace {

struct ArgumentWriter {
    SWCharString& out;
    int radix;

    void operator()(bool value) const { out += value ? u'1' : u'0'; }
    void operator()(std::uint64_t value) const { appendNumber(out, value, radix); }
    void operator()(double value) const { appendNumber(out, value); }
    void operator()(const void* address) const { appendNumber(out, reinterpret_cast<std::uintptr_t>(address), 16); }
    void operator()(std::string_view text) const { out += readableWide(text); }
    void operator()(std::u16string_view text) const { out += text; }

    // In hexadecimal a negative number shows its bits, and a 32-bit error code only its own 32.
    void operator()(std::int64_t value) const {
        if (radix == 10 || value >= 0) return appendNumber(out, value, radix);
        const bool fits32Bits = value >= std::numeric_limits<std::int32_t>::min();
        appendNumber(out, fits32Bits ? static_cast<std::uint32_t>(value) : static_cast<std::uint64_t>(value), radix);
    }
};

struct Placeholder {
    std::size_t length;
    std::size_t argument;
    int radix = 10;
};

/// What the text after a marker asks for. A letter takes the argument `nextInOrder`, and advances it.
std::optional<Placeholder> readPlaceholder(std::u16string_view text, std::size_t& nextInOrder) {
    if (text.starts_with(u's') || text.starts_with(u'd')) return Placeholder{1, nextInOrder++};
    if (text.starts_with(u'x')) return Placeholder{1, nextInOrder++, 16};
    const std::u16string_view digits = text.substr(0, text.find_first_not_of(u"0123456789"));
    std::size_t position = 0;
    if (!SWCharStringConv::FromString(digits, position) || position == 0) return std::nullopt;
    return Placeholder{digits.size(), position - 1};
}

}  // namespace

SWCharString fillPlaceholders(std::u16string_view format, char16_t marker, std::span<const FormatArg> args) {
    SWCharString text;
    std::size_t nextInOrder = 0;
    for (auto found = format.find(marker); found != format.npos; found = format.find(marker)) {
        text += format.substr(0, found);
        format.remove_prefix(found + 1);
        const auto placeholder = readPlaceholder(format, nextInOrder);
        if (placeholder && placeholder->argument < args.size()) {
            std::visit(ArgumentWriter{text, placeholder->radix}, args[placeholder->argument].value());
            format.remove_prefix(placeholder->length);
        } else {
            text += marker;
        }
    }
    text += format;
    return text;
}

SWCharString formatText(std::string_view format, std::initializer_list<FormatArg> args) {
    return fillPlaceholders(readableWide(format), u'%', {args.begin(), args.size()});
}

}  // namespace TNLib400
