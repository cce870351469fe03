#include "session_uri.h"

#include <algorithm>

namespace Keplibhelper400 {
namespace {

using TNLib400::SWCharString;

constexpr std::u16string_view kSeparators = u";&?";
constexpr std::u16string_view kHidden = u"***";

char16_t asciiUpper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

/// `word` is in capitals.
bool containsNoCase(std::u16string_view text, std::u16string_view word) {
    const auto same = [](char16_t a, char16_t b) { return asciiUpper(a) == b; };
    return std::search(text.begin(), text.end(), word.begin(), word.end(), same) != text.end();
}

bool isSecretKey(std::u16string_view key) {
    return containsNoCase(key, u"SESSIONID") || containsNoCase(key, u"TOKEN");
}

/// One "key=value" piece, its value hidden when the key names a secret.
void appendPiece(SWCharString& masked, std::u16string_view piece) {
    const std::size_t equals = piece.find(u'=');
    if (equals == std::u16string_view::npos || !isSecretKey(piece.substr(0, equals))) {
        masked.append(piece);
        return;
    }
    masked.append(piece.substr(0, equals + 1)).append(kHidden);
}

}  // namespace

SWCharString maskedUri(std::u16string_view uri) {
    SWCharString masked;
    while (!uri.empty()) {
        const std::size_t end = std::min(uri.find_first_of(kSeparators), uri.size());
        appendPiece(masked, uri.substr(0, end));
        masked.append(uri.substr(end, end < uri.size() ? 1 : 0));
        uri.remove_prefix(std::min(end + 1, uri.size()));
    }
    return masked;
}

}  // namespace Keplibhelper400
