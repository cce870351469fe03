#include "report_filter.h"

#include <algorithm>
#include <optional>

#include "tnlib/numbers.h"

namespace TNLib400 {
namespace {

std::optional<int> readLimit(std::u16string_view text) {
    if (compareNoCase(text, u"off") == 0) return ReportFilter::kOff;
    if (compareNoCase(text, u"on") == 0) return ReportFilter::kEveryLevel;
    int level = 0;
    return SWCharStringConv::FromString(text, level) ? std::optional(level) : std::nullopt;
}

/// Without extension and underscores, so that a class's name finds its file.
SWCharStringCI sourceKey(std::u16string_view fileName) {
    SWCharStringCI key(fileName.substr(0, fileName.find(u'.')));
    std::erase(key, u'_');
    return key;
}

}  // namespace

bool ReportFilter::addRule(std::u16string_view rule) {
    if (const auto limit = readLimit(rule)) {
        m_limit = *limit;
        m_limitBySource.clear();
        return true;
    }
    const auto equals = rule.find(u'=');
    const SWCharStringCI source = sourceKey(rule.substr(0, equals));
    const auto limit = equals == rule.npos ? kEveryLevel : readLimit(rule.substr(equals + 1));
    if (source.empty() || !limit) return false;
    m_limitBySource[source] = *limit;
    return true;
}

bool ReportFilter::selects(int level, std::string_view file) const {
    const auto rule = m_limitBySource.find(sourceKey(readableWide(fileNameOf(file))));
    const int limit = rule == m_limitBySource.end() ? m_limit : rule->second;
    return limit != kOff && level <= limit;
}

bool ReportFilter::selectsNothing() const {
    const auto isOff = [](const auto& rule) { return rule.second == kOff; };
    return m_limit == kOff && std::all_of(m_limitBySource.begin(), m_limitBySource.end(), isOff);
}

std::string_view fileNameOf(std::string_view path) {
    return path.substr(path.find_last_of("/\\") + 1);
}

}  // namespace TNLib400
