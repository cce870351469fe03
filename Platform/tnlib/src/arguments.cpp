#include "tnlib/arguments.h"

namespace TNLib400 {
namespace {

bool isName(std::u16string_view word) {
    if (word.size() < 2 || word[0] != u'-') return false;
    return (word[1] >= u'a' && word[1] <= u'z') || (word[1] >= u'A' && word[1] <= u'Z');
}

bool startsWithSpace(std::u16string_view text) {
    return trimmed(text.substr(0, 1)).empty();
}

SWCharString takeWord(std::u16string_view& line) {
    SWCharString word;
    for (bool quoted = false; !line.empty() && (quoted || !startsWithSpace(line)); line.remove_prefix(1)) {
        if (line[0] == u'"') {
            quoted = !quoted;
        } else {
            word += line[0];
        }
    }
    return word;
}

}  // namespace

CParamLineArgs::CParamLineArgs(int argc, const char* const* argv) {
    SIArray<SWCharString> words;
    for (int i = 0; argv && i < argc && argv[i]; ++i) words.Add(readableWide(argv[i]));
    read(words);
}

CParamLineArgs::CParamLineArgs(std::u16string_view commandLine) {
    SIArray<SWCharString> words;
    for (auto rest = trimmed(commandLine); !rest.empty(); rest = trimmed(rest)) words.Add(takeWord(rest));
    read(words);
}

std::optional<SWCharString> CParamLineArgs::find(std::u16string_view name) const {
    const auto found = m_values.find(name);
    return found == m_values.end() ? std::nullopt : std::optional(found->second);
}

SIArray<SWCharString> CParamLineArgs::names() const {
    SIArray<SWCharString> names;
    for (const auto& entry : m_values) names.Add(entry.first);
    return names;
}

void CParamLineArgs::read(const SIArray<SWCharString>& words) {
    for (std::uint32_t i = 0; i < words.GetSize(); ++i) {
        if (!isName(words[i])) continue;
        const bool hasValue = i + 1 < words.GetSize() && !isName(words[i + 1]);
        m_values[SWCharStringCI(words[i], 1)] = hasValue ? words[i + 1] : SWCharString();
    }
}

}  // namespace TNLib400
