#include "registry_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "tnlib/numbers.h"

namespace TNLib400 {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kEscapeLength = 6;

bool isControl(char16_t unit) {
    return unit < u' ' && unit != u'\t';
}

/// The unit of a \uXXXX at the start of `text`.
std::optional<char16_t> escapeAt(std::u16string_view text) {
    if (!text.starts_with(u"\\u") || text.size() < kEscapeLength) return std::nullopt;
    const SAsciiString digits = SAsciiStringFromWide(text.substr(2, kEscapeLength - 2));
    const char* const end = digits.data() + digits.size();
    std::uint16_t unit = 0;
    if (std::from_chars(digits.data(), end, unit, 16).ptr != end) return std::nullopt;
    return unit;
}

SWCharString unescaped(std::u16string_view text) {
    SWCharString plain;
    while (!text.empty()) {
        const auto escape = escapeAt(text);
        plain += escape.value_or(text.front());
        text.remove_prefix(escape ? kEscapeLength : 1);
    }
    return plain;
}

/// None for a field that is not UTF-8, holds a control character or leaves its quote open.
std::optional<SWCharString> readField(std::string_view field) {
    const SWCharString wide = SWCharStringFromAnsi(field);
    if (SAnsiStringFromWide(wide) != field) return std::nullopt;
    const std::u16string_view text = trimmed(wide);
    if (std::any_of(text.begin(), text.end(), isControl)) return std::nullopt;
    if (!text.starts_with(u'"')) return SWCharString(text);
    if (text.size() < 2 || !text.ends_with(u'"')) return std::nullopt;
    return unescaped(text.substr(1, text.size() - 2));
}

std::string inQuotes(std::u16string_view text) {
    std::string field = "\"";
    for (const char16_t unit : text) {
        if (unit >= u' ' && unit <= u'~' && unit != u'"' && unit != u'\\' && unit != u'=') {
            field += static_cast<char>(unit);
        } else {
            field += "\\u" + SAsciiStringConv::ToString(0x10000 + unit, 16).substr(1);
        }
    }
    return field + '"';
}

std::string dataField(std::u16string_view data) {
    std::string plain = SAnsiStringFromWide(data);
    const auto read = readField(plain);
    return read && *read == data ? plain : inQuotes(data);
}

std::string nameField(std::u16string_view name) {
    const bool misleads = name.empty() || name.starts_with(u'#') || name.find_first_of(u"=\uFEFF") != name.npos;
    return misleads ? inQuotes(name) : dataField(name);
}

std::string lineOf(const Registry::Values::value_type& value) {
    return nameField(value.first) + " = " + dataField(value.second) + '\n';
}

bool isComment(std::string_view line) {
    line = trimmed(line);
    return line.empty() || line.starts_with('#');
}

}  // namespace

RegistryText::RegistryText(std::string_view content) {
    if (content.starts_with(kByteOrderMark)) content.remove_prefix(kByteOrderMark.size());
    while (!content.empty()) {
        const std::string_view line = content.substr(0, content.find('\n'));
        addLine(line);
        content.remove_prefix(std::min(content.size(), line.size() + 1));
    }
}

void RegistryText::addLine(std::string_view text) {
    Line& line = m_lines.emplace_back(Line{std::string(text), std::nullopt});
    if (!isComment(text) && !readValue(line) && m_damagedLine == 0) m_damagedLine = m_lines.size();
}

bool RegistryText::readValue(Line& line) {
    const std::string_view text = line.text;
    const std::size_t equals = text.find('=');
    if (equals == text.npos) return false;
    const auto name = readField(text.substr(0, equals));
    const auto data = readField(text.substr(equals + 1));
    if (!name || !data) return false;
    m_values[line.name.emplace(*name)] = *data;
    return true;
}

std::string RegistryText::rewritten(const Registry::Values& values) const {
    std::string content;
    for (const Line& line : m_lines) {
        const auto value = line.name ? values.find(*line.name) : values.end();
        if (line.name && value == values.end()) continue;
        const bool changed = line.name && value->second != m_values.at(*line.name);
        content += changed ? lineOf(*value) : line.text + '\n';
    }
    for (const auto& value : values) {
        if (!m_values.contains(value.first)) content += lineOf(value);
    }
    return content;
}

}  // namespace TNLib400
