#include "automation/bstr.h"

#include <cstdlib>
#include <cstring>

namespace {

/// The length stands before the text, and takes the room of this many characters.
constexpr std::size_t kPrefix = sizeof(std::size_t) / sizeof(char16_t);

}  // namespace

BSTR SysAllocString(std::u16string_view text) {
    const std::size_t length = text.size();
    auto* const block = static_cast<char16_t*>(std::calloc(kPrefix + length + 1, sizeof(char16_t)));
    if (!block) return nullptr;
    std::memcpy(block, &length, sizeof length);
    text.copy(block + kPrefix, length);
    return block + kPrefix;
}

void SysFreeString(BSTR text) {
    if (text) std::free(text - kPrefix);
}

std::u16string_view bstrView(const char16_t* text) {
    if (!text) return u"";
    std::size_t length = 0;
    std::memcpy(&length, text - kPrefix, sizeof length);
    return {text, length};
}
