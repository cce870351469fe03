/*
 * Feeds arbitrary bytes to the text helpers and aborts when a property breaks. Each input is used
 * raw and URL-decoded, to check that escaping can be undone, that narrow and wide number parsing
 * agree, and that formatting keeps its text.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "tnlib/format.h"
#include "tnlib/name_value_pairs.h"
#include "tnlib/numbers.h"

namespace {

using namespace TNLib400;

void require(bool condition) {
    if (!condition) std::abort();
}

void checkEscaping(std::u16string_view text) {
    SAsciiString escaped;
    CNameValuePairs::URLStrEncodeAppend3(escaped, text);
    require(escaped.find_first_of("&=,{}:") == escaped.npos);
    require(CNameValuePairs::URLStrDecode(escaped) == text);
}

template <class T>
void checkNumber(std::string_view text) {
    T value = 0;
    T again = 0;
    const bool isNumber = SAnsiStringConv::FromString(text, value);
    require(isNumber == SWCharStringConv::FromString(SWCharStringFromAscii(text), again));
    require(SWCharStringConv::FromString(SWCharStringConv::ToString(value), again));
    // The bytes are compared because a NaN is not equal to itself, and == would take -0.0 for 0.0.
    require(std::memcmp(&value, &again, sizeof value) == 0);
}

void checkFormatting(std::string_view text, std::u16string_view wide) {
    // The result is dropped: placeholders in arbitrary text only have to be survived, whichever
    // argument they name.
    formatText(text, text, -1, 2.5, wide);
    require(formatText(text) == readableWide(text));
    require(formatText("%1", wide, "never") == wide);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const SWCharString decoded = CNameValuePairs::URLStrDecode(text);
    checkEscaping(decoded);
    checkFormatting(text, decoded);
    checkNumber<std::int16_t>(text);
    checkNumber<std::uint32_t>(text);
    checkNumber<std::int64_t>(text);
    checkNumber<float>(text);
    checkNumber<double>(text);
    return 0;
}
