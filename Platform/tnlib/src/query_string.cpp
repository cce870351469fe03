#include "tnlib/query_string.h"

#include <span>
#include <vector>

namespace TNLib400 {
namespace {

/// The texts before, between and after the wildcards.
std::vector<SWCharString> literalsOf(std::u16string_view pattern) {
    std::vector<SWCharString> literals(1);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == u'%') {
            literals.emplace_back();
        } else if (pattern[i] == u'[' && i + 2 < pattern.size() && pattern[i + 2] == u']') {
            literals.back() += pattern[i + 1];
            i += 2;
        } else {
            literals.back() += pattern[i];
        }
    }
    return literals;
}

bool consistsOf(std::u16string_view text, std::span<const SWCharString> literals) {
    if (literals.size() == 1) return text == literals.front();
    if (!text.starts_with(literals.front())) return false;
    text.remove_prefix(literals.front().size());
    for (const SWCharString& literal : literals.subspan(1, literals.size() - 2)) {
        const std::size_t found = text.find(literal);
        if (found == text.npos) return false;
        text.remove_prefix(found + literal.size());
    }
    return text.ends_with(literals.back());
}

}  // namespace

SWCharString SQueryString::WrapWildCardCharsFromString(std::u16string_view text) {
    SWCharString pattern(text);
    SStringHelper::replaceSubString(pattern, u"[", u"[[]");
    SStringHelper::replaceSubString(pattern, u"%", u"[%]");
    return pattern;
}

bool SQueryString::matches(std::u16string_view pattern, std::u16string_view text) {
    return consistsOf(toLowerCase(text), literalsOf(toLowerCase(pattern)));
}

}  // namespace TNLib400
