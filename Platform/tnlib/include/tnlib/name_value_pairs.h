#pragma once

#include <string_view>

#include "tnlib/export.h"
#include "tnlib/strings.h"

namespace TNLib400 {

/// The escaping of the names and values in a bag's text. Printable ASCII stays as it is, except for `% & = , { } :`.
/// Every other 16-bit unit becomes "%XX" or, above 0xFF, "%uXXXX". All three versions of the text share these rules.
struct KEP_API CNameValuePairs {
    static void URLStrEncodeAppend(SAsciiString& target, std::u16string_view text);
    static void URLStrEncodeAppend3(SAsciiString& target, std::u16string_view text) {
        URLStrEncodeAppend(target, text);
    }
    static SWCharString URLStrEncode(std::u16string_view text);

    /// Never fails: a "%" that starts no complete escape stands for itself, like any other byte.
    static void URLStrDecodeAppend(SWCharString& target, std::string_view escaped);
    static SWCharString URLStrDecode(std::string_view escaped) {
        SWCharString text;
        URLStrDecodeAppend(text, escaped);
        return text;
    }
};

}  // namespace TNLib400
