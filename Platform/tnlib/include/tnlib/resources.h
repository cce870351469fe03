// The texts of the message ids.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "tnlib/containers.h"
#include "tnlib/export.h"
#include "tnlib/format.h"
#include "tnlib/strings.h"

namespace TNLib400 {

/// The message whose text is its one parameter: for a text that is given whole, such as a log entry or a server's own
/// wording of a refusal.
inline constexpr std::uint32_t kGivenTextMessage = 34200;

/// The texts are compiled in, in English only, so they can be loaded at any time and from any thread.
class KEP_API SResManager {
public:
    static bool Initialize() { return true; }
    static bool Terminate() { return true; }

    /// The text with its placeholders. An unknown id gives a text with the number.
    static SWCharString LoadString(std::uint32_t id, std::uint32_t language = 0);
    static SWCharString LoadStringW(std::uint32_t id, std::uint32_t language = 0) { return LoadString(id, language); }

    /// What the program says about itself; empty for an unknown name. "ProductVersion" is the library's own version
    /// until the program sets it.
    static SWCharString LoadFileInfo(std::u16string_view name);
    static void setFileInfo(std::u16string_view name, std::u16string_view value);
};

/// A text whose placeholders, %1 to %10, take the parameters in the order in which they are streamed in. A
/// placeholder without a parameter is left empty, and a parameter is never searched for placeholders.
class KEP_API SResString {
public:
    explicit SResString(SWCharString text, char16_t marker = u'%') : m_text(std::move(text)), m_marker(marker) {}

    SResString& operator<<(const FormatArg& parameter);
    operator SWCharString() const;

private:
    SWCharString m_text;
    char16_t m_marker;
    SIArray<SWCharString> m_parameters;
};

}  // namespace TNLib400
