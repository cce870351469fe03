#include "keplibhelper/abuse.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>

#include "tnlib/format.h"

namespace Keplibhelper400 {

using namespace TNLib400;

namespace {

using Arguments = std::span<const char16_t* const>;

KEP_MessageSeq messageOf(std::int32_t messageId, Arguments arguments) {
    KEP_MessageSeq entries;
    entries.length(static_cast<std::uint32_t>(arguments.size() + 1));
    entries[0].msgId({messageId, static_cast<std::int16_t>(arguments.size())});
    for (std::uint32_t i = 0; i < arguments.size(); ++i) entries[i + 1].msgString(arguments[i] ? arguments[i] : u"");
    return entries;
}

SWCharString joined(Arguments arguments) {
    SWCharString list;
    for (std::size_t i = 0; i < arguments.size(); ++i) list += (i > 0 ? u", " : u"") + SWCharString(arguments[i]);
    return list;
}

}  // namespace

SAnsiString WideToAnsi(const char16_t* text) {
    return SAnsiStringFromWide(text ? text : u"");
}

abuse::abuse(const char* place, std::int16_t code, const char16_t* text, std::int32_t messageId, const char16_t* first,
             const char16_t* second, const char16_t* third, const CORBA_Any* supplement) {
    common(place, code, text, messageId, first, second, third, supplement);
}

abuse::abuse(const char16_t* place, std::int16_t code, const char16_t* text, std::int32_t messageId,
             const char16_t* first, const char16_t* second, const char16_t* third, const CORBA_Any* supplement) {
    common(WideToAnsi(place).c_str(), code, text, messageId, first, second, third, supplement);
}

abuse::abuse(const char* place, std::int16_t code, const char16_t* text, std::int32_t messageId,
             const char16_t* const* arguments, std::uint32_t count, const CORBA_Any* supplement) {
    common(place, code, text, messageId, arguments, count, supplement);
}

abuse::abuse(const char16_t* place, std::int16_t code, const char16_t* text, std::int32_t messageId,
             const char16_t* const* arguments, std::uint32_t count, const CORBA_Any* supplement) {
    common(WideToAnsi(place).c_str(), code, text, messageId, arguments, count, supplement);
}

void abuse::common(const char* place, std::int16_t code, const char16_t* text, std::int32_t messageId,
                   const char16_t* first, const char16_t* second, const char16_t* third, const CORBA_Any* supplement) {
    std::array<const char16_t*, 3> given{};
    std::ranges::remove_copy(std::array{first, second, third}, given.begin(), nullptr);
    common(place, code, text, messageId, given.data(), GetNArgs(first, second, third), supplement);
}

void abuse::common(const char* place, std::int16_t code, const char16_t* text, std::int32_t messageId,
                   const char16_t* const* arguments, std::uint32_t count, const CORBA_Any* supplement) {
    const Arguments counted(arguments, std::min<std::uint32_t>(count, std::numeric_limits<std::int16_t>::max()));
    SWCharString account = formatText("KEP_Abuse exception %1 at %2 %3 {%4}\n", code,
                                      SWCharStringFromAnsi(place ? place : ""), messageId, joined(counted));
    if (text && *text) account += formatText("\t...%1\n", text);

    errCode = code;
    messages = messageOf(messageId, counted);
    details = account.c_str();
    if (supplement) supplErrInfo = *supplement;
    KEP_kep_abuse::_raise();
}

std::uint32_t abuse::GetNArgs(const char16_t* first, const char16_t* second, const char16_t* third) {
    return (first != nullptr) + (second != nullptr) + (third != nullptr);
}

}  // namespace Keplibhelper400
